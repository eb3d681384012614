#pragma once
// One device of a user as the servers list it.
#include <list>
#include <memory>
#include <string>

namespace duzi {

struct ServerDeviceInfoData_ {
    ServerDeviceInfoData_(const std::string& id, const std::string& name, const std::string& createdAt,
                          const std::string& hardware)
        : devId(std::make_unique<std::string>(id)), devName(std::make_unique<std::string>(name)),
          created(std::make_unique<std::string>(createdAt)), hwIdentifier(std::make_unique<std::string>(hardware))
    {
    }

    std::unique_ptr<std::string> devId;         // decimal device id
    std::unique_ptr<std::string> devName;
    std::unique_ptr<std::string> created;       // UTC, e.g. 2024-03-05T07:08:09Z
    std::unique_ptr<std::string> hwIdentifier;  // hardware identifier
};

using DeviceInfoList = std::list<std::unique_ptr<ServerDeviceInfoData_>>;

} // namespace duzi
