# The chat handler: XMPP, keys, presence, sending and receiving (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerReconnect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerLockFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerDeviceCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerPresence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerKeyServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerParticipants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerShared.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoChatServiceLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessChatService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerReceive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerSend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerSendStatus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessagePartner.cpp
)
