#include "dazerer/ChatClientEntry.h"

#include <memory>

#include "dazerer/ChatMainImpl.h"

extern "C" __attribute__((visibility("default"))) duzi::ChatMain* calvoria_chat_client_make(
    duzi::Transport* transport, const char* caFile)
{
    // No exception may leave through the C entry; the caller reports a null
    // client as the chat being unavailable.
    try {
        auto client = std::make_unique<duzi::ChatMainImpl>(transport);
        if (caFile != nullptr && *caFile != '\0') client->setTrustedCaFile(caFile);
        return client.release();
    } catch (...) {
        return nullptr;
    }
}
