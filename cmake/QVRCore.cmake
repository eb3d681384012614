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
    # Its own type information and virtual tables are bound inside it too:
    # the dynamic list keeps every other data symbol open to the program's
    # copy (scripts/core-dynamic-list.py), and the loader looks up a third
    # fewer symbols at start.
    if(CMAKE_NM AND TARGET Python3::Interpreter)
        set(_dynamic_list "${CMAKE_CURRENT_BINARY_DIR}/qvrcore-dynamic-list.txt")
        set(_archives "")
        foreach(_module IN LISTS _core_modules)
            list(APPEND _archives "$<TARGET_FILE:${_module}>")
        endforeach()
        add_custom_command(OUTPUT "${_dynamic_list}"
                           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/core-dynamic-list.py"
                                   "${CMAKE_NM}" "${_dynamic_list}" ${_archives}
                           DEPENDS ${_archives} "${PROJECT_SOURCE_DIR}/scripts/core-dynamic-list.py"
                           COMMENT "Listing the core's data symbols the program may share"
                           VERBATIM)
        add_custom_target(qvrcore_dynamic_list DEPENDS "${_dynamic_list}")
        add_dependencies(qvrcore_dynamic_list ${_core_modules})
        add_dependencies(QVRCore qvrcore_dynamic_list)
        target_link_options(QVRCore PRIVATE "-Wl,--dynamic-list=${_dynamic_list}")
        set_property(TARGET QVRCore APPEND PROPERTY LINK_DEPENDS "${_dynamic_list}")
        set_property(TARGET QVRCore PROPERTY CALVORIA_DYNAMIC_LIST "${_dynamic_list}")
    endif()
    calvoria_order_startup_code(QVRCore)
    # The phone-number library is opened on the first number parsed, the
    # ZIP library with the first log archive, the property-list library with
    # the first contact index file and the small XML library with the first
    # chat stanza it reads.
    # gloox with the first chat client, which opens the chat library below;
    # gio and libsecret with their first users; the TLS library with the
    # first HTTP request.
    calvoria_open_libraries_late(QVRCore ${CALVORIA_PHONENUMBER_LIBRARY} ${CALVORIA_ZIP_LIBRARY} ${CALVORIA_SSL_LIBRARY}
                                 ${CALVORIA_PLIST_LIBRARY} ${CALVORIA_TINYXML2_LIBRARY}
                                 ${CALVORIA_CHAT_LIBRARIES} ${CALVORIA_SECRET_LIBRARY} ${CALVORIA_GIO_LIBRARIES})
endif()
set_target_properties(QVRCore PROPERTIES CALVORIA_CHAT_OPENED_LATE ON)
# A program's link checks the core's calls into the late libraries against
# them; the linker's as-needed default keeps them off the program's own list.
target_link_libraries(QVRCore INTERFACE ${CALVORIA_TINYXML2_LIBRARY_PATH} ${CALVORIA_GLOOX_LIBRARY_PATH})

# QVRChat: the XMPP client and gloox with its TLS libraries, opened by the
# core beside its own file with the first chat client
# (DazErerKit/src/bridge/ChatClientLibrary.cpp). Its calls into the
# messaging library go to the core's copy, so it holds the client alone.
if(TARGET dazerer_xmpp)
    pkg_check_modules(QVRCHAT_LIBRARIES REQUIRED IMPORTED_TARGET gloox gnutls libsodium libcrypto protobuf)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/qvrchat_anchor.cpp" "// Anchor translation unit of the QVRChat library.\n")
    add_library(QVRChat MODULE "${CMAKE_CURRENT_BINARY_DIR}/qvrchat_anchor.cpp")
    set_target_properties(QVRChat PROPERTIES PREFIX "lib" OUTPUT_NAME QVRChat
                          LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:QVRCore>")
    add_dependencies(QVRChat dazerer_xmpp)
    target_link_libraries(QVRChat PRIVATE
        "-Wl,--whole-archive" "$<TARGET_FILE:dazerer_xmpp>" "-Wl,--no-whole-archive"
        QVRCore PkgConfig::QVRCHAT_LIBRARIES
        Threads::Threads)
    # The core opens it at run time; the program and its tests come with it.
    if(TARGET app)
        add_dependencies(app QVRChat)
    endif()
endif()
