#pragma once
// The REST client's logger: the process logger bound to the "REST" tag.

#include <QVLogging/Logger.h>

#include <memory>

namespace velisto {

const std::shared_ptr<qvlogging::Logger>& restLogger();

}  // namespace velisto
