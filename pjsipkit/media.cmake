# The media half of the SIP layer: hold, transfer and conference of the call
# manager, DTMF and conference membership of calls, call tones, codecs, the
# audio session with its routes and levels, and the engine's media functions
# on liblinphone.
target_sources(pjsipkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/CallConference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/CallMedia.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/calls/SIPCallHold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/AudioRoute.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/AudioSessionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/BaseAudioSessionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/EngineAudioSessionPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/LinphoneStackMedia.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/LinphoneStackTones.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/SIPCodecManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/SIPSoundPlayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/SIPToneManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/media/SoundServerDefaults.cpp
)
# The desktop's default sound devices are asked of its sound server, through
# the platform's table of its functions (platform/PulseLibrary.h).
