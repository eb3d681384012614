# The audio-route button and its device list on the offscreen Qt platform,
# over the working test plug-in.
calvoria_add_test(app_route_button_test LABELS app
    SOURCES Anruf/RouteButtonTest.cpp Anruf/EngineAudioDevicesTest.cpp
    LIBS app_qt testsupport Qt6::Test
    TIMEOUT 60 GROUP app_qt_unit_tests)
add_dependencies(app_qt_unit_tests pavonel_test_good)
calvoria_test_path(app_qt_unit_tests PAVONEL_TEST_PLUGIN_GOOD "$<TARGET_FILE:pavonel_test_good>" BUILD)

# The desktop call views offscreen over the call-handling model on a fake
# call manager: button styles, the choose-call sheet, the current-call view.
calvoria_add_test(app_call_views_test LABELS app
    SOURCES Anruf/CallScreenViewsTest.cpp
    LIBS app_qt testsupport Qt6::Test
    TIMEOUT 60 GROUP app_qt_unit_tests)

# The touch-style call screen, its number pad and the volume sliders
# offscreen, with calls and levels on the media engine double.
calvoria_add_test(app_handheld_call_screen_test LABELS app
    SOURCES Anruf/HandheldCallScreenTest.cpp
    LIBS app_qt testsupport Qt6::Test
    TIMEOUT 60 GROUP app_qt_unit_tests)

# The main window's call presenter offscreen over a model of its own.
calvoria_add_test(app_call_presenter_test LABELS app
    SOURCES Anruf/CallPresenterTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

# The ring tone on the SIP engine's ring device, heard through a file sink;
# the layer is started as the program starts it, once per process.
calvoria_add_test(app_ring_tone_sink_test LABELS app integration
    SOURCES Anruf/RingToneSinkIntegrationTest.cpp
    LIBS app testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 60 RUN_SERIAL GROUP app_sip_layer_tests)
calvoria_test_path(app_sip_layer_tests APP_RESOURCES_DIR "${PROJECT_SOURCE_DIR}/app/resources")
calvoria_add_test_cases(app_ring_tone_sink_test NAME_PREFIX app_ring_tone_sink_
    LABELS app integration TIMEOUT 40 RUN_SERIAL
    CASES
        RingToneSink.ShippedToneSoundsOnTheRingDeviceAndEndsWithItsFile
        RingToneSink.DisposeStopsAPlayingSound
        RingToneSinkWithCall.IncomingCallRingsOnTheSinkUntilDeclined
)

# The audio device list on the engine's devices of the layer started as the
# program starts it, against a private PulseAudio server.
target_sources(app_sip_layer_tests PRIVATE Anruf/EnginePulseAudioDevicesTest.cpp)
calvoria_add_test_cases(app_outgoing_call_integration_test NAME_PREFIX app_engine_audio_
    LABELS app integration TIMEOUT 60
    CASES EnginePulseAudio.BothSinksListedAndTheSecondChosenIsTheEnginesOutput)

# The keypad model, the keypad tab and the desktop call bar offscreen on a
# fake call manager and the fake clock.
calvoria_add_test(app_keypad_call_bar_test LABELS app
    SOURCES Anruf/KeypadAndCallBarTest.cpp
    LIBS app_shell app_test_screens testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)
