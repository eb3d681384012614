# Screen-independent view models: call handling, keypad, forwarding editor (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionEditorModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallHandlingViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyPadViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyPadViewModel.h
    ${CMAKE_CURRENT_LIST_DIR}/CallHandlingActions.cpp
)
