# Notifications and the in-app message sender (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QVRUserNotificationManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVRUserNotificationManagerResponses.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InAppMessageSender.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotificationPermissionAlert.cpp
)
