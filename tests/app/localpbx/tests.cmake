# The local PBX's call records from what its kamailio logs, with SIPp user
# agents calling through a real kamailio. The local PBX's tests share the
# program of the tests against real peers (see GROUP in calvoria_add_test),
# each still a test of its own.
calvoria_add_test(app_local_pbx_call_records_test LABELS app integration
    SOURCES localpbx/LocalPbxCallRecordsTest.cpp
    LIBS app_local_pbx testsupport
    TIMEOUT 60 GROUP app_peer_tests)

# The local PBX's phone-book search and speed dials on the HTTPS test server,
# read with the program's record decoders.
calvoria_add_test(app_local_pbx_directory_test LABELS app integration
    SOURCES localpbx/LocalPbxDirectoryTest.cpp
    LIBS app_local_pbx testsupport
    TIMEOUT 60 GROUP app_peer_tests)
