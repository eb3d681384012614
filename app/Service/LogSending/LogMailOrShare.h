#pragma once
// Where collected logs leave the program: a mail in the user's mail
// program, or a copy in a folder the user picks. The desktop form mails
// through "xdg-email" (its answer reports whether a mail program took the
// mail) and shares through a folder dialog, copying the files there and
// opening the folder. Main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace app {

class LogMailOrShare {
public:
    virtual ~LogMailOrShare() = default;

    // Opens a mail with `subject`, `body` and the files attached; `done`
    // runs once on the main thread, false when no mail program took it.
    virtual void mail(const std::string& subject, const std::string& body,
                      const std::vector<std::filesystem::path>& attachments, std::function<void(bool sent)> done) = 0;
    // Offers the files to the user from the window of `from`.
    virtual void share(QWidget* from, const std::vector<std::filesystem::path>& files) = 0;

    // "xdg-email" and a folder dialog.
    static std::shared_ptr<LogMailOrShare> desktop();
};

}  // namespace app
