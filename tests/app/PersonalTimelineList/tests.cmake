calvoria_add_test(app_history_list_test LABELS app
    SOURCES PersonalTimelineList/PersonalTimelineListScreenTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)
