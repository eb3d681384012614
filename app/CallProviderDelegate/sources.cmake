# The desktop call provider: its actions, errors and link to the SIP layer (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CallProviderError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallProviderEventLogger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallKit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallKitAction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallKitManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallKitManagerActions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallKitManagerStartCall.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallProviderSIPLink.cpp
)
