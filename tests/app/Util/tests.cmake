# The JSON-RPC client against the HTTPS test server.
calvoria_add_test(app_jsonrpc_test LABELS app
    SOURCES Util/JSONRPCTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# Requests from outside the program: call links (hostile ones included),
# start-call and send-message activities, the wait for the active state on
# the fake clock.
calvoria_add_test(app_outside_requests_test LABELS app
    SOURCES Util/CallRequestsTest.cpp Util/SystemSettingsTest.cpp Service/WatchConnectionTest.cpp Shell/AppDelegateCallbacksTest.cpp
    LIBS app_qt testsupport
    TIMEOUT 60 GROUP app_qt_unit_tests)

# The voicemail player decoding WAV and AAC-in-CAF recordings into a private
# PulseAudio server's null sink; the recordings are made by the test with libav.
calvoria_add_test(app_voicemail_playback_test LABELS app integration
    SOURCES Util/VoicemailPlaybackTest.cpp
    LIBS app testsupport PkgConfig::APP_TEST_AUDIO
    TIMEOUT 90 GROUP app_peer_tests)

# A voice message recorded from a private PulseAudio server's source that
# plays a tone in real time, decoded again with libavformat.
calvoria_add_test(app_voice_recording_audio_test LABELS app integration
    SOURCES Util/VoiceRecordingAudioTest.cpp
    LIBS app testsupport PkgConfig::APP_TEST_AUDIO
    TIMEOUT 60 GROUP app_peer_tests)

# The flag files between a driver inside the program and its test.
calvoria_add_test(app_flag_file_test LABELS app
    SOURCES support/FlagFileTest.cpp
    LIBS app_qt testsupport
    TIMEOUT 60 GROUP app_qt_unit_tests)
