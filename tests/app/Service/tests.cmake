# The application's service object: start-up on a hand-pumped main loop and a
# fake clock, credentials, log collection; the REST road against the HTTPS
# test server.
calvoria_add_test(app_service_manager_test LABELS app
    SOURCES
        Service/ServiceStartupTest.cpp
        Service/LoginTest.cpp
        Service/AuthInfoTest.cpp
        Service/TokenRecoveryTest.cpp
        Util/QZUserDefaultsTest.cpp
        Service/LogSendHelperTest.cpp
        Service/OneRuntimeTest.cpp
        Service/CredentialsTest.cpp
        Service/RecentLogTextTest.cpp
        Service/SmallTablesTest.cpp
        Service/SIPAccountSelectionTest.cpp
        Service/SIPRegistrationTest.cpp
        Service/SIPProvisioningTest.cpp
        Service/NetworkChangeTest.cpp
    LIBS app testsupport OpenSSL::Crypto
    # Mostly waiting on its servers (some 45 s alone, a few CPU seconds):
    # room for a busy two-core machine.
    TIMEOUT 180 GROUP app_service_unit_tests)

# The onboarding's local reset over gnome-keyring on a private session bus,
# with the chat databases in an application-group folder of its own.
calvoria_add_test(app_logout_desktop_test LABELS app
    SOURCES Service/LogoutDesktopTest.cpp
    LIBS app testsupport
    TIMEOUT 60)
target_include_directories(app_logout_desktop_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The chat service's read marks on a shown message while the main thread
# reads it: the shown message changes only on the main queue.
calvoria_add_test(app_read_mark_threads_test LABELS app
    SOURCES Service/ReadMarkThreadsTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# The chat engine's encryption finding over a real chat store: across
# reloads, and stored from a pool thread while the main thread reads the
# conversation, so also under ThreadSanitizer; the chat models only, not the
# whole program library.
calvoria_add_test(app_conversation_finding_threads_test LABELS app tsan
    SOURCES Service/ChatConversationsFindingTest.cpp
    LIBS frameworkDazErer testsupport
    TIMEOUT 60)
target_include_directories(app_conversation_finding_threads_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The service object's speed-dial and call-list loads answered on the REST
# client's threads while callers on other threads join them and the main
# thread marks calls read, also under ThreadSanitizer.
calvoria_add_test(app_list_loads_threads_test LABELS app tsan
    SOURCES Service/ListLoadsThreadsTest.cpp
    LIBS app testsupport
    TIMEOUT 90)
target_include_directories(app_list_loads_threads_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The phone states reported on the SIP thread while watchers come and go on
# another, also under ThreadSanitizer.
calvoria_add_test(app_phone_states_threads_test LABELS app tsan
    SOURCES Service/SIPPhoneStateManagerThreadsTest.cpp
    LIBS app
    TIMEOUT 60)

# The desktop's registration road against kamailio, with the SIP layer
# started as the program starts it: one start per process, so each case is
# a test of its own (with its own peers, so it may run beside others).
# Tests of the SIP layer started as the program starts it share one program
# (see GROUP in calvoria_add_test); each case is still a process of its own.
calvoria_add_test(app_sip_registration_integration_test LABELS app integration
    SOURCES Service/SIPRegistrationIntegrationTest.cpp
    LIBS app_shell testsupport Qt6::Test PkgConfig::APP_SIP_LINPHONE linphone OpenSSL::Crypto
    TIMEOUT 120 RUN_SERIAL GROUP app_sip_layer_tests)
target_include_directories(app_sip_layer_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}
    "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/calls"
    "${CMAKE_CURRENT_SOURCE_DIR}/../../pjsipkit/Sources/pjsipkit")
calvoria_test_path(app_sip_layer_tests APP_TEST_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
calvoria_test_path(app_sip_layer_tests APP_TEST_SIPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/sipp")
calvoria_test_path(app_sip_layer_tests APP_CALLS_SIPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/calls/sipp")
calvoria_add_test_cases(app_sip_registration_integration_test NAME_PREFIX app_sip_registration_
    LABELS app integration TIMEOUT 90
    CASES
        DesktopRegistration.EnablingRegistersAtKamailioAndNamesTheDevice
        DesktopRegistration.WrongPasswordRetriesAtMostOncePerFiveSeconds
        DesktopRegistration.CodecChangeOnABadNetworkReinvitesTheCall
        DesktopRegistration.RepeatedRequestKeepsTheRegistration
        DesktopRegistration.LogoutWithdrawsTheRegistration
        DesktopRegistration.WalkthroughLoginActivatesAndRegisters
        HandheldRegistration.ProvisionedTLSPortRegistersOverTLS
        HandheldRegistration.SRTPRegistersOverTLS
        HandheldRegistration.ServerTLSReplacesTheTCPAccountAndRenews
        HandheldRegistration.SRTPReplacesTheTCPAccountAndRenews
)

# Call items, voicemails and the personal timeline cache; the
# cache-or-server list loader on a fake wall clock.
# Unit tests of the program's models share one program (see GROUP in
# calvoria_add_test), each still a test of its own.
calvoria_add_test(app_timeline_test LABELS app
    SOURCES Service/TimelineModelsTest.cpp Service/CallReadMarksTest.cpp Service/CacheOrServerLoaderTest.cpp Service/RepositoryTimelineChatLinkTest.cpp Models/PersonalTimelineTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_model_unit_tests)
target_include_directories(app_model_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The core library's late-opened libraries, reached from a program linked
# against the core library alone, and the chat library missing beside it.
calvoria_add_test(app_late_libraries_test LABELS app
    SOURCES Service/LateOpenedLibrariesTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_model_unit_tests)

# Call history, voicemails and timeline loading against the HTTPS test server.
# Unit tests of the program's services against the HTTPS test server share
# one program (see GROUP in calvoria_add_test), each still a test of its own.
calvoria_add_test(app_call_history_test LABELS app
    SOURCES Service/CallHistoryTest.cpp
    LIBS app testsupport
    TIMEOUT 90 GROUP app_service_unit_tests)
target_include_directories(app_service_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The desktop periphery: the update channel and feed against the HTTPS test
# server, the desktop plug-in with test plug-ins built here, and attachments
# read back from a temporary documents folder.
calvoria_add_test(app_desktop_services_test LABELS app
    SOURCES Service/UpdateFeedTest.cpp Util/LocalDataTest.cpp Service/PluginServiceTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# Diagnostics: usage events, the log header and the logger set-up, in a
# private application-group and log folder.
calvoria_add_test(app_diagnostics_test LABELS app
    SOURCES Util/UsageEventsTest.cpp Service/LogHeaderTest.cpp Service/SIPLoggerAdapterTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_model_unit_tests)
set_tests_properties(app_diagnostics_test PROPERTIES ENVIRONMENT
    "CALVORIA_APP_GROUP_DIR=${CMAKE_CURRENT_BINARY_DIR}/diagnostics-group;XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/diagnostics-state;XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/diagnostics-data")

# The launch's logger set-up on the process logger: a process of its own, as
# it sets up the process's log files and shared service object.
calvoria_add_test(app_logger_config_test LABELS app
    SOURCES Service/LoggerConfigurationTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# The registration wait and the stack's log level through the SIP layer
# started as the program starts it, against kamailio: one start per
# process, so each case runs in a process of its own.
calvoria_add_test(app_registration_wait_test LABELS app integration
    SOURCES Service/RegistrationWaitIntegrationTest.cpp
    LIBS app testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 90 RUN_SERIAL GROUP app_sip_layer_tests)
calvoria_add_test_cases(app_registration_wait_test NAME_PREFIX app_registration_wait_
    LABELS app integration TIMEOUT 90
    CASES
        RegistrationWait.PollsUntilTheDeadlineAndReturnsTheRegisteredDefaultAccount
        RegistrationWait.StackLevelFollowsTheVerbosityOnlyAfterARunningRestartEnds
)

# Participants, speed dial, favourites and the phone-book search, and the
# logout, against the HTTPS test server with a contact index of their own;
# the record of which start steps found the stored login.
calvoria_add_test(app_user_data_test LABELS app
    SOURCES Service/ContactListsTest.cpp Service/LogoutTest.cpp Service/StartStepRecordTest.cpp
    LIBS app testsupport
    TIMEOUT 90 GROUP app_service_unit_tests)

# Call forwarding with its screen model, CTI calls, the refresh of all user
# data, the missed-call batch and the default user.
calvoria_add_test(app_user_actions_test LABELS app
    SOURCES Models/ForwardingAndCtiTest.cpp Service/RefreshAndNotificationsTest.cpp
    LIBS app_qt testsupport
    TIMEOUT 90 GROUP app_qt_unit_tests)

# A REST outage: the watch on a back-off and the lists loaded again once the
# HTTPS test server answers.
calvoria_add_test(app_rest_outage_test LABELS app
    SOURCES Service/RestOutageTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# An incoming call through kamailio with SIPp as the caller, received by
# the application's SIP event receiver on the layer started as the program
# starts it: one start per process, so each case runs in its own.
calvoria_add_test(app_incoming_call_integration_test LABELS app integration
    SOURCES Service/IncomingCallIntegrationTest.cpp
    LIBS app testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 90 RUN_SERIAL GROUP app_sip_layer_tests)
calvoria_test_path(app_sip_layer_tests APP_INCOMING_SIPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/calls/sipp")
calvoria_add_test_cases(app_incoming_call_integration_test NAME_PREFIX app_incoming_call_
    LABELS app integration TIMEOUT 60
    CASES
        IncomingCallIntegration.CallWithCallIdRingsIsNamedAndAnsweredThroughTheCallOperations
        IncomingCallIntegration.DeclinedCallWithoutCallIdGets486AndRaisesTheEventOnce
        IncomingCallWithDoNotDisturb.CallEndsAtOnce
        IncomingCallIntegration.OfferRefusedWith488SetsTheSRTPErrorModeAndNotifies
        RegistrationWithWrongPassword.TwoSilentRetriesThreeSecondsApartThenTheAlert
)

# The own phone state end to end along a real call: the program's call
# control on the layer started as the program starts it, a SIPp caller and
# its twin, a notifier registered at kamailio as the user's internal number;
# alice's chat engine beside the SIP engine, bob's in a helper process, at
# prosody. It measures no time, so it runs beside the other tests.
calvoria_add_test(app_own_phone_state_test LABELS app integration
    SOURCES Service/OwnPhoneStateIntegrationTest.cpp
    LIBS app testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 90)
target_include_directories(app_own_phone_state_test PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/tests/DazErerKit
    ${PROJECT_SOURCE_DIR}/tests/BusyLight
    "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/calls"
    "${CMAKE_CURRENT_SOURCE_DIR}/../../pjsipkit/Sources/pjsipkit")

# The chat service over a scripted engine: start results, target state,
# retry chain, health reports, log-off and the lock folder.
# The chat service's unit tests share one program (see GROUP in
# calvoria_add_test), each still a test of its own.
calvoria_add_test(app_chat_service_test LABELS app
    SOURCES Service/VelistoMessageHandlerTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_chat_unit_tests)
target_include_directories(app_chat_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The chat service's notifications, presence and roster, its key-server
# requests against the HTTPS test server, links and participants.
calvoria_add_test(app_chat_presence_test LABELS app
    SOURCES Service/VelistoMessageHandlerPresenceTest.cpp Service/ChatLinkAndParticipantTest.cpp Service/ChatKeyServerTest.cpp
        Service/PEPStateManagerTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_chat_unit_tests)

# The service object's chat start-up over a scripted engine and a real
# message repository.
calvoria_add_test(app_chat_startup_test LABELS app
    SOURCES Service/ChatStartupTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_chat_unit_tests)

# The chat start through the service object against prosody and slixmpp.
# Tests of the program's services against real peers (each in a process of
# its own, with its own peers) share one program: see GROUP in
# calvoria_add_test.
calvoria_add_test(app_chat_startup_prosody_test LABELS app integration
    SOURCES Service/ChatStartupProsodyTest.cpp
    LIBS app testsupport
    TIMEOUT 120 GROUP app_peer_tests)

# The running chat's reconnects against prosody (the same fixture; a test of
# its own so that it runs beside the start-up cases).
calvoria_add_test(app_chat_reconnect_prosody_test LABELS app integration
    SOURCES Service/ChatReconnectProsodyTest.cpp
    LIBS app testsupport
    TIMEOUT 120 GROUP app_peer_tests)
target_include_directories(app_peer_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The chat service with the real engine against prosody.
calvoria_add_test(app_chat_service_prosody_test LABELS app integration
    SOURCES Service/VelistoMessageHandlerProsodyTest.cpp
    LIBS app testsupport
    TIMEOUT 120 GROUP app_peer_tests)
target_include_directories(app_peer_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/DazErerKit)

# The presence manager over the real chat engine against prosody, a
# slixmpp client publishing the other user's status record.
calvoria_add_test(app_presence_prosody_test LABELS app integration
    SOURCES Service/PresenceProsodyTest.cpp
    LIBS app testsupport
    TIMEOUT 120 GROUP app_peer_tests)

# The chat service's presence cache at prosody: slixmpp clients of one user,
# one of them a legacy client, mark the conversation with that user.
calvoria_add_test(app_presence_legacy_prosody_test LABELS app integration
    SOURCES Service/PresenceLegacyProsodyTest.cpp
    LIBS app testsupport
    TIMEOUT 120 GROUP app_peer_tests)

# Crash reporting start-up: the stored choice (always-send at the HTTPS test
# server), the attachment filter over the program's real log files, and the
# run marker across child processes killed by a signal.
calvoria_add_test(app_crash_reporting_test LABELS app
    SOURCES Service/CrashReportingTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# Attachment transfer against the HTTPS test server as attachment server.
calvoria_add_test(app_attachments_test LABELS app integration
    SOURCES Service/AttatchmentsTest.cpp
    LIBS app testsupport
    TIMEOUT 90 GROUP app_peer_tests)

# The chat service's message road over a scripted engine and a real repository.
calvoria_add_test(app_chat_messaging_test LABELS app
    SOURCES Service/VelistoMessagingTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_chat_unit_tests)

# The notification manager against a notification server on a private session bus.
calvoria_add_test(app_user_notifications_test LABELS app integration
    SOURCES Service/UserNotificationManagerTest.cpp
    LIBS app testsupport ZLIB::ZLIB
    TIMEOUT 90 GROUP app_peer_tests)
target_include_directories(app_peer_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/framework/Push)

# The message road end to end: two chat services (one in a helper process)
# against prosody, with the HTTPS test server as attachment server. It
# measures no time, so it runs beside the other tests (its helpers' answers
# are waited for up to 30 s each).
calvoria_add_test(app_chat_messaging_prosody_test LABELS app integration
    SOURCES Service/VelistoMessagingProsodyTest.cpp
    LIBS app app_shell testsupport
    TIMEOUT 240)
target_include_directories(app_chat_messaging_prosody_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/tests/DazErerKit ${PROJECT_SOURCE_DIR}/tests/framework/DazErer)

# The chat engine beside the SIP layer in one process, each started as the
# program starts it: the layer registered at kamailio, the chat at prosody.
calvoria_add_test(app_chat_beside_sip_test LABELS app integration
    SOURCES Service/ChatBesideSIPLayerTest.cpp
    LIBS app testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 90 GROUP app_sip_layer_tests)
