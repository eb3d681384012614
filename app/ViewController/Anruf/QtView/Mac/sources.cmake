# The call window's audio-route button, device list and current-call view (library app_qt).
target_sources(app_qt PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MacAudioSelectViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacRoutSeletionView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacRouteButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineAudioDevices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineAudioDevices.h
    ${CMAKE_CURRENT_LIST_DIR}/MacAudioSelectViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/MacRoutSeletionView.h
    ${CMAKE_CURRENT_LIST_DIR}/MacRouteButton.h
    ${CMAKE_CURRENT_LIST_DIR}/CurrentPlainButtonStyle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CurrentPlainButtonStyle.h
    ${CMAKE_CURRENT_LIST_DIR}/MacCurrentCallView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacCurrentCallView.h
)
