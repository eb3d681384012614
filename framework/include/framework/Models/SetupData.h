#pragma once
// What the chat engine is started with.

#include <cstdint>
#include <string>
#include <vector>

#include <QVLogging/ChatLibLogLevel.h>

namespace framework {

class SetupData {
public:
    SetupData(std::string userId, std::string password, std::string dbPath, std::string respositoryPath,
              std::vector<std::uint8_t> dbPassPhrase, std::string server, std::string dbLockPath, std::int32_t port,
              qvlogging::ChatLibLogLevel loglevel)
        : userId(std::move(userId)), userPassword(std::move(password)), dbName(std::move(dbPath)),
          respositoryPath(std::move(respositoryPath)), dbPassPhrase(std::move(dbPassPhrase)),
          serverName(std::move(server)), port(port), dbLockPath(std::move(dbLockPath)), loglevel(loglevel) {}

    std::string userId;
    std::string userPassword;
    std::string dbName;
    std::string respositoryPath;
    std::vector<std::uint8_t> dbPassPhrase;
    std::string serverName;
    std::int32_t port;
    std::string dbLockPath;
    std::string dbLockFileName = "DB-Lock.lock";
    qvlogging::ChatLibLogLevel loglevel;
};

}  // namespace framework
