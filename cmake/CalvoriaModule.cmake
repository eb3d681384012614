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
#                   [TIMEOUT <seconds>] [RUN_SERIAL])
# One GoogleTest program registered as one CTest test with module labels.
function(calvoria_add_test name)
    cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if(T_RUN_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    get_property(_watched DIRECTORY PROPERTY CALVORIA_TESTS_WATCHED)
    if(NOT _watched)
        set_property(DIRECTORY PROPERTY CALVORIA_TESTS_WATCHED TRUE)
        cmake_language(DEFER CALL calvoria_watch_directory_tests)
    endif()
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
# a little before CTest does, with the logs of the peers it started.
function(calvoria_watch_directory_tests)
    get_property(_tests DIRECTORY PROPERTY TESTS)
    foreach(_test IN LISTS _tests)
        get_test_property(${_test} TIMEOUT _timeout)
        if(NOT _timeout)
            set(_timeout 300)
            set_tests_properties(${_test} PROPERTIES TIMEOUT ${_timeout})
        endif()
        set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT "CALVORIA_TEST_TIMEOUT=${_timeout}")
    endforeach()
endfunction()

# calvoria_add_test_cases(<test program> NAME_PREFIX <prefix> [SUITE <suite>]
#                         LABELS <label>... TIMEOUT <seconds> [RUN_SERIAL]
#                         CASES <case>...)
# Runs a GoogleTest program one case per process and CTest test: for programs
# whose engine starts once per process. Each case starts its own peers on free
# ports, so cases may run beside other tests; RUN_SERIAL runs each alone (for
# cases that measure sound or time and suffer on a busy machine). The program's own test
# (all cases in one process) is disabled. Cases are "Case" under SUITE, or
# "Suite.Case" (named with "_" for "."). A case whose filter selects no test
# fails instead of passing empty.
function(calvoria_add_test_cases program)
    cmake_parse_arguments(C "RUN_SERIAL" "NAME_PREFIX;SUITE;TIMEOUT" "LABELS;CASES" ${ARGN})
    set_tests_properties(${program} PROPERTIES DISABLED TRUE)
    foreach(_case IN LISTS C_CASES)
        if(C_SUITE)
            set(_filter "${C_SUITE}.${_case}")
        else()
            set(_filter "${_case}")
        endif()
        string(REPLACE "." "_" _name "${_case}")
        add_test(NAME ${C_NAME_PREFIX}${_name} COMMAND ${program} --gtest_filter=${_filter})
        set_tests_properties(${C_NAME_PREFIX}${_name} PROPERTIES
            LABELS "${C_LABELS}" TIMEOUT ${C_TIMEOUT}
            FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
        if(C_RUN_SERIAL)
            set_tests_properties(${C_NAME_PREFIX}${_name} PROPERTIES RUN_SERIAL TRUE)
        endif()
    endforeach()
endfunction()
