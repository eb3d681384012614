# The chat models: messages, conversations and their stored forms, and the
# repository operations on them. They build on the chat module, so they form
# a library of their own and the rest of the framework does not link the
# messaging library.
find_package(nlohmann_json REQUIRED)

# The bubble interface, message actions and the recently used chat partner
# are plain framework types (the shared settings store the partners).
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BubbleItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IMLastUsedContact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageAction.cpp
)
# The bubble's audio callback names the service error, which carries the REST
# client's error: its headers, not the client.
target_link_libraries(frameworkCore PUBLIC VelistoRestConnectorHeaders)

add_library(frameworkDazErer STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AppRepostoryExtensions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AttachmentDescriptorCoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserConversation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageModelCodingMirror.cpp
)
target_link_libraries(frameworkDazErer PUBLIC frameworkCore DazErerKit platform QVLogging nlohmann_json::nlohmann_json)
calvoria_core_module(frameworkDazErer)

# What draws: the presence label, image margins and the bubble preview, on
# Qt, in a small library of its own so the models stay free of Qt.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
add_library(frameworkChatViews STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Views/BubblePreview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Views/ChatStateLabel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Views/ImageResizing.cpp
)
target_link_libraries(frameworkChatViews PUBLIC framework frameworkViews uikit platform Qt6::Core Qt6::Gui Qt6::Widgets)
calvoria_core_module(frameworkChatViews)
