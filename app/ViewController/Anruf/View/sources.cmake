# The call screen in the main window (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MacCallView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacCallView.h
)
