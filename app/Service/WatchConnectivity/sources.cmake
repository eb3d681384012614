# The companion-device connection (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/WatchConnection.cpp
)
