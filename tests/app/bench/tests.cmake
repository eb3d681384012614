# The benchmark programs below are one library built as one unit, so their
# shared headers are compiled once instead of once a program; each program
# is a small executable of its own name (scripts find them by name) that
# runs only its own benchmarks (see bench/BenchProgram.h).
add_library(app_bench_programs STATIC bench/BenchPrograms.cpp)
set_target_properties(app_bench_programs PROPERTIES UNITY_BUILD OFF)
target_link_libraries(app_bench_programs PUBLIC app_shell app_local_pbx testsupport benchmark::benchmark
    PkgConfig::APP_SIP_LINPHONE linphone)
target_include_directories(app_bench_programs PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}
    "${CMAKE_CURRENT_SOURCE_DIR}/../pjsipkit/calls"
    "${CMAKE_CURRENT_SOURCE_DIR}/../../pjsipkit/Sources/pjsipkit")
function(calvoria_app_bench_program name)
    add_executable(${name} bench/BenchProgramMain.cpp)
    target_compile_definitions(${name} PRIVATE APP_BENCH_PROGRAM="${name}")
    target_link_libraries(${name} PRIVATE app_bench_programs)
endfunction()

# The first start's timeline path beside a raw JSON parse of the same files.
calvoria_app_bench_program(app_timeline_bench)
add_test(NAME app_timeline_bench_once COMMAND app_timeline_bench --benchmark_min_time=0.01)
set_tests_properties(app_timeline_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60)

# The history list's rebuild over 10 000 timelines beside a plain stable
# sort plus filter of the same entries, and one re-sort.
calvoria_app_bench_program(app_timeline_list_bench)
add_test(NAME app_timeline_list_bench_once COMMAND app_timeline_list_bench --benchmark_min_time=0.01)
set_tests_properties(app_timeline_list_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 120)

# Incoming-call latency (INVITE to first ring, answer to 200) of the
# program's call control against a SIPp UAS through kamailio: a benchmark
# program; one short pass below keeps it working.
calvoria_app_bench_program(app_incoming_call_bench)
calvoria_test_path(app_bench_programs APP_TEST_SIPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/sipp")
calvoria_test_path(app_bench_programs APP_RESOURCES_DIR "${PROJECT_SOURCE_DIR}/app/resources")
add_test(NAME app_incoming_call_bench_once COMMAND app_incoming_call_bench --calls 1)
set_tests_properties(app_incoming_call_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60 RUN_SERIAL TRUE)

# The queue table's model and sort proxy with 10 000 queues, and the table
# shown and scrolled with its drawing, beside a plain Qt item model, proxy
# and table view (not a test; its short pass runs each once).
calvoria_app_bench_program(app_queue_table_bench)
add_test(NAME app_queue_table_bench_once COMMAND app_queue_table_bench --benchmark_min_time=0.01)
set_tests_properties(app_queue_table_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60)

# Release notes from a 1 MiB feed line beside a QRegularExpression search
# of the same text (not a test; its short pass runs each once).
calvoria_app_bench_program(app_release_notes_bench)
add_test(NAME app_release_notes_bench_once COMMAND app_release_notes_bench --benchmark_min_time=0.01)
set_tests_properties(app_release_notes_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60)

# 10 000 mixed bubbles: first paint and page-down steps, beside a plain
# QListView over the same texts (not a test; its short pass runs each once).
calvoria_app_bench_program(app_bubble_list_bench)
add_test(NAME app_bubble_list_bench_once COMMAND app_bubble_list_bench --benchmark_min_time=0.01)
set_tests_properties(app_bubble_list_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 120
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# 10 000 contacts in the history list: opening it and filtering to missed,
# beside a plain QListView over a QStandardItemModel of the same rows.
calvoria_app_bench_program(app_history_list_bench)
add_test(NAME app_history_list_bench_once COMMAND app_history_list_bench --benchmark_min_time=0.01)
set_tests_properties(app_history_list_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 180
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# A 200 000-line log in the log-file viewer: opening it and typing "error"
# key by key, beside a plain QListView over a string list and a filter proxy
# (not a test; its short pass runs a small log once).
calvoria_app_bench_program(app_log_viewer_bench)
add_test(NAME app_log_viewer_bench_once COMMAND app_log_viewer_bench --lines 20000 --rounds 1)
set_tests_properties(app_log_viewer_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# Start-up to the first window: a minimal Qt program and the program with a
# stored login, one process per start, beside one password grant (not a test;
# its short pass runs one round of each and fails when a round fails).
calvoria_app_bench_program(app_startup_bench)
add_executable(app_startup_bench_child bench/StartupExposeChild.cpp)
target_link_libraries(app_startup_bench_child PRIVATE app_shell)
calvoria_order_startup_code(app_startup_bench_child)
calvoria_open_engine_libraries_late(app_startup_bench_child)
calvoria_open_libraries_late(app_startup_bench_child ${CALVORIA_HID_LIBRARY} ${CALVORIA_GIO_LIBRARIES})
add_dependencies(app_startup_bench app_minimal_qt_window app_startup_bench_child)
calvoria_test_path(app_bench_programs CALVORIA_MINIMAL_WINDOW "$<TARGET_FILE:app_minimal_qt_window>" BUILD)
calvoria_test_path(app_bench_programs CALVORIA_STARTUP_CHILD "$<TARGET_FILE:app_startup_bench_child>" BUILD)
add_test(NAME app_startup_bench_once COMMAND app_startup_bench --rounds 1)
set_tests_properties(app_startup_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60)
# The program starts without the SIP engine's, the audio codecs', the sound
# server's, the phone-number and the HTTP libraries: the layer, the
# voicemail player and recorder, the number normaliser and the HTTP client
# open them when first used, as the log archive does the ZIP library, the
# presence light the HID library, the contact index files the property-list
# library and the chat's stanzas the small XML library; gloox and the TLS
# library come with the chat library and its first client, the HTTP client's
# TLS library with its first request, gio and the
# Secret Service library with their first users. Nor does it load Qt's
# network library (with its Kerberos and proxy libraries): the
# single-instance socket is a plain one. A link that brought one back, in the program or in a library
# it loads, would put its load before main again.
if(NOT CALVORIA_TSAN AND CALVORIA_PATCHELF AND Python3_EXECUTABLE)
    add_test(NAME app_program_start_libraries
             COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/open-libraries-late.py" --check
                     "$<TARGET_FILE:Calvoria>" ${CALVORIA_ENGINE_LIBRARIES} ${CALVORIA_AUDIO_CODEC_LIBRARIES}
                     ${CALVORIA_PHONENUMBER_LIBRARY} ${CALVORIA_CURL_LIBRARY} ${CALVORIA_ZIP_LIBRARY}
                     ${CALVORIA_HID_LIBRARY} ${CALVORIA_PULSE_LIBRARIES} ${CALVORIA_PLIST_LIBRARY}
                     ${CALVORIA_TINYXML2_LIBRARY} ${CALVORIA_CHAT_LIBRARIES} ${CALVORIA_GIO_LIBRARIES}
                     ${CALVORIA_SECRET_LIBRARY} ${CALVORIA_SSL_LIBRARY} libQt6Network.so.6)
    set_tests_properties(app_program_start_libraries PROPERTIES LABELS "app" TIMEOUT 30)
endif()

# The core binds its own type information and virtual tables inside itself;
# every other data symbol it exports must stay open to the program's copy, or
# an inline variable both define would be two (an archive linked into the core
# outside the module list, or a kind of symbol the list leaves out).
get_target_property(_core_dynamic_list QVRCore CALVORIA_DYNAMIC_LIST)
if(_core_dynamic_list)
    add_test(NAME app_core_shared_data_symbols
             COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/core-dynamic-list.py" --check
                     "${CMAKE_NM}" "$<TARGET_FILE:QVRCore>" "${_core_dynamic_list}")
    set_tests_properties(app_core_shared_data_symbols PROPERTIES LABELS "app" TIMEOUT 30)
endif()

# The logged-in program at rest (SIP registered, chat connected) beside a
# minimal Qt window: CPU share, wake-ups a second, resident memory; other
# builds of the program are measured beside it with --program (not a test;
# its short pass runs one short round). prosody takes the chat port.
calvoria_app_bench_program(app_idle_bench)
calvoria_test_path(app_bench_programs CALVORIA_PROGRAM "$<TARGET_FILE:Calvoria>" BUILD)
add_dependencies(app_idle_bench Calvoria app_minimal_qt_window)
add_test(NAME app_idle_bench_once COMMAND app_idle_bench --seconds 1 --settle 0 --rounds 1)
set_tests_properties(app_idle_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 180 RESOURCE_LOCK calvoria_program)

# The contact list's rebuild and filter over 10 000 contacts, and the tab
# opened and scrolled with its drawing, beside a Qt proxy model and a plain
# list view of the same names; one short pass below keeps it working.
calvoria_app_bench_program(app_contact_list_bench)
add_test(NAME app_contact_list_bench_once COMMAND app_contact_list_bench --benchmark_min_time=0.01)
set_tests_properties(app_contact_list_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60)

# The speed-dial grid opening and filtering 2 000 keys beside a plain
# QListView of the same captions; one short pass below keeps it working.
calvoria_app_bench_program(app_kurzwahl_grid_bench)
add_test(NAME app_kurzwahl_grid_bench_once COMMAND app_kurzwahl_grid_bench --benchmark_min_time=0.01)
set_tests_properties(app_kurzwahl_grid_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 60)

# The attachment panel's picture grid making the thumbnails of the newest
# 150 of 5 000 pictures off the main thread, beside a plain QListView that
# reads them on it; the longest main-thread stall is a counter of each.
calvoria_app_bench_program(app_picture_grid_bench)
add_test(NAME app_picture_grid_bench_once COMMAND app_picture_grid_bench --benchmark_min_time=0.01)
set_tests_properties(app_picture_grid_bench_once PROPERTIES LABELS "app;bench" TIMEOUT 120
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)
