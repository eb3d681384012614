# Calls: phone state, call operations, outgoing calls and their SIP link (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CallItemBubble.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPPhoneState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPPhoneStateMirrorer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPPhoneStateManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPPhoneStateManagerShared.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallManagerLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallOperations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallProviderNameCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallToSwitchTo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutgoingCallType.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutgoingCallManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutgoingCallSIPLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerCallPushDictionary.cpp
)
