# The bubble contents: text, image, GIF, audio, attachments (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTextDetailContentView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleImageDetailContentView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleImageDetailContentView.h
    ${CMAKE_CURRENT_LIST_DIR}/GIFView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GIFView.h
    ${CMAKE_CURRENT_LIST_DIR}/ImageDecoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageDecoding.h
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTextDetailContentView.h
    ${CMAKE_CURRENT_LIST_DIR}/BubbleAudioDetailContentView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleAudioDetailContentView.h
    ${CMAKE_CURRENT_LIST_DIR}/VoicePlayerView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoicePlayerView.h
    ${CMAKE_CURRENT_LIST_DIR}/VoiceProgressSlider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceProgressSlider.h
)
