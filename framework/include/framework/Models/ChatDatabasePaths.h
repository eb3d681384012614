#pragma once
// Where the chat databases and the database lock folder live: in the
// container of the edition's application group. Every database path request
// first moves the "chatlib" and "repository" folders from the user's
// documents folder into the container when they are still there.
// Paths are absolute; "" when the container cannot be resolved.

#include <optional>
#include <string>

namespace framework {

class ChatDatabasePaths {
public:
    ChatDatabasePaths() = delete;

    // "chatlib/chatlib-<user>.db"; "defaultUser" without a name.
    static std::string chatLibDBPath(const std::optional<std::string>& username);
    // "repository/repository-<user>.db".
    static std::string appRepositoryDBPath(const std::optional<std::string>& username);
    // The folder "lock" (created when missing).
    static std::string dbLockFilePath();
    // Deletes one user's databases with their "_raw" companions.
    static void removeDazErerDBs(const std::optional<std::string>& username, bool chatLib, bool messages);
    // Deletes the folders "repository" and "chatlib" with all they hold.
    static void removeAllDatabases();
};

}  // namespace framework
