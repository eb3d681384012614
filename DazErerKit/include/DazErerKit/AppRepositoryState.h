#pragma once
// Whether the chat repository's database is open.

#include <cstdint>
#include <optional>

namespace dazererkit {

// The case name `openend` is the system's own spelling.
enum class AppRepositoryState : int64_t { openend = 0, closed = 1 };

// None for any raw value but 0 and 1.
inline std::optional<AppRepositoryState> appRepositoryStateFromRaw(int64_t raw)
{
    if (raw == 0) return AppRepositoryState::openend;
    if (raw == 1) return AppRepositoryState::closed;
    return std::nullopt;
}

// Told of every change of the repository's state, on the thread that opens
// or closes it.
class AppRepositoryDelegate {
public:
    virtual ~AppRepositoryDelegate() = default;
    virtual void appRepositoryDidChangeState(AppRepositoryState state) = 0;
};

}  // namespace dazererkit
