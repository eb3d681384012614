# The main window: side menu and tab pages (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QVSeperator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SideMenuViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVSeperator.h
    ${CMAKE_CURRENT_LIST_DIR}/SideMenuViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/MainViewController.h
)
