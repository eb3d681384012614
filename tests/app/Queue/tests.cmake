# The call-centre queue model against the HTTPS test server's stateful
# agent-status route, on the fake clock.
calvoria_add_test(app_queue_model_test LABELS app
    SOURCES Queue/QueueManagerModelTest.cpp
    LIBS app testsupport
    TIMEOUT 90 GROUP app_service_unit_tests)

# The call-centre screen offscreen against the HTTPS test server.
calvoria_add_test(app_queue_screen_test LABELS app
    SOURCES Queue/QueueManagerViewTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)
