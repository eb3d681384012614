# Call requests from outside and system-settings links, opened through Qt (library app_qt).
target_sources(app_qt PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CallRequests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemPreferenceTarget.cpp
)
