# The log-file viewer: the group and file tree, one file's lines and their filter model (library
# app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LogFileGroupsView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogLineDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogLinesModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogTextSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogFileGroupsView.h
    ${CMAKE_CURRENT_LIST_DIR}/LogLineDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/LogLinesModel.h
    ${CMAKE_CURRENT_LIST_DIR}/LogTextSearch.h
    ${CMAKE_CURRENT_LIST_DIR}/LogView.h
    ${CMAKE_CURRENT_LIST_DIR}/LogViewModel.h
)
