# The settings pages over a settings suite in a temporary folder.
calvoria_add_test(app_settings_pages_test LABELS app
    SOURCES Settings/SettingsPagesTest.cpp
    LIBS app_shell testsupport
    TIMEOUT 60 GROUP app_shell_unit_tests)

# The information page, sending logs (a recording mail program, a private
# session bus with a notification server) and the imprint and licences.
calvoria_add_test(app_settings_info_page_test LABELS app
    SOURCES Settings/SettingsInfoPageTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 120 GROUP app_shell_unit_tests)

# The log-file viewer over log files in a temporary folder, offscreen.
calvoria_add_test(app_log_viewer_test LABELS app
    SOURCES Settings/LogViewerTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

# The updates page, its release notes and the problem report pages, the
# update feed from the HTTPS test server.
calvoria_add_test(app_settings_update_pages_test LABELS app
    SOURCES Settings/SettingsUpdatePagesTest.cpp Settings/ReleaseNotesTextTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

# The "tel:" handler choice against GIO in a private data and config folder
# (made by the test, for a process of its own).
calvoria_add_test(app_settings_tel_handlers_test LABELS app
    SOURCES Settings/DesktopTelHandlersTest.cpp
    LIBS app_shell testsupport
    TIMEOUT 60 GROUP app_shell_unit_tests)

# The own status screen over recording stand-ins, and the call-forwarding
# screens with the number entry at the HTTPS test server, offscreen.
calvoria_add_test(app_own_status_forwarding_test LABELS app
    SOURCES Settings/OwnStatusAndForwardingTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)
