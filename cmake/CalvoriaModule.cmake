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
endfunction()
