#pragma once
// What the chat engine is started with: the account, the server, the two
// databases, the key of the library's database, the database lock file and
// the log level. A plain parameter holder; the application fills it from
// the keychain and hands it to the engine's start, which passes it on to the
// bridge.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <QVLogging/ChatLibLogLevel.h>

namespace dazererkit {

using ChatLibLogLevel = qvlogging::ChatLibLogLevel;

class SetupData {
public:
    SetupData(std::string userId, std::string password, std::string dbPath, std::string respositoryPath,
              std::vector<std::uint8_t> dbPassPhrase, std::string server, std::string dbLockPath, std::int32_t port,
              ChatLibLogLevel loglevel)
        : userId(std::move(userId)), userPassword(std::move(password)), dbName(std::move(dbPath)),
          respositoryPath(std::move(respositoryPath)), dbPassPhrase(std::move(dbPassPhrase)),
          serverName(std::move(server)), port(port), dbLockPath(std::move(dbLockPath)), loglevel(loglevel) {}

    std::string userId;        // the account's bare chat address; the engine's own user
    std::string userPassword;
    std::string dbName;        // the ratchet database; the raw store lies at dbName + "_raw"
    std::string respositoryPath;  // the message repository database
    std::vector<std::uint8_t> dbPassPhrase;  // the ratchet database key: its first 32 bytes
    std::string serverName;
    std::int32_t port;
    std::string dbLockPath;    // folder of the database lock file
    std::string dbLockFileName = "DB-Lock.lock";
    // How long a database write waits while another process holds the lock
    // file before the job gives up (a received message then stays queued).
    std::chrono::milliseconds dbLockWaitLimit{30000};
    ChatLibLogLevel loglevel;

    // dbLockPath with dbLockFileName appended as a path component.
    std::string dbLockFilePath() const
    {
        if (dbLockPath.empty() || dbLockPath.back() == '/') return dbLockPath + dbLockFileName;
        return dbLockPath + "/" + dbLockFileName;
    }
};

}  // namespace dazererkit
