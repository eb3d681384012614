# Start-up over gnome-keyring on a private session bus: an empty keyring
# resets, a locked one keeps every item.
calvoria_add_test(app_keyring_startup_test LABELS app
    SOURCES Shell/LockedKeyringStartupTest.cpp
    LIBS app app_shell testsupport
    TIMEOUT 60)
target_include_directories(app_keyring_startup_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# Background refresh: the scheduler stand-in, the fetch and its background
# task on the fake clocks, the reloads against the HTTPS test server.
calvoria_add_test(app_background_refresh_test LABELS app
    SOURCES Shell/BackgroundRefreshTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# The program's shell: the application delegate against recording
# neighbours, the stored-value migration over settings files.
# Unit tests of the shell and its windows share one program (see GROUP in
# calvoria_add_test), each still a test of its own.
calvoria_add_test(app_shell_test LABELS app
    SOURCES Shell/AppShellTest.cpp
    LIBS app_shell testsupport
    TIMEOUT 60 GROUP app_shell_unit_tests)
target_include_directories(app_shell_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/tests/QVRSimpleUI ${PROJECT_SOURCE_DIR}/QVRSimpleUI/src)

# One program per session: the hand-over of a later start's arguments.
calvoria_add_test(app_single_instance_test LABELS app
    SOURCES Shell/SingleInstanceTest.cpp
    LIBS app_shell testsupport
    TIMEOUT 60 GROUP app_shell_unit_tests)

# Outside the unity batches, which it would shift.
set_source_files_properties(Shell/SingleInstanceTest.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The launch with the program's own neighbours in a fresh home, the SIP
# engine included: a process of its own.
calvoria_add_test(app_process_launch_test LABELS app integration
    SOURCES Shell/ProcessLaunchTest.cpp
    LIBS app_shell testsupport
    TIMEOUT 90 RUN_SERIAL GROUP app_shell_unit_tests)

# Start-up work held until the first window is on screen (offscreen Qt).
calvoria_add_test(app_first_window_gate_test LABELS app
    SOURCES Shell/FirstWindowGateTest.cpp
    LIBS app_shell testsupport
    TIMEOUT 30)

# The system bus's sleep signal, watched once the first window is up (a
# private bus as the system bus): a process of its own.
calvoria_add_test(app_lifecycle_sleep_watch_test LABELS app integration
    SOURCES Shell/LifecycleSleepWatchTest.cpp
    LIBS app_shell testsupport Qt6::Test Qt6::DBus
    TIMEOUT 30)
