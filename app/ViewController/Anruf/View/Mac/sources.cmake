# The call screen's number field (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TextFieldWrapperView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextFieldWrapperView.h
)
