# Helpers: defaults, JSON-RPC, audio, file names, dialling (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/OptionalDateOrdering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QZUserDefaults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecretFingerprint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalDataExtensions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioCodecs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CafAudioEncoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PulseVoiceRecorder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceRecorder.h
    ${CMAKE_CURRENT_LIST_DIR}/FormattedCallDuration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JSONRPC.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSafeName.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VisibleFileName.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DateDebugDescription.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkFinder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodedAudioPlayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutgingCallUIHelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialWaitingScreen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopSchemeHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallHandle.cpp
)
