/*
 * Converts the server kind to and from its stored integer and into a label.
 */
#include "app/Service/ServerKind.h"

#include "platform/DefaultsSuite.h"

namespace app {

ServerKind readServerKind(platform::DefaultsSuite& defaults) {
    const auto stored = defaults.integer(kServerTypeKey);
    // A stored 3, left by writing unknown, fails this range test and so still reads back as
    // unknown.
    if (!stored || *stored < 0 || *stored > 2) return ServerKind::unknown;
    return static_cast<ServerKind>(*stored);
}

void writeServerKind(platform::DefaultsSuite& defaults, ServerKind kind) {
    (void)defaults.set(kServerTypeKey, static_cast<std::int64_t>(kind));
}

std::string serverKindLabel(ServerKind kind) {
    switch (kind) {
        case ServerKind::rpc: return "RPC";
        case ServerKind::rest: return "REST";
        // Covers other as well as unknown.
        default: return "UNKNOWN";
    }
}

}  // namespace app
