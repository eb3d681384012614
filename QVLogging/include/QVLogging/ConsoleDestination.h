#pragma once
// Writes decorated lines to standard error, synchronously.

#include <QVLogging/Destination.h>

#include <mutex>

namespace qvlogging {

class ConsoleDestination : public Destination {
public:
    explicit ConsoleDestination(std::string identifier = {});

protected:
    void output(const LogDetails& details, std::string_view line) override;

private:
    std::mutex writeMutex_;
};

}  // namespace qvlogging
