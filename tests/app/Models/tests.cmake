# A shown conversation's loads from a real store while the main thread reads
# it. It takes the loads' own sources and the chat models, not the whole
# program library.
calvoria_add_test(app_conversation_loads_threads_test LABELS app tsan
    SOURCES Models/ConversationLoadsThreadsTest.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline/UserConversationModelPaging.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline/UserConversationModelLoading.cpp
    LIBS frameworkDazErer testsupport
    TIMEOUT 60)
target_include_directories(app_conversation_loads_threads_test PRIVATE ${PROJECT_SOURCE_DIR})

# The error-state store, also under ThreadSanitizer: its writers come from
# SIP, chat and main-thread callbacks at once.
# It takes the store's one source and the framework, not the whole program
# library: the ThreadSanitizer build then compiles none of the program's UI.
calvoria_add_test(app_error_state_test LABELS app tsan
    SOURCES Models/AppErrorStateStoreTest.cpp ${PROJECT_SOURCE_DIR}/app/Models/AppErrorStateStore.cpp
    LIBS frameworkCore QVLogging testsupport
    TIMEOUT 60)
target_include_directories(app_error_state_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR})

# The small models of the history and chat screens: call entries, rules and
# voicemails from hostile records, MIME types and attachment kinds, the
# expiring cache, switch titles and the queue screen's error.
calvoria_add_test(app_item_models_test LABELS app
    SOURCES Models/ItemModelsTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_model_unit_tests)

# The timeline filter and the timeline list on a hand-pumped main loop.
calvoria_add_test(app_timeline_list_test LABELS app
    SOURCES Models/TimelineListTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_model_unit_tests)

# The timeline list with deliveries from three threads, also under
# ThreadSanitizer. It takes the list's own sources and the framework's core,
# not the whole program library, the REST client (only the file links'
# percent encoding) or the widget libraries (only the throttle base), so the
# ThreadSanitizer build stays small.
calvoria_add_test(app_timeline_list_threads_test LABELS app tsan
    SOURCES Models/TimelineListThreadsTest.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline/PersonalTimelineListViewModel.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline/PersonalTimelineFilter.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/FilterablePersonalTimeline.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline/PersonalTimelineServices.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline/TimelineBadgeBatch.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonalTimeline/TimelineBubbleActions.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/ConversationTimelineEntry.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/CallItem.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/Anruf/CallItemBubble.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/MessageAction/ChatMessageBubble.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/MessageAction/ChatVoiceMessage.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/AttachmentKind.cpp
        ${PROJECT_SOURCE_DIR}/app/Util/LocalDataExtensions.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/AttachmentCache.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/DataMimeType.cpp
        ${PROJECT_SOURCE_DIR}/app/Util/FormattedCallDuration.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/EntryContactStore.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/DefaultUser.cpp
        ${PROJECT_SOURCE_DIR}/app/Models/PersonNameComponentsFormatter.cpp
        ${PROJECT_SOURCE_DIR}/VelistoRestConnector/NetService/PercentEncoding.cpp
    LIBS frameworkCore frameworkDazErer DazErerKit VelistoRestConnectorHeaders QVRSimpleUIBase Qt6::Core QVLogging platform testsupport
    TIMEOUT 120)
target_include_directories(app_timeline_list_threads_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR})

# Call control on the fake clock: the SIP event receiver, the call
# operations and the caller names, against recording stand-ins.
calvoria_add_test(app_call_control_test LABELS app
    SOURCES Service/SIPDelegateHandlerTest.cpp Models/CallOperationsTest.cpp Models/CallProviderNameCacheTest.cpp Anruf/ToneManagerTest.cpp
        Models/OutgoingCallManagerTest.cpp Models/CallProviderRecordsTest.cpp CallProviderDelegate/CallKitManagerTest.cpp Util/CallHandleTest.cpp
        Service/SIPPhoneStateMirrorerTest.cpp Service/SIPPhoneStateManagerTest.cpp ViewModels/CallHandlingViewModelTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_model_unit_tests)
target_include_directories(app_model_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/BusyLight)

# Outgoing SIP calls through kamailio to a SIPp callee, on the layer started
# as the program starts it: one start per process, so each case runs in its own.
calvoria_add_test(app_outgoing_call_integration_test LABELS app integration
    SOURCES Models/OutgoingCallIntegrationTest.cpp
    LIBS app_qt testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 90 RUN_SERIAL GROUP app_sip_layer_tests)
calvoria_test_path(app_sip_layer_tests APP_OUTGOING_SIPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/calls/sipp")
calvoria_add_test_cases(app_outgoing_call_integration_test NAME_PREFIX app_outgoing_call_
    LABELS app integration TIMEOUT 60
    CASES
        OutgoingCallIntegration.ASipCallWaitsForTheRegistrationAndReachesTheCallee
        OutgoingCallIntegration.WithoutARegistrationTheAlertComesAfterSixSeconds
        OutgoingCallIntegration.ACallLinkBecomesACallAtTheCallee
        OutgoingCtiIntegration.DesktopCtiCallsTheOwnDeviceWhichIsReferredToTheTarget
        OutgoingCtiIntegration.ThirtyFailedAttemptsStopWithTheLogLine
        OutgoingCtiIntegration.TheProgramsDialRequestsSeeThePrimaryCall
        ParticipantExternalNumber.FirstExternalNumberPrettyPrinted
)

# A call up on the layer while kamailio restarts or the network is down for
# 10 s (in the program's own network namespace): it goes on or ends with a
# BYE, and the next call works. The namespace holds the whole process, so it
# shares the program of the tests that all want one (the running program's;
# see support/OwnNetworkNamespace.cpp and GROUP in calvoria_add_test).
calvoria_add_test(app_call_through_outages_test LABELS app integration
    SOURCES Models/CallThroughOutagesTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_qt testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 90 GROUP app_program_tests)
target_include_directories(app_program_tests PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/calls"
    "${CMAKE_CURRENT_SOURCE_DIR}/../../pjsipkit/Sources/pjsipkit")
calvoria_add_test_cases(app_call_through_outages_test NAME_PREFIX app_call_through_
    LABELS app integration TIMEOUT 90
    CASES
        Outages/CallThroughOutage.TheCallGoesOnOrEndsWithAByeAndTheNextCallWorks/KamailioRestart
        Outages/CallThroughOutage.TheCallGoesOnOrEndsWithAByeAndTheNextCallWorks/NetworkDown
)

calvoria_add_test(app_chat_message_bubble_test LABELS app
    SOURCES Models/ChatMessageBubbleTest.cpp
    LIBS app_shell testsupport
    TIMEOUT 60 GROUP app_shell_unit_tests)
