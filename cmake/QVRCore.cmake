# QVRCore: one shared library holding every framework-side module. Each module
# is a static library compiled position-independent; the shared library takes
# all of their objects (whole archive, so nothing unreferenced is dropped) and
# its users see the modules' public headers. Linking the modules normally as
# well brings in their own dependencies; an archive whose members are already
# in contributes nothing twice.
get_property(_core_modules GLOBAL PROPERTY CALVORIA_CORE_MODULES)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/qvrcore_anchor.cpp"
     "// Anchor translation unit of the QVRCore shared library.\nnamespace qvrcore { int libraryVersion() { return 1; } }\n")
add_library(QVRCore SHARED "${CMAKE_CURRENT_BINARY_DIR}/qvrcore_anchor.cpp")
set_target_properties(QVRCore PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
if(_core_modules)
    set(_whole "")
    foreach(_module IN LISTS _core_modules)
        list(APPEND _whole "$<TARGET_FILE:${_module}>")
        target_include_directories(QVRCore PUBLIC
            "$<TARGET_PROPERTY:${_module},INTERFACE_INCLUDE_DIRECTORIES>")
    endforeach()
    add_dependencies(QVRCore ${_core_modules})
    target_link_libraries(QVRCore PRIVATE
        "-Wl,--whole-archive" ${_whole} "-Wl,--no-whole-archive" ${_core_modules})
    target_link_options(QVRCore PRIVATE "-Wl,-Bsymbolic-functions")
    calvoria_order_startup_code(QVRCore)
    # The phone-number library is opened on the first number parsed, the
    # ZIP library with the first log archive, the property-list library with
    # the first contact index file and the small XML library with the first
    # chat stanza it reads.
    calvoria_open_libraries_late(QVRCore ${CALVORIA_PHONENUMBER_LIBRARY} ${CALVORIA_ZIP_LIBRARY}
                                 ${CALVORIA_PLIST_LIBRARY} ${CALVORIA_TINYXML2_LIBRARY})
endif()
