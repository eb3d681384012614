# Application icons. The catalogue, the offer rules and the XML value
# extraction belong to the framework library; drawing the pictures needs
# Qt's raster painter and lives in the small frameworkIconImage library, so
# the rest of the framework stays free of Qt.
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/IconCatalogue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IconInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XMLValueExtraction.cpp
)

# The pictures, embedded as byte arrays.
file(GLOB _icon_pngs "${CMAKE_CURRENT_LIST_DIR}/resources/*.png")
list(SORT _icon_pngs)
set(ICON_RESOURCE_ARRAYS "")
set(ICON_RESOURCE_ENTRIES "")
set(_icon_index 0)
foreach(png IN LISTS _icon_pngs)
    get_filename_component(_icon_name "${png}" NAME_WE)
    file(READ "${png}" _icon_hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _icon_bytes "${_icon_hex}")
    string(APPEND ICON_RESOURCE_ARRAYS "const unsigned char kIcon${_icon_index}[] = {${_icon_bytes}};\n")
    string(APPEND ICON_RESOURCE_ENTRIES "    {\"${_icon_name}\", kIcon${_icon_index}, sizeof(kIcon${_icon_index})},\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${png}")
    math(EXPR _icon_index "${_icon_index} + 1")
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/IconResources.cpp.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/IconResources.cpp" @ONLY)

find_package(Qt6 REQUIRED COMPONENTS Gui)
add_library(frameworkIconImage STATIC
    ${CMAKE_CURRENT_LIST_DIR}/IconImage.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/generated/IconResources.cpp)
target_include_directories(frameworkIconImage PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(frameworkIconImage PUBLIC framework PRIVATE Qt6::Gui)
calvoria_core_module(frameworkIconImage)
