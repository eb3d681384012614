# The call half of the SIP layer: call model and parser, header reading, the
# call manager with its registry, operations and engine events, and the
# engine's call functions on liblinphone.
target_sources(pjsipkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/Call.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/CallInviteState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/CallParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/LinphoneStackCalls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/RingingContact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/SIPCallEvents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/SIPCallManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/SIPCallManagerPublisherDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/SIPCallOperations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/SIPHeaderReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/SIPLayer.cpp
)
