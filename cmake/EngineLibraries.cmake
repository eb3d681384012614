# The SIP engine's shared libraries, opened by the SIP layer on first use
# (pjsipkit/Sources/pjsipkit/EngineLibraries.cpp) rather than by the
# dynamic loader at the program's start: their mapping, relocation and
# symbol look-up were most of the time before main.
#
# CALVORIA_ENGINE_LIBRARIES: the libraries' file names (their SONAMEs), as
# the loader opens them.
# calvoria_open_engine_libraries_late(<target>): after <target> is linked
# (against them, so every symbol it takes from them is checked there), its
# list of needed libraries loses them (scripts/open-libraries-late.py). The
# program's calls into them are bound lazily on first call (the binary is
# linked with -z lazy); a symbol of theirs used as data would be looked
# up at the start, so the script fails the build on one. Not under
# ThreadSanitizer, whose runtime must see every library from the start, nor
# without patchelf.
find_program(CALVORIA_PATCHELF patchelf)
find_package(Python3 COMPONENTS Interpreter)

include(LibrarySonames)
set(_engine_paths "")
foreach(_engine_library bctoolbox bellesip linphone)
    find_library(CALVORIA_ENGINE_LIBRARY_${_engine_library} NAMES ${_engine_library})
    list(APPEND _engine_paths "${CALVORIA_ENGINE_LIBRARY_${_engine_library}}")
endforeach()
calvoria_library_sonames(CALVORIA_ENGINE_LIBRARIES ${_engine_paths})

# calvoria_open_libraries_late(<target> <soname>...): the same for any
# libraries the target's code opens itself before its first call into them
# (platform::openLibraryLate); <target> may be a shared library. Its calls
# into them must be bound on first call, so it is linked with -z lazy after
# whatever linker flags the build was given (hardened flags ask for -z now);
# the script fails the build on a binary that binds at start all the same.
function(calvoria_open_libraries_late target)
    if(CALVORIA_TSAN OR NOT CALVORIA_PATCHELF OR NOT ARGN OR NOT TARGET Python3::Interpreter)
        return()
    endif()
    target_link_options(${target} PRIVATE "-Wl,-z,lazy")
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/open-libraries-late.py"
                               "${CALVORIA_PATCHELF}" "$<TARGET_FILE:${target}>" ${ARGN}
                       VERBATIM)
endfunction()

function(calvoria_open_engine_libraries_late target)
    calvoria_open_libraries_late(${target} ${CALVORIA_ENGINE_LIBRARIES})
endfunction()
