# Presence subscriptions of watched numbers: the subscription model and
# manager, the reading of presence documents, and the engine's buddies on
# liblinphone.
pkg_check_modules(PJSIPKIT_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_sources(pjsipkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/subscriptions/LinphoneStackBuddies.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/subscriptions/PresenceNote.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/subscriptions/SIPSubscription.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/subscriptions/SIPSubscriptionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/subscriptions/SIPSubscriptionOperations.cpp
)
target_link_libraries(pjsipkit PRIVATE PkgConfig::PJSIPKIT_LIBXML2)
