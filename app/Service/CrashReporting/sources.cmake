# Crash reports: the client, the handler and the stored choice (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportingClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashChoiceStore.cpp
)
