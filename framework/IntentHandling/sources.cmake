# The handler of the assistant's send-message intent.
target_sources(frameworkCore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SendMessageIntentHandler.cpp)

# The extension's own sender sends through the chat module and its
# repository, so it lives beside the chat models in a library of its own.
add_library(frameworkIntentSending STATIC ${CMAKE_CURRENT_LIST_DIR}/ExtensionMessageIntentSender.cpp)
target_link_libraries(frameworkIntentSending PUBLIC frameworkDazErer framework DazErerKit platform QVLogging)
calvoria_core_module(frameworkIntentSending)
