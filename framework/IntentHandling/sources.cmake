# The handler of the assistant's send-message intent.
target_sources(framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SendMessageIntentHandler.cpp)
