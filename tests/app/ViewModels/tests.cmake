# The voicemail bubble's actions with an offscreen Qt clipboard.
# Unit tests over the program's Qt models share one program (see GROUP in
# calvoria_add_test), each still a test of its own.
calvoria_add_test(app_voicemail_actions_test LABELS app
    SOURCES ViewModels/VoiceMailActionsTest.cpp
    LIBS app_qt testsupport
    TIMEOUT 60 GROUP app_qt_unit_tests)
target_include_directories(app_qt_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
