# The Qt side of the theme and asset subsystem: the image asset table and
# its pictures (drawn by code), theme bindings of widgets, image helpers,
# badges, the declarative shared views and the ring avatar. A library of its
# own so that the framework library stays free of Qt.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
set(_views_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB _views_headers "${_views_dir}/include/framework/Views/*.h")
file(GLOB _views_sources "${_views_dir}/*.cpp")
list(SORT _views_sources)
add_library(frameworkViews STATIC ${_views_sources} ${_views_headers})
set_target_properties(frameworkViews PROPERTIES AUTOMOC ON)
target_include_directories(frameworkViews PUBLIC ${_views_dir}/include PRIVATE ${_views_dir})
target_link_libraries(frameworkViews PUBLIC framework uikit VessaAvatar QVLogging Qt6::Core Qt6::Gui Qt6::Widgets)
calvoria_core_module(frameworkViews)
