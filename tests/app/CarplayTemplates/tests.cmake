# The car display on its plain template types, on a hand-pumped main loop.
calvoria_add_test(app_car_display_test LABELS app
    SOURCES CarplayTemplates/CarPlayTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)
