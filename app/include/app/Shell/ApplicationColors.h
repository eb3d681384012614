#pragma once
// The application's named colours, registered with the framework's colour
// catalogue at launch: the status colours the themes read ("StatusRed",
// "StatusGreen", "StatusOrange", "StatusYellow"), each with a lighter shade
// for a dark appearance. Without them the themes fall back to clear.

namespace app {

void registerApplicationColors();

}  // namespace app
