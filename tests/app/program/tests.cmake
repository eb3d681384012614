calvoria_add_test(app_program_test LABELS app integration
    SOURCES program/ProgramRunTest.cpp program/ContactsProgramTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 300 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The program through the network's drops and returns in its own namespace
# and its servers' restarts: the chat back after each, and kept on loopback
# alone; registered again soon after the registrar's return; every outage
# in one run, seen from the servers, with the main thread on its beat. The
# last case holds the main thread's stalls to a bound; the beat leaves out
# the time the machine did not run the program, so it too runs beside the
# other tests.
calvoria_add_test(app_program_network_return_test LABELS app integration
    SOURCES program/ProgramNetworkReturnTest.cpp support/OwnNetworkNamespace.cpp support/MainThreadBeat.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)
calvoria_add_test_cases(app_program_network_return_test NAME_PREFIX app_program_network_return_
    SUITE ProgramNetworkReturn LABELS app integration TIMEOUT 120 ${APP_PROGRAM_LOCK}
    CASES TheChatIsBackAfterEveryReturnOfTheNetworkAndStaysOnLoopbackAlone
        ARestartedRegistrarHasTheProgramRegisteredAgainWithinSeconds
        EveryOutageOfALaptopsDayIsRecoveredWithinSecondsWithTheMainThreadResponsive)
calvoria_test_path(app_program_tests APP_TEST_SIPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/sipp")
target_include_directories(app_program_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The history tab at real sizes: a thousand partners with the shared pool
# held to three threads, and entries the PBX sends that cannot be read.
calvoria_add_test(app_program_large_history_test LABELS app integration
    SOURCES program/ProgramLargeHistoryTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# Every tab at a busy user's sizes (1 000 and 10 000 calls with distinct
# partners, a company phone book, a full speed-dial grid): the main thread's
# and the SIP worker's longest stalls while each list is scrolled to its end.
calvoria_add_test(app_program_real_sizes_test LABELS app integration
    SOURCES program/ProgramRealSizesTest.cpp support/MainThreadBeat.cpp
    LIBS app_shell app_local_pbx testsupport Qt6::Test
    TIMEOUT 300 RUN_SERIAL ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The largest lists the PBX answers (colleagues, phone book, speed dial):
# the program's memory once they loaded, searched and shown.
calvoria_add_test(app_program_largest_lists_test LABELS app integration
    SOURCES program/ProgramLargestListsTest.cpp support/MainThreadBeat.cpp
    LIBS app_shell app_local_pbx testsupport Qt6::Test
    TIMEOUT 300 RUN_SERIAL ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The call-centre tab through the program: a test of its own (it waits for
# the tab's 10 s reloads).
calvoria_add_test(app_queue_tab_e2e_test LABELS app integration
    SOURCES program/QueueTabEndToEndTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 120 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The settings window through app::run: logout and account removal, the
# debug page's chat reset from the info pane, the log detail reaching the
# SIP engine.
calvoria_add_test(app_settings_program_test LABELS app integration
    SOURCES program/SettingsProgramTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# Sending the logs by mail from the settings window through app::run, with
# a recording mail program on the PATH.
calvoria_add_test(app_log_sending_program_test LABELS app integration
    SOURCES program/LogSendingProgramTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 180 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The call window and dialling from the call bar in the running program,
# driven by a script in the program's process, with SIPp callers and a
# SIPp callee through kamailio.
calvoria_add_test(app_call_window_program_test LABELS app integration
    SOURCES program/CallWindowProgramTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# Every SIP method through kamailio to the running program, outside a dialog
# and inside a call placed from a call link, each followed by a clean call.
calvoria_add_test(app_program_sip_requests_test LABELS app integration
    SOURCES program/ProgramSipRequestsTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 180 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The speed-dial pane in the running program: a clicked key calls a SIPp
# callee through kamailio, a moved key reaches the HTTPS test PBX.
calvoria_add_test(app_kurzwahl_program_test LABELS app integration
    SOURCES program/KurzwahlProgramTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 180 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The own presence at prosody through the program: a test of its own (it
# waits for the own-presence check after the chat's first start, which the
# test brings forward from 10 s to 2 s).
calvoria_add_test(app_own_presence_program_test LABELS app integration
    SOURCES program/OwnPresenceProgramTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The own status screen through the program: away and the fixed status at
# prosody, the PBX and bob's second device; forwarding saved at the PBX.
calvoria_add_test(app_own_status_program_test LABELS app integration
    SOURCES program/OwnStatusProgramTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# A partner's animated picture and link in the opened conversation, and the
# too-many-devices alert leading to the removal of one of bob's devices,
# with chat engines as alice and as bob's other devices. It measures no
# time, so it runs beside the other tests (its waits are for conditions).
calvoria_add_test(app_chat_content_program_test LABELS app integration
    SOURCES program/ProgramChatContentTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 360 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The program sending a picture from the attachment panel, a document from
# the file dialog and a recorded voice message (a private sound server's
# tone source as microphone) to alice's chat engine, which decrypts them.
calvoria_add_test(app_program_attachments_test LABELS app integration
    SOURCES program/ProgramAttachmentsTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 300 RESOURCE_LOCK calvoria_program GROUP app_program_tests)
calvoria_add_test_cases(app_program_attachments_test NAME_PREFIX app_program_attachments_
    SUITE ProgramAttachments LABELS app integration TIMEOUT 300 RESOURCE_LOCK calvoria_program
    CASES APictureADocumentAndAVoiceMessageReachAliceDecrypted AnAttachmentTheServerRefusesShowsFailedAndIsLoggedOnce
          ThirtyMebibytesEachWayKeepTheMainThreadResponsive)

# The program against a hostile chat server (a raw one on the standard port),
# partner (the messaging tests' chat engine as alice) and PBX. Each case
# starts the program and its peers and waits out their time-outs, so each
# runs as a test of its own.
target_sources(app_program_tests PRIVATE program/ProgramHostilePeersTest.cpp)
target_include_directories(app_program_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/DazErerKit)
add_dependencies(app_program_tests app_chat_messaging_prosody_test)
calvoria_test_path(app_program_tests APP_CHAT_PEER "$<TARGET_FILE:app_chat_messaging_prosody_test>" BUILD)
foreach(_case IN ITEMS
        AStanzaTooDeepCostsItselfAndAnEndlessOneTheConnection
        TextsTheXmlParserCannotTakeArriveRepairedAndTheConnectionStays
        AMessageThatCannotBeStoredWaitsForTheRetryWithoutAReceipt
        ADamagedRepositoryIsSetAsideAndTheNextMessageStoredInANewOne
        TheDatabaseLockHeldElsewhereRunsNoJobWithoutIt
        AReplyToAPartnerOfTenThousandDevicesAsksOnceAndLogsNoText
        AnAttachmentDescriptorOverTheCapIsRefusedAndNothingFetched
        AnUntrustedChatServerIsNamedAsSuch
        ASettingsFileSetAsideIsNamedInTheProgramsLog
        ATokenRefreshFromAPbxDrippingTwoBytesASecondTimesOut)
    add_test(NAME app_program_hostile_${_case} COMMAND app_program_tests --gtest_filter=ProgramHostilePeers.${_case})
    set_tests_properties(app_program_hostile_${_case} PROPERTIES LABELS "app;integration" TIMEOUT 240 ${APP_PROGRAM_LOCK}
        FAIL_REGULAR_EXPRESSION "0 tests from 0 test suites ran")
endforeach()

# A partner's two devices (real chat engines in helper processes, the
# messaging test's peer) through the contact detail's devices row in the
# program.
calvoria_add_test(app_contact_devices_program_test LABELS app integration
    SOURCES program/ContactDevicesProgramTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The walkthrough end to end: the program in a process of its own per start
# (the test binary re-run as its driver) against the test PBX and kamailio.
# Each case in a process of its own: both start prosody at the chat port.
calvoria_add_test(app_walkthrough_e2e_test LABELS app integration
    SOURCES program/WalkThroughEndToEndTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_shell app_local_pbx testsupport Qt6::Test
    TIMEOUT 300 ${APP_PROGRAM_LOCK})
target_include_directories(app_walkthrough_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
calvoria_add_test_cases(app_walkthrough_e2e_test NAME_PREFIX app_walkthrough_e2e_
    LABELS app integration TIMEOUT 300 ${APP_PROGRAM_LOCK}
    CASES
        WalkThroughEndToEnd.FirstStartSecondStartAndLogout
        WalkThroughEndToEnd.ALogoutWhileTheKeyringIsLockedIsNotUndoneByTheNextStart
        LocalPbxWalkThrough.AnnLogsInRegistersAndSignsInToTheChat
)

# The program with a seeded home against its real peers (test PBX, kamailio
# with a SIPp callee, prosody, a notification server, PulseAudio): the
# conversation opened from a message notification shows the calls and the
# voicemail, and a driver inside the program acts on them as a user does.
calvoria_add_test(app_program_conversation_test LABELS app integration
    SOURCES program/ProgramConversationTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_shell testsupport Qt6::Test PkgConfig::APP_TEST_AUDIO
    TIMEOUT 240 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The program writing in a conversation opened from alice's notification:
# bob's reply reaches alice's other client at prosody, and his draft
# survives a restart; alice as a chat engine with devices (the messaging
# tests' engine) gets the read receipt and an encrypted reply: a test of its
# own (app_program_chat_encrypted_test), an outsider's error for bob's
# message another (app_program_chat_outsiders_error_test), the other cases one more.
target_sources(app_program_tests PRIVATE program/ProgramChatInputTest.cpp)
set(_encrypted_reply ProgramChatInput.AliceWithDevicesGetsTheReadReceiptAndAnEncryptedReply)
set(_outsiders_error ProgramChatInput.AnOutsidersErrorForBobsMessageLeavesItSent)
add_test(NAME app_program_chat_input_test COMMAND app_program_tests
    --gtest_filter=ProgramChatInput.*-${_encrypted_reply}:${_outsiders_error})
add_test(NAME app_program_chat_encrypted_test COMMAND app_program_tests --gtest_filter=${_encrypted_reply})
add_test(NAME app_program_chat_outsiders_error_test COMMAND app_program_tests --gtest_filter=${_outsiders_error})
set_tests_properties(app_program_chat_input_test app_program_chat_encrypted_test app_program_chat_outsiders_error_test PROPERTIES
    LABELS "app;integration" TIMEOUT 240 ${APP_PROGRAM_LOCK} FAIL_REGULAR_EXPRESSION "0 tests from 0 test suites ran")

# The program over a private session bus: a chat peer's message becomes the
# desktop message notification, and its click reaches the tap handling.
calvoria_add_test(app_program_message_notification_test LABELS app integration
    SOURCES program/ProgramMessageNotificationTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_shell testsupport
    TIMEOUT 90 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The program while the REST server cannot serve a list: that list asked for
# again soon after it can, and nothing the server answered meanwhile.
calvoria_add_test(app_program_rest_outage_test LABELS app integration
    SOURCES program/ProgramRestOutageTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_shell testsupport
    TIMEOUT 90 ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# The program with its home on a small tmpfs that fills up while the chat
# runs: the user told, the held message stored once there is room, the main
# thread on its beat.
calvoria_add_test(app_program_full_disk_test LABELS app integration
    SOURCES program/ProgramFullDiskTest.cpp support/OwnNetworkNamespace.cpp support/MainThreadBeat.cpp
    LIBS app_shell testsupport
    TIMEOUT 120 RUN_SERIAL ${APP_PROGRAM_LOCK} GROUP app_program_tests)

# Two programs through app::run against the local PBX, Ann calling Ben: RTP
# both ways past the engines' 30 s no-RTP time-out, then the call in both
# histories. Slow (it waits out the time-out).
calvoria_add_test(app_two_programs_call_test LABELS app integration slow
    SOURCES program/TwoProgramsCallTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_local_pbx app_shell testsupport Qt6::Test PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 240 ${APP_PROGRAM_LOCK})
calvoria_add_test_cases(app_two_programs_call_test NAME_PREFIX app_two_programs_
    SUITE TwoProgramsCall LABELS app integration slow TIMEOUT 240 ${APP_PROGRAM_LOCK}
    CASES AnnCallsBenAudioFlowsBothWaysPastTheNoRtpTimeoutAndBothHistoriesShowTheCall)
calvoria_add_test_cases(app_two_programs_call_test NAME_PREFIX app_two_programs_
    SUITE TwoProgramsCall LABELS app integration TIMEOUT 180 ${APP_PROGRAM_LOCK}
    CASES AnnsSearchForBenFindsBenBergInThePbxsPhoneBook AnnsSpeedDialShowsBensAndCemsPhoneState
          AnnsMessageFromHerHistoryReachesBensProgram AContactEditAndANewSpeedDialKeySurviveARestart)
calvoria_add_test_cases(app_two_programs_call_test NAME_PREFIX app_two_programs_
    SUITE TwoProgramsCall LABELS app integration TIMEOUT 180 ${APP_PROGRAM_LOCK}
    CASES AnnsMessageShowsDeliveredWhenBensProgramGetsItAndReadWhenHeOpensIt
          AnnsStoredDraftAndHerTypingSurviveAltEAndBensStatusChange
          AnnsOpenConversationFollowsBenAndKeepsHerDraftAfterALogoutAndLogin)
calvoria_add_test_cases(app_two_programs_call_test NAME_PREFIX app_two_programs_
    SUITE TwoProgramsColleagues LABELS app integration TIMEOUT 240 ${APP_PROGRAM_LOCK}
    CASES BenOpensAnnsPictureDocumentAndVoiceMessage)

# The program through app::run against the local PBX and baresip: a call
# from baresip answered in the call window, with DTMF from its keypad and the
# keyboard; and a call to baresip, its tone on the program's real-time
# speaker in nearly every 100 ms block (alone: it measures timing).
calvoria_add_test(app_baresip_call_test LABELS app integration
    SOURCES program/BaresipCallTest.cpp support/OwnNetworkNamespace.cpp
    LIBS app_local_pbx app_shell testsupport Qt6::Test PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 120 ${APP_PROGRAM_LOCK})
calvoria_add_test_cases(app_baresip_call_test NAME_PREFIX app_baresip_call_
    LABELS app integration TIMEOUT 120 ${APP_PROGRAM_LOCK}
    CASES BaresipCall.AnsweredInTheCallWindowDigitsOnItsKeypadAndKeyboardReachTheCaller)
calvoria_add_test_cases(app_baresip_call_test NAME_PREFIX app_baresip_call_
    LABELS app integration TIMEOUT 120 RUN_SERIAL ${APP_PROGRAM_LOCK}
    CASES BaresipCall.TheSpeakerPlaysTheFarEndsToneWithoutGaps)
