# calvoria_order_startup_code(<target>)
#
# Places the functions that the program runs from its start until it rests
# logged in (listed in cmake/startup-order.txt, made by
# scripts/startup-order.sh) at the front of <target>'s code, one after the
# other. The kernel maps a file's pages around each one touched (64 KiB at
# a time), so start-up code spread over the whole text kept nearly all of
# it resident; packed together, only what runs stays mapped. Functions the
# list does not name (new or renamed since it was made) keep the linker's
# usual place, so a list that has aged costs only part of the gain.
# Every source is compiled with a section per function (-ffunction-sections,
# set in the top-level CMakeLists) so the linker can move them one by one.
# Needs lld; with another linker the code keeps its usual order.
set(CALVORIA_STARTUP_ORDER_FILE "${CMAKE_CURRENT_LIST_DIR}/startup-order.txt")

function(calvoria_order_startup_code target)
    if(NOT CALVORIA_LLD OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT EXISTS "${CALVORIA_STARTUP_ORDER_FILE}")
        return()
    endif()
    target_link_options(${target} PRIVATE "-Wl,--symbol-ordering-file=${CALVORIA_STARTUP_ORDER_FILE}"
                        "-Wl,--no-warn-symbol-ordering")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CALVORIA_STARTUP_ORDER_FILE}")
endfunction()
