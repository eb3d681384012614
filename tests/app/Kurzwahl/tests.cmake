# The speed-dial tab: keys' filter and order, avatar states, the grid
# offscreen, and the list editor at the HTTPS test server.
calvoria_add_test(app_kurzwahl_test LABELS app
    SOURCES Kurzwahl/KurzwahlTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)
