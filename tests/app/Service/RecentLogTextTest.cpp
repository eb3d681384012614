// The crash reporter's recent log text over a folder of log files.

#include <fstream>

#include "QVLogging/LogConfiguration.h"
#include "QVLogging/Tag.h"
#include "ServiceTestSupport.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"

namespace {

// Writes small log files of chosen ages under the fixture's folder and checks the text the service
// builds from their last lines. write() notes each path in files, and the service made by
// service() gets that list through its environment's logFiles callback. The expected texts show an
// app section and a SIP section, filled according to file name and age.
class RecentLog : public apptest::ServiceFixture {
protected:
    std::filesystem::path write(const std::string& name, const std::vector<std::string>& lines, int age) {
        const auto path = folder->path() / "logs" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path);
        for (const auto& line : lines) out << line << '\n';
        // Closed before its time is set: a flush on a later close would stamp the file with the
        // current time and undo the age.
        out.close();
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(age));
        files.push_back(path);
        return path;
    }

    std::shared_ptr<app::QVServiceManager> service() {
        auto env = environment();
        env.logFiles = [this] { return files; };
        return app::QVServiceManager::create(env);
    }

    static std::string marker(const qvlogging::Tag& tag) {
        return qvlogging::LogConfiguration::shared().filemarker({tag});
    }

    std::vector<std::filesystem::path> files;
};

TEST_F(RecentLog, NoFilesGiveTwoEmptySections) {
    // The space after the first heading is fixed text and stays when there are no lines.
    EXPECT_EQ(service()->logging().recentLogText(1500), "App:\n\n \n\nSIP:\n\n");
}

TEST_F(RecentLog, NewestLinesOfEachKindInWrittenOrder) {
    const std::string sip = marker(qvlogging::Tag::pjsua());
    const std::string chat = marker(qvlogging::Tag::dazerer());
    write("app_old.log", {"a1", "a2", "a3"}, 5);
    write("app_new.log", {"a4", "a5"}, 1);
    write(sip + "_1.log", {"s1", "s2", "s3"}, 2);
    write(chat + "_1.log", {"chat"}, 0);
    write("x_dazerer.log", {"dz"}, 0);
    write("events.json", {"{}"}, 0);
    std::filesystem::path missing = folder->path() / "logs" / "gone.log";
    files.push_back(missing);  // unreadable: skipped, sorts oldest

    // The limit counts lines per section, not per file: a4 and a5 take two of the three app
    // places, and the last goes to a3, the end of the older file. The files with the chat marker,
    // with dazerer in the name or ending in .json add nothing, although they are the newest.
    EXPECT_EQ(service()->logging().recentLogText(3), "App:\n\n a3\na4\na5\n\nSIP:\n\ns1\ns2\ns3");
    EXPECT_EQ(service()->logging().recentLogText(1), "App:\n\n a5\n\nSIP:\n\ns3");
}

}  // namespace
