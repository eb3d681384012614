# The contact list's data and text rules (tables, the fake main-queue clock)
# and a late global phone-book answer from the HTTPS test server; the
# conversation's contact over the process's contact index, in a private
# application-group folder.
calvoria_add_test(app_contact_list_data_test LABELS app
    SOURCES Kontakte/ContactListModelTest.cpp
    LIBS app testsupport
    TIMEOUT 60 GROUP app_service_unit_tests)
set_tests_properties(app_contact_list_data_test PROPERTIES ENVIRONMENT
    "CALVORIA_APP_GROUP_DIR=${CMAKE_CURRENT_BINARY_DIR}/contact-list-group;XDG_CACHE_HOME=${CMAKE_CURRENT_BINARY_DIR}/contact-list-cache;LANG=en_US.UTF-8")

# The contacts tab offscreen over fixed sources, on the fake main-queue clock.
calvoria_add_test(app_contact_list_screen_test LABELS app
    SOURCES Kontakte/ContactListScreenTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

# The contact editor and the number page offscreen, at the HTTPS test server.
calvoria_add_test(app_contact_editor_test LABELS app
    SOURCES Kontakte/ContactEditorTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)

# The contact detail screen over the real chat service against prosody and
# a slixmpp partner.
calvoria_add_test(app_contact_detail_prosody_test LABELS app integration
    SOURCES Kontakte/ContactDetailProsodyTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 120 GROUP app_program_tests)

# The contact detail screen offscreen over fixed services.
calvoria_add_test(app_contact_detail_test LABELS app
    SOURCES Kontakte/ContactDetailTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)
