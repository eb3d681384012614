# QVRCore: one shared library holding every framework-side module. Each module
# is a static library compiled position-independent; the shared library takes
# all of their objects, and its users see the modules' public headers.
get_property(_core_modules GLOBAL PROPERTY CALVORIA_CORE_MODULES)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/qvrcore_anchor.cpp"
     "// Anchor translation unit of the QVRCore shared library.\nnamespace qvrcore { int libraryVersion() { return 1; } }\n")
add_library(QVRCore SHARED "${CMAKE_CURRENT_BINARY_DIR}/qvrcore_anchor.cpp")
set_target_properties(QVRCore PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
foreach(_module IN LISTS _core_modules)
    target_link_libraries(QVRCore PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_module}>")
    target_include_directories(QVRCore PUBLIC
        "$<TARGET_PROPERTY:${_module},INTERFACE_INCLUDE_DIRECTORIES>")
endforeach()
