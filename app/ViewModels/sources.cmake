# Screen-independent view models: call handling, keypad, forwarding editor (library app; the bubble
# actions that use the clipboard in app_qt, the timeline's in app_shell).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionEditorModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallHandlingViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyPadViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyPadViewModel.h
    ${CMAKE_CURRENT_LIST_DIR}/CallHandlingActions.cpp
)
target_sources(app_qt PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/VoiceMailActions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EntryBubbleActionMakers.cpp
)
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TimelineBubbleActionMakers.cpp
)
