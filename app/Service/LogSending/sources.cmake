# Sending logs: collecting the files and handing them to mail or a share (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LogSendingFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogMailOrShare.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogSendingFiles.h
    ${CMAKE_CURRENT_LIST_DIR}/LogMailOrShare.h
)
