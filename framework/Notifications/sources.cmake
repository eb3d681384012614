# Notification categories and the immediate desktop notification.
pkg_check_modules(FRAMEWORK_UUID REQUIRED IMPORTED_TARGET uuid)

target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SimpleNotificationScheduler.cpp
)
target_link_libraries(frameworkCore PRIVATE PkgConfig::FRAMEWORK_UUID)
