# VoIP pushes and preparing SIP for inactivity: the push manager on the
# platform's push registry.
target_sources(pjsipkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/push/SIPPushManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/push/SIPPushManagerInactivity.cpp
)
