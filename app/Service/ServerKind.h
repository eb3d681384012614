#pragma once
// The kind of server interface the stored login uses, kept in the standard
// defaults under "serverType".

#include <memory>
#include <string>

namespace platform {
class DefaultsSuite;
}

namespace app {

enum class ServerKind : int { rpc = 0, rest = 1, other = 2, unknown = 3 };

inline constexpr const char* kServerTypeKey = "serverType";

// The stored integer when it is 0, 1 or 2; unknown for any other value or
// when nothing is stored.
ServerKind readServerKind(platform::DefaultsSuite& defaults);
void writeServerKind(platform::DefaultsSuite& defaults, ServerKind kind);
// "RPC", "REST" or "UNKNOWN", as the diagnostic header writes it.
std::string serverKindLabel(ServerKind kind);

}  // namespace app
