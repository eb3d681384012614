# calvoria_use_compiler_cache(<source-root>)
#
# The compiler cache must hit from a fresh clone in another folder: paths are
# rewritten relative to the source root, the working folder is not hashed, and
# debug info and __FILE__ name files under a fixed prefix instead of the
# checkout's absolute path. Unity batches are compiled from a copy that names
# their sources relative to itself (compile-launcher.sh), so the cache's direct
# look-up finds them without preprocessing each batch again. The cache lives in
# the user's cache home (or CCACHE_DIR), so it outlives every clone.
set(_calvoria_compile_launcher "${CMAKE_CURRENT_LIST_DIR}/compile-launcher.sh")

function(calvoria_use_compiler_cache source_root)
    find_program(CCACHE_PROGRAM ccache)
    if(NOT CCACHE_PROGRAM)
        return()
    endif()
    if(DEFINED ENV{CCACHE_DIR})
        set(_dir "$ENV{CCACHE_DIR}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(_dir "$ENV{XDG_CACHE_HOME}/ccache")
    else()
        set(_dir "$ENV{HOME}/.cache/ccache")
    endif()
    set(_launcher ${CMAKE_COMMAND} -E env
        "CCACHE_BASEDIR=${source_root}" CCACHE_NOHASHDIR=true "CCACHE_DIR=${_dir}" CCACHE_MAXSIZE=8G
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        bash "${_calvoria_compile_launcher}" "${source_root}" ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher} PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher} PARENT_SCOPE)
    add_compile_options("-ffile-prefix-map=${source_root}=/calvoria")
endfunction()
