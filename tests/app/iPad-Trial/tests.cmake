# The window scenes and the alert presenter on Qt's offscreen platform.
calvoria_add_test(app_window_scenes_test LABELS app
    SOURCES iPad-Trial/WindowScenesTest.cpp
    LIBS app_shell app_test_screens testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

# The main window's content offscreen: the kit controller, the side-menu
# container and the main view controller's tabs.
calvoria_add_test(app_main_view_controller_test LABELS app
    SOURCES iPad-Trial/MainViewControllerTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

# Navigation requests of a main window, the base controllers' own-avatar
# rule and the own avatar button, offscreen.
calvoria_add_test(app_navigation_test LABELS app
    SOURCES iPad-Trial/NavigationTest.cpp support/SipWorkerSettles.cpp
    LIBS app_shell app_test_screens testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)
