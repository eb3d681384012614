# Call event reports posted to the HTTPS test server as a push's callback.
calvoria_add_test(app_call_event_report_test LABELS app
    SOURCES CallProviderDelegate/CallEventReportTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)

# The call provider through kamailio to a SIPp callee, on the layer started
# as the program starts it: one start per process, so each case runs in its own.
calvoria_add_test(app_call_provider_integration_test LABELS app integration
    SOURCES CallProviderDelegate/CallProviderIntegrationTest.cpp
    LIBS app testsupport PkgConfig::APP_SIP_LINPHONE linphone
    TIMEOUT 90 RUN_SERIAL GROUP app_sip_layer_tests)
calvoria_test_path(app_sip_layer_tests APP_PROVIDER_SIPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/media/sipp")
calvoria_add_test_cases(app_call_provider_integration_test NAME_PREFIX app_call_provider_
    LABELS app integration TIMEOUT 60
    CASES
        CallProviderIntegration.AStartedCallRingsUnderTheProvidersUUIDAndTakesTheCallActions
        CallProviderIntegration.TheGroupActionJoinsBothLegs
        CallProviderIntegration.WithoutARegistrationTheStartedCallIsReportedFailed
        CallProviderIntegration.TheStartWatchStopsAtEarly
)
