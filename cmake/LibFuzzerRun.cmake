# A libFuzzer target of a test folder (its fuzz/libfuzzer project, built
# with clang as an external project in the build step, so the test only
# fuzzes and nothing waits behind a compile at test time) and its bounded
# run from the committed corpus in fuzz/corpus as a test.
#
#   calvoria_add_libfuzzer_run(<test> PROJECT <target> PROGRAM <binary> SECONDS <n>
#                              WHAT <text for the warning> LABELS <label>... ARGS <-Dname=value>...)
function(calvoria_add_libfuzzer_run test)
    cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "PROJECT;PROGRAM;SECONDS;WHAT" "LABELS;ARGS")
    find_program(CALVORIA_CLANGXX NAMES clang++-14 clang++)
    if(NOT CALVORIA_CLANGXX)
        message(WARNING "clang++ not found: the libFuzzer run of ${FUZZ_WHAT} is not registered")
        return()
    endif()
    include(ExternalProject)
    set(_build ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer/build)
    ExternalProject_Add(${FUZZ_PROJECT}
        SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/libfuzzer
        BINARY_DIR ${_build}
        CMAKE_GENERATOR Ninja
        CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CALVORIA_CLANGXX} ${FUZZ_ARGS} -DCALVORIA_SOURCE_ROOT=${CMAKE_SOURCE_DIR}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${_build} --parallel 2
        BUILD_ALWAYS TRUE
        INSTALL_COMMAND "")
    add_test(NAME ${test}
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/run-libfuzzer.sh ${_build}/${FUZZ_PROGRAM}
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer ${FUZZ_SECONDS})
    set_tests_properties(${test} PROPERTIES LABELS "${FUZZ_LABELS}" TIMEOUT 120)
endfunction()
