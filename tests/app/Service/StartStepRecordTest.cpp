// The record of a start step that reads the stored login: a login read late
// reruns the step only when it found none, never twice, and a step that
// was still reading when the login arrived reads again instead of ending.
#include <gtest/gtest.h>

#include "app/Service/QVServiceManager/StartStepRecord.h"

namespace {

TEST(StartStepRecord, ALateLoginRerunsOnlyAStepThatFoundNone) {
    app::StartStepRecord notRunYet;
    EXPECT_FALSE(notRunYet.lateLoginNeedsRun()) << "a step still to come finds the login itself";

    app::StartStepRecord found;
    EXPECT_FALSE(found.ran(true));
    EXPECT_FALSE(found.lateLoginNeedsRun());

    app::StartStepRecord foundNone;
    EXPECT_FALSE(foundNone.ran(false));
    EXPECT_TRUE(foundNone.lateLoginNeedsRun());
    EXPECT_FALSE(foundNone.lateLoginNeedsRun()) << "the rerun is asked for once";
    EXPECT_FALSE(foundNone.ran(true));
}

TEST(StartStepRecord, AStepThatReadNoneWhileTheLoginArrivedReadsOnceMore) {
    app::StartStepRecord reading;
    // The late read comes while the step reads: neither reruns it...
    EXPECT_FALSE(reading.lateLoginNeedsRun());
    // ...so the step, having read nothing, reads once more.
    EXPECT_TRUE(reading.ran(false));
    // Its second read found nothing again: it ends, and a later login reruns it.
    EXPECT_FALSE(reading.ran(false));
    EXPECT_TRUE(reading.lateLoginNeedsRun());
}

TEST(StartStepRecord, AStepThatFoundNoneAfterALogoutIsRerunByTheNextLateLogin) {
    app::StartStepRecord record;
    EXPECT_FALSE(record.ran(true));
    EXPECT_FALSE(record.ran(false));
    EXPECT_TRUE(record.lateLoginNeedsRun());
}

// Each run that reads the login, as the steps and the late login report.
// A run that read nothing before the login and the rerun the login asked for
// may report in either order: one of them reads the login, never both.
TEST(StartStepRecord, ARunThatReadNothingBeforeTheLoginAndItsRerunReadItOnce) {
    app::StartStepRecord record;
    EXPECT_FALSE(record.ran(false));          // the start's run found none
    EXPECT_TRUE(record.lateLoginNeedsRun());  // the login arrives: a rerun is queued
    // Another run (a network change) had read nothing before the login and
    // reports only now: it ends, the queued rerun reads.
    EXPECT_FALSE(record.ran(false));
    EXPECT_FALSE(record.ran(true));  // the rerun
    EXPECT_FALSE(record.lateLoginNeedsRun());

    app::StartStepRecord rerunFirst;
    EXPECT_FALSE(rerunFirst.ran(false));
    EXPECT_TRUE(rerunFirst.lateLoginNeedsRun());
    EXPECT_FALSE(rerunFirst.ran(true));   // the rerun
    EXPECT_FALSE(rerunFirst.ran(false));  // the late report of the other run
}

// The step's read as the steps make it: read again only when the login
// arrived while the first read found none.
TEST(StartStepRecord, AReadIsRepeatedOnlyWhenTheLoginArrivedWhileItFoundNone) {
    struct Case {
        const char* what;
        bool loginArrivesDuringTheFirstRead;
        bool firstReadFinds;
        int reads;
    };
    for (const Case c : {Case{"found at once", false, true, 1}, Case{"none, no login meanwhile", false, false, 1},
                         Case{"none, the login arrived meanwhile", true, false, 2},
                         Case{"found, the login arrived meanwhile", true, true, 1}}) {
        app::StartStepRecord record;
        int reads = 0;
        record.read([&] {
            if (++reads == 1 && c.loginArrivesDuringTheFirstRead) {
                EXPECT_FALSE(record.lateLoginNeedsRun()) << c.what;
            }
            return reads > 1 || c.firstReadFinds;
        });
        EXPECT_EQ(reads, c.reads) << c.what;
        EXPECT_EQ(record.lateLoginNeedsRun(), !c.firstReadFinds && !c.loginArrivesDuringTheFirstRead) << c.what;
    }
}

}  // namespace
