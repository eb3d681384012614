# The Qt-bound helpers the call window and the shell share, which tests link without the shell:
# call requests from outside, system-settings and URL opening, the program's outgoing calls, the
# delegate's callbacks and the bubble actions that use the clipboard (library app_qt).
target_sources(app_qt PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CallRequests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemPreferenceTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QtUrlOpener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramOutgoingCalls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppDelegateCallbacks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceMailActions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EntryBubbleActionMakers.cpp
)
