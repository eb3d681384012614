#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;

namespace {

testsupport::Result<testsupport::ChildProcess::Finished> exchange(const testsupport::ProsodyServer& server,
                                                                  const std::filesystem::path& caFile,
                                                                  const std::string& receiverPassword) {
    testsupport::ChildProcess::Options o;
    o.program = testsupport::python3().string();
    o.args = {testsupport::supportFile("xmpp_echo.py").string(), "--port", std::to_string(server.port()),
              "--ca", caFile.string(), "--from-jid", "anna@" + server.domain(), "--from-password", "pw-anna",
              "--to-jid", "ben@" + server.domain(), "--to-password", receiverPassword, "--timeout", "15"};
    return testsupport::ChildProcess::run(o, 30s);
}

TEST(ProsodyServer, TwoUsersExchangeAMessageOverVerifiedTlsOnly) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto server = testsupport::ProsodyServer::start(**ca);
    ASSERT_TRUE(server) << server.error();
    ASSERT_TRUE((*server)->registerUser("anna", "pw-anna"));
    ASSERT_TRUE((*server)->registerUser("ben", "pw-ben"));

    auto ok = exchange(**server, (*server)->caFile(), "pw-ben");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->exitStatus, 0) << ok->process->logTail() << (*server)->logTail();

    auto wrongPassword = exchange(**server, (*server)->caFile(), "not-bens");
    ASSERT_TRUE(wrongPassword) << wrongPassword.error();
    EXPECT_EQ(wrongPassword->exitStatus, 2) << wrongPassword->process->logTail();

    auto foreignCa = exchange(**server, (*ca)->foreignCaCertFile(), "pw-ben");
    ASSERT_TRUE(foreignCa) << foreignCa.error();
    EXPECT_EQ(foreignCa->exitStatus, 3) << foreignCa->process->logTail();

    // Names that are not plain never reach prosodyctl's command line.
    EXPECT_FALSE((*server)->registerUser("", "pw"));
    EXPECT_FALSE((*server)->registerUser("x@evil", "pw"));
    EXPECT_FALSE((*server)->registerUser("--help", "pw"));
    EXPECT_FALSE((*server)->registerUser("ok", ""));
}

}  // namespace
