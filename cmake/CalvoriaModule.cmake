# Helpers shared by the module folders.
#
# calvoria_core_module(<target>): marks a static module library as part of the
# QVRCore shared library. Modules that belong to the program (SIP layer,
# presence light, application) are plain static libraries linked by Calvoria.
set_property(GLOBAL PROPERTY CALVORIA_CORE_MODULES "")

function(calvoria_core_module target)
    set_property(GLOBAL APPEND PROPERTY CALVORIA_CORE_MODULES ${target})
endfunction()

# calvoria_add_test(<name> LABELS <label>... SOURCES <src>... LIBS <lib>...
#                   [TIMEOUT <seconds>] [RUN_SERIAL] [RESOURCE_LOCK <name>]
#                   [GROUP <program>])
# One GoogleTest program registered as one CTest test with module labels.
#
# With GROUP, the sources join the test program <program> instead (made by
# the group's first test; each test adds its LIBS), so unit tests that
# include the same headers are compiled in one batch and parse them once. The
# CTest test keeps its name, labels and time-out and still runs in a process
# of its own: <program> with a filter that selects the test suites its own
# sources define. Target properties (include folders, test paths,
# dependencies) go on <program>. Tests labelled "tsan" group only with each
# other (the ThreadSanitizer stage builds only what its tests need, so a
# group holding other tests would build those too); as that stage builds its
# tests by their names, each such test is also a target that builds the
# group's program. Not grouped: programs with a main() of their own, programs
# that start themselves again without a test filter, and sources whose
# global test environment does not suit every test of the group (it runs for
# each of them). Sources that act before main() (OwnNetworkNamespace.cpp) go
# only into a group whose every test wants that.
function(calvoria_add_test name)
    cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT;GROUP;RESOURCE_LOCK" "LABELS;SOURCES;LIBS" ${ARGN})
    if(T_GROUP)
        set_property(GLOBAL PROPERTY CALVORIA_TEST_PROGRAM_${name} ${T_GROUP})
        if(NOT TARGET ${T_GROUP})
            add_executable(${T_GROUP})
            target_link_libraries(${T_GROUP} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
        endif()
        if("tsan" IN_LIST T_LABELS)
            add_custom_target(${name})
            add_dependencies(${name} ${T_GROUP})
        endif()
        target_sources(${T_GROUP} PRIVATE ${T_SOURCES})
        target_link_libraries(${T_GROUP} PRIVATE ${T_LIBS})
        calvoria_test_suite_filter(_filter ${T_SOURCES})
        add_test(NAME ${name} COMMAND ${T_GROUP} "--gtest_filter=${_filter}")
        # A filter that selects nothing must fail, not pass empty; a test that
        # skips itself (one that needs root, in a developer's own account) passes.
        set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "0 tests from 0 test suites ran")
    else()
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(T_GROUP)
        set(_program ${T_GROUP})
    else()
        set(_program ${name})
    endif()
    set_property(TARGET ${_program} PROPERTY UNITY_BUILD_BATCH_SIZE ${CALVORIA_TEST_UNITY_BATCH_SIZE})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if(T_RUN_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(T_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    if("tsan" IN_LIST T_LABELS)
        if(T_GROUP)
            calvoria_leave_to_tsan_build(${T_GROUP})
        else()
            calvoria_leave_to_tsan_build(${name})
        endif()
    endif()
    calvoria_watch_tests()
endfunction()

# calvoria_leave_to_tsan_build(<target>): with CALVORIA_TSAN_TESTS_ONLY_UNDER_TSAN
# in a build without ThreadSanitizer, the test program <target> (whose tests
# are all labelled "tsan") is built only when asked for by name; its tests are
# disabled when the folder is read (calvoria_watch_directory_tests).
function(calvoria_leave_to_tsan_build target)
    if(CALVORIA_TSAN_TESTS_ONLY_UNDER_TSAN AND NOT CALVORIA_TSAN)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endfunction()

# calvoria_watch_tests(): the folder's tests get the time-out and the home of
# calvoria_watch_directory_tests below once the folder is read. Called by
# calvoria_add_test; a folder that registers its tests with add_test alone
# calls it itself.
function(calvoria_watch_tests)
    get_property(_watched DIRECTORY PROPERTY CALVORIA_TESTS_WATCHED)
    if(NOT _watched)
        set_property(DIRECTORY PROPERTY CALVORIA_TESTS_WATCHED TRUE)
        cmake_language(DEFER CALL calvoria_watch_directory_tests)
    endif()
endfunction()

# calvoria_test_suite_filter(<out var> <src>...)
# A GoogleTest filter selecting every test suite the sources define: "S.*"
# for TEST and TEST_F, "*/S.*" for TEST_P instances, "S/*" for TYPED_TEST.
function(calvoria_test_suite_filter out)
    set(_patterns "")
    foreach(_src IN LISTS ARGN)
        get_filename_component(_path "${_src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        file(STRINGS "${_path}" _lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
        foreach(_line IN LISTS _lines)
            string(REGEX MATCH "^([A-Z_]+)\\( *([A-Za-z0-9_]+)" _m "${_line}")
            set(_kind "${CMAKE_MATCH_1}")
            set(_suite "${CMAKE_MATCH_2}")
            if(_kind STREQUAL "TEST_P")
                list(APPEND _patterns "*/${_suite}.*")
            elseif(_kind STREQUAL "TYPED_TEST")
                list(APPEND _patterns "${_suite}/*")
            else()
                list(APPEND _patterns "${_suite}.*")
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES _patterns)
    if(NOT _patterns)
        message(FATAL_ERROR "no GoogleTest suite found in ${ARGN}")
    endif()
    list(JOIN _patterns ":" _filter)
    set(${out} "${_filter}" PARENT_SCOPE)
endfunction()

# calvoria_test_path(<target> <NAME> <absolute path> [BUILD])
# Defines NAME as the path relative to the source root (or, with BUILD, to the
# build root); the test resolves it with testsupport::sourcePath() or
# buildPath(). A compile line holding the clone's own folder would make the
# compiler cache miss for a clone in any other folder.
function(calvoria_test_path target name path)
    cmake_parse_arguments(P "BUILD" "" "" ${ARGN})
    if(P_BUILD)
        set(_root "${CMAKE_BINARY_DIR}")
    else()
        set(_root "${CMAKE_SOURCE_DIR}")
    endif()
    if(path MATCHES "^\\$<")
        target_compile_definitions(${target} PRIVATE "${name}=\"$<PATH:RELATIVE_PATH,${path},${_root}>\"")
    else()
        file(RELATIVE_PATH _relative "${_root}" "${path}")
        target_compile_definitions(${target} PRIVATE ${name}="${_relative}")
    endif()
endfunction()

# Run at the end of every folder that registers tests: each test of the
# folder (raw add_test calls included) gets a time-out and learns it through
# CALVORIA_TEST_TIMEOUT, so the support library's watchdog can end a hung test
# a little before CTest does, with the logs of the peers it started. Each test
# also gets a home of its own below the build folder: no test writes into the
# home of the person running them, and tests running side by side never see
# each other's files there (the walkthrough test checks that the program
# writes nothing outside the home it is given). The sound library's runtime
# folder is put there too: without a runtime folder set it makes a new one in
# the shared temporary folder for every new home and links it from the home,
# so every fresh build left a folder there per test that plays or records.
# What a desktop session adds to the environment is taken away, so a test
# runs on a desktop as it runs in CI: no session bus (the user's keyring and
# notification daemon), display, sound server or runtime folder of the
# person running them, and no XDG folders that would lead past the test's
# home. The sound library would otherwise start a sound server of its own
# for a user when it finds none.
set(CALVORIA_TEST_PULSE_CLIENT "${CMAKE_BINARY_DIR}/test-homes/pulse-client.conf")
file(WRITE "${CALVORIA_TEST_PULSE_CLIENT}" "autospawn = no\n")
function(calvoria_watch_directory_tests)
    get_property(_tests DIRECTORY PROPERTY TESTS)
    foreach(_test IN LISTS _tests)
        get_test_property(${_test} LABELS _labels)
        if(CALVORIA_TSAN_TESTS_ONLY_UNDER_TSAN AND NOT CALVORIA_TSAN AND "tsan" IN_LIST _labels)
            set_tests_properties(${_test} PROPERTIES DISABLED TRUE)
        endif()
        get_test_property(${_test} TIMEOUT _timeout)
        if(NOT _timeout)
            set(_timeout 300)
            set_tests_properties(${_test} PROPERTIES TIMEOUT ${_timeout})
        endif()
        set(_home "${CMAKE_BINARY_DIR}/test-homes/${_test}")
        file(MAKE_DIRECTORY "${_home}")
        set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT "CALVORIA_TEST_TIMEOUT=${_timeout}" "HOME=${_home}"
                                                               "PULSE_RUNTIME_PATH=${_home}/pulse-runtime"
                                                               "PULSE_CLIENTCONFIG=${CALVORIA_TEST_PULSE_CLIENT}")
        # A value the test sets itself stays (the modification comes last).
        get_test_property(${_test} ENVIRONMENT _own)
        foreach(_variable IN ITEMS DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SERVER XDG_RUNTIME_DIR
                                   GNOME_KEYRING_CONTROL XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME)
            set(_set_by_test "${_own}")
            list(FILTER _set_by_test INCLUDE REGEX "^${_variable}=")
            if(NOT _set_by_test)
                set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${_variable}=unset:")
            endif()
        endforeach()
    endforeach()
endfunction()

# calvoria_add_test_cases(<test program> NAME_PREFIX <prefix> [SUITE <suite>]
#                         LABELS <label>... TIMEOUT <seconds> [RUN_SERIAL]
#                         [RESOURCE_LOCK <name>] CASES <case>...)
# Runs a GoogleTest program one case per process and CTest test: for programs
# whose engine starts once per process. Each case starts its own peers on free
# ports, so cases may run beside other tests; RUN_SERIAL runs each alone (for
# cases that measure sound or time and suffer on a busy machine); RESOURCE_LOCK
# keeps the cases one at a time among the tests holding the same lock. The program's own test
# (all cases in one process) is disabled. Cases are "Case" under SUITE, or
# "Suite.Case" (named with "_" for "."). A case whose filter selects no test
# fails instead of passing empty. <test program> is the name given to
# calvoria_add_test; with GROUP the cases run the group's program.
function(calvoria_add_test_cases program)
    cmake_parse_arguments(C "RUN_SERIAL" "NAME_PREFIX;SUITE;TIMEOUT;RESOURCE_LOCK" "LABELS;CASES" ${ARGN})
    set_tests_properties(${program} PROPERTIES DISABLED TRUE)
    get_property(_executable GLOBAL PROPERTY CALVORIA_TEST_PROGRAM_${program})
    if(NOT _executable)
        set(_executable ${program})
    endif()
    foreach(_case IN LISTS C_CASES)
        if(C_SUITE)
            set(_filter "${C_SUITE}.${_case}")
        else()
            set(_filter "${_case}")
        endif()
        string(REPLACE "." "_" _name "${_case}")
        add_test(NAME ${C_NAME_PREFIX}${_name} COMMAND ${_executable} --gtest_filter=${_filter})
        set_tests_properties(${C_NAME_PREFIX}${_name} PROPERTIES
            LABELS "${C_LABELS}" TIMEOUT ${C_TIMEOUT}
            FAIL_REGULAR_EXPRESSION "0 tests from 0 test suites ran")
        if(C_RUN_SERIAL)
            set_tests_properties(${C_NAME_PREFIX}${_name} PROPERTIES RUN_SERIAL TRUE)
        endif()
        if(C_RESOURCE_LOCK)
            set_tests_properties(${C_NAME_PREFIX}${_name} PROPERTIES RESOURCE_LOCK ${C_RESOURCE_LOCK})
        endif()
    endforeach()
endfunction()
