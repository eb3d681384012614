#pragma once
// The application's named colours, registered with the framework's colour
// catalogue at launch: the status colours the themes read ("StatusRed",
// "StatusGreen", "StatusOrange", "StatusYellow"), the cell background and
// the call buttons' hover colour ("cellBackgroundColor", "callHoverColor"),
// each with its shade for a dark appearance. Without them the themes fall
// back to clear (white for the cell background).

namespace app {

void registerApplicationColors();

}  // namespace app
