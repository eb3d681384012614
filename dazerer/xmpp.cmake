# XMPP transport of the messaging library, on gloox with a GnuTLS layer of
# its own: the client core with its connection, receive thread and heartbeat,
# request tracking, roster, service discovery, presence and stanza extensions.
#
# It is a library of its own, not part of the core: gloox and the TLS
# libraries it brings take the dynamic loader about ten libraries to map and
# relocate, and the core's classes that derive from gloox's would make the
# loader do that at the program's start. The program reaches the client
# through ChatClientEntry.h: programs linked with the core statically take it
# in (dazerer_xmpp_linked); the shared core opens the chat library (QVRChat,
# cmake/QVRCore.cmake) with the first chat client it makes.
pkg_check_modules(GLOOX REQUIRED IMPORTED_TARGET gloox)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
add_library(dazerer_xmpp STATIC
    xmpp/ChatClientEntry.cpp
    xmpp/ChatMainImpl.cpp
    xmpp/StanzaBounds.cpp
    xmpp/CharacterRepair.cpp
    xmpp/BoundedClient.cpp
    xmpp/ChatMainConnection.cpp
    xmpp/SharedTrustTls.cpp
    xmpp/ChatMainRequests.cpp
    xmpp/ChatMainRoster.cpp
    xmpp/ChatMainDisco.cpp
    xmpp/ChatMainMessages.cpp
    xmpp/RecipientJids.cpp
    xmpp/XmppJson.cpp
    xmpp/RequestTracker.cpp
    xmpp/HeartBeatHandler.cpp
    xmpp/ConnectionCheck.cpp
    xmpp/Omemo.cpp
    xmpp/Store.cpp
    xmpp/Xep0313Extension.cpp
    xmpp/PepItemParser.cpp
    xmpp/PepItemsQuery.cpp
    xmpp/ChatMainDeviceList.cpp
    xmpp/ChatMainKeyBundle.cpp
    xmpp/ChatMainGlobalStatus.cpp
)
target_include_directories(dazerer_xmpp PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
target_link_libraries(dazerer_xmpp
    PUBLIC dazerer
    PRIVATE PkgConfig::GLOOX PkgConfig::GNUTLS OpenSSL::Crypto PkgConfig::SODIUM Threads::Threads)
# The core keeps a few calls into gloox (JID forms, stanza errors); they are
# made only once the chat library is in, and bound on their first call.
target_link_libraries(dazerer PRIVATE PkgConfig::GLOOX)

# For a program linked with the core statically: the client's entry is taken
# from the archive although nothing names it but a weak reference.
add_library(dazerer_xmpp_linked INTERFACE)
target_link_libraries(dazerer_xmpp_linked INTERFACE dazerer_xmpp)
target_link_options(dazerer_xmpp_linked INTERFACE "-Wl,--undefined=calvoria_chat_client_make")

include(LibrarySonames)
find_library(CALVORIA_GLOOX_LIBRARY_PATH gloox HINTS ${GLOOX_LIBRARY_DIRS})
find_library(CALVORIA_GNUTLS_LIBRARY_PATH gnutls HINTS ${GNUTLS_LIBRARY_DIRS})
calvoria_library_sonames(_chat_sonames ${CALVORIA_GLOOX_LIBRARY_PATH} ${CALVORIA_GNUTLS_LIBRARY_PATH})
set(CALVORIA_CHAT_LIBRARIES "${_chat_sonames}" CACHE INTERNAL "gloox's and GnuTLS's sonames")
