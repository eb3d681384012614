#pragma once
// The agent-status changes a call-centre agent can ask for in a queue, in
// the order the queue screens show them.

#include <array>

namespace app {

enum class Transition { login, logout, pause, rework, resume };

inline constexpr std::array<Transition, 5> kAllTransitions{Transition::login, Transition::logout, Transition::pause,
                                                           Transition::rework, Transition::resume};

}  // namespace app
