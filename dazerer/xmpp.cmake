# XMPP transport of the messaging library, on gloox with a GnuTLS layer of
# its own: the client core with its connection, receive thread and heartbeat,
# request tracking, roster, service discovery, presence and stanza extensions.
pkg_check_modules(GLOOX REQUIRED IMPORTED_TARGET gloox)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_sources(dazerer PRIVATE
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
# Only this library links gloox; its headers sit in the system include path,
# where the client's public headers find them.
target_link_libraries(dazerer PRIVATE PkgConfig::GLOOX PkgConfig::GNUTLS)
