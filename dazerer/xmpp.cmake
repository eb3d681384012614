# XMPP transport of the messaging library, on gloox (GnuTLS inside): the
# client core with its connection, receive thread and heartbeat, request
# tracking, roster, service discovery, presence and stanza extensions.
pkg_check_modules(GLOOX REQUIRED IMPORTED_TARGET gloox)
target_sources(dazerer PRIVATE
    xmpp/ChatMainImpl.cpp
    xmpp/ChatMainConnection.cpp
    xmpp/ChatMainRequests.cpp
    xmpp/ChatMainRoster.cpp
    xmpp/ChatMainDisco.cpp
    xmpp/ChatMainMessages.cpp
    xmpp/XmppJson.cpp
    xmpp/RequestTracker.cpp
    xmpp/HeartBeatHandler.cpp
    xmpp/Omemo.cpp
    xmpp/Store.cpp
    xmpp/Xep0313Extension.cpp
)
# The public headers of the client include gloox's.
target_link_libraries(dazerer PUBLIC PkgConfig::GLOOX)
