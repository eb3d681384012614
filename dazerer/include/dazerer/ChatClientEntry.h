#pragma once
// The way into the chat library: it makes the XMPP client on gloox. A
// program linked with the core statically has the entry linked in; the
// shared core finds it in the chat library (kChatLibraryFile, beside the
// core's own file), which it opens with its first chat client so that gloox
// and its TLS libraries are not loaded at the program's start.

namespace duzi {
class ChatMain;
class Transport;
}  // namespace duzi

extern "C" {
// A new client for transport (which must outlive it), trusting the CA
// certificates of caFile when that is neither null nor empty, the system's
// otherwise. Owned by the caller; null when it could not be made.
duzi::ChatMain* calvoria_chat_client_make(duzi::Transport* transport, const char* caFile);
}

namespace duzi {

using ChatClientMake = ChatMain* (*)(Transport* transport, const char* caFile);

inline constexpr const char* kChatClientEntryName = "calvoria_chat_client_make";
inline constexpr const char* kChatLibraryFile = "libQVRChat.so";

}  // namespace duzi
