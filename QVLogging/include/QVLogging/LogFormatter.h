#pragma once
// Formatters rewrite the message part of a line before it is decorated.

#include <QVLogging/LogDetails.h>

#include <string>

namespace qvlogging {

class LogFormatter {
public:
    virtual ~LogFormatter() = default;
    // Rewrites `message` in place.
    virtual void format(const LogDetails& details, std::string& message) const = 0;
    virtual std::string debugDescription() const = 0;
};

}  // namespace qvlogging
