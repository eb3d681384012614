# SIP delegate, tones, ring sound, call control, badges, updates, background jobs, usage events,
# the SIP accounts (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RepositoryTimelineChatLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineMarkManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AuthInfoConversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BadgeManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LauncherEntryBadgeSink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AuthTokenConversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogSendHelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalNotificationBound.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatEnginePhoneStatus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerKind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoginFailure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogoutService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackgroundScheduler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppCastInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppCastXML.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacUpdateService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacPluginService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventTrackerSIPProxy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UsageEventTracker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocationHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPDelegateHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPDelegateHandlerRegistration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramCallControl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramRingSoundPlayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ToneManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PEPStateManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PEPStateInfoEvaluation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceManagerDelegateLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPLayerPhoneStateLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPAccountInformation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPAccountSelection.cpp
)
