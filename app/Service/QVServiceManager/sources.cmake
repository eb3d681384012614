# The service object and its concerns: login, SIP accounts, codecs, timelines, contacts, forwarding,
# CTI, chat (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerAuthInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerLogging.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerLogHeader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPLoggerAdapter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerLogin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerStoredLogin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerRecovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerRestOutage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecentLogText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerSIP.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerSIPProvisioning.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPLayerRegistrationLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegisterAccountReason.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoAccountConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodecChangeResult.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetworkInfoManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerCodecs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallHistoryItemManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallReadMarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerCallItems.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerTimelines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceTimelineServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineLookup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerRefresh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerParticipant.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerContacts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerUmleitung.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerCTI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerNotifications.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerChat.cpp
)
