# calvoria_library_sonames(<out-var> <library-path>...)
#
# The file names (SONAMEs) under which the dynamic loader opens the given
# shared libraries, in their order; a library without one is left out.
function(calvoria_library_sonames out)
    set(_sonames "")
    foreach(_path IN LISTS ARGN)
        if(NOT _path OR NOT CMAKE_OBJDUMP)
            continue()
        endif()
        execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${_path}" OUTPUT_VARIABLE _headers ERROR_QUIET)
        if(_headers MATCHES "SONAME +([^ \n]+)")
            list(APPEND _sonames "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} "${_sonames}" PARENT_SCOPE)
endfunction()

# calvoria_sonames_definition(<out-var> <name> <soname>...)
#
# A compile definition <name> that expands to the sonames as a list of
# string literals ("a", "b"), for an array of them in the source.
function(calvoria_sonames_definition out name)
    set(_quoted "")
    foreach(_soname IN LISTS ARGN)
        list(APPEND _quoted "\"${_soname}\"")
    endforeach()
    list(JOIN _quoted "," _quoted)
    set(${out} "${name}=${_quoted}" PARENT_SCOPE)
endfunction()
