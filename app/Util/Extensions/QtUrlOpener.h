#pragma once
// The program's URL opener: the desktop's handler for a link, through Qt.
// Callable from any thread: the opening runs on the GUI thread and the
// caller waits for its answer. False without a running application or when
// no handler took the link.

#include <functional>
#include <string>

namespace app {

std::function<bool(const std::string& url)> makeQtUrlOpener();

}  // namespace app
