#pragma once
// An error from outside the service layer's known kinds (file system, chat
// store, engine start-up ...). It carries the kind that names it and,
// optionally, the display text its origin gave it. Callers put no credential
// in either text: both end up in what screens and logs show.

#include <optional>
#include <string>

namespace framework {

struct ForeignError {
    std::string kind;                 // e.g. "FileSystemError.notFound"
    std::optional<std::string> text;  // the origin's own display text, if any

    // The origin's text when it has one, else the generic text naming the kind.
    std::string localizedDescription() const;
};

// The generic display text of an error that defines no text of its own.
std::string genericErrorDescription(const std::string& kind);

}  // namespace framework
