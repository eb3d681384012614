// The read marks kept for lists the server answered before it took them in:
// the orders in which a mark, its answer and list requests and answers can
// meet, each answer making new call objects that say "unread" as the
// server listed them.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/Service/QVServiceManager/CallReadMarks.h"

namespace {

using app::CallItem;
using app::CallReadMarks;

CallItem::Ptr unreadMissed(const std::string& id) {
    return std::make_shared<CallItem>(id, CallItem::Status::missed, "Anna", 0, "0301", CallItem::Clock::now(),
                                      std::nullopt, std::nullopt, false, false, false, "0301");
}

// One step: a list request sent (its number is its place among the
// requests, from 0), the mark sent, accepted or refused, or a list that
// arrives, from request `load` or the cache, and whether call 11 of it
// reads read after apply().
struct Step {
    enum Kind { request, failed, mark, accepted, refused, answer, cache } kind;
    int load = -1;
    bool read = false;
};

struct Order {
    const char* name;
    std::vector<Step> steps;
    bool standsAtEnd;
};

TEST(CallReadMarks, AListReadBeforeTheServerTookTheMarkShowsTheCallRead) {
    using S = Step;
    const std::vector<Order> orders = {
        {"requested before the mark, answered while it is under way",
         {{S::request}, {S::mark}, {S::answer, 0, true}, {S::accepted}, {S::cache, -1, true}},
         true},
        {"requested while the mark is under way, answered after its acceptance",
         {{S::mark}, {S::request}, {S::accepted}, {S::answer, 0, true}},
         true},
        {"requested after the acceptance: the server's word holds, also in the cache",
         {{S::mark}, {S::accepted}, {S::request}, {S::answer, 0, false}, {S::cache, -1, false}},
         false},
        {"an older request answered after a newer one",
         {{S::mark}, {S::request}, {S::accepted}, {S::request}, {S::answer, 1, false}, {S::cache, -1, false},
          {S::answer, 0, true}},
         false},
        {"an older request that fails lets the mark go",
         {{S::mark}, {S::request}, {S::accepted}, {S::request}, {S::answer, 1, false}, {S::failed, 0}},
         false},
        {"a refused mark stands no more",
         {{S::request}, {S::mark}, {S::refused}, {S::answer, 0, false}, {S::cache, -1, false}},
         false},
        {"marked again after a refusal",
         {{S::mark}, {S::refused}, {S::mark}, {S::request}, {S::answer, 0, true}},
         true},
        {"marked again while the server's word held: under way again",
         {{S::mark}, {S::accepted}, {S::request}, {S::request}, {S::answer, 0, false}, {S::mark},
          {S::answer, 1, true}, {S::cache, -1, true}},
         true},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        CallReadMarks marks;
        std::vector<CallReadMarks::Load> loads;
        for (const auto& step : order.steps) {
            switch (step.kind) {
            case Step::request: loads.push_back(marks.loadStarted()); break;
            case Step::failed: marks.loadFailed(loads.at(step.load)); break;
            case Step::mark: marks.sent(11); break;
            case Step::accepted: marks.answered(11, true); break;
            case Step::refused: marks.answered(11, false); break;
            case Step::answer:
            case Step::cache: {
                const std::vector<CallItem::Ptr> list{unreadMissed("11"), unreadMissed("12"), unreadMissed("x")};
                if (step.kind == Step::answer) {
                    marks.apply(list, loads.at(step.load));
                } else {
                    marks.apply(list);
                }
                EXPECT_EQ(list[0]->read(), step.read) << "step " << (&step - order.steps.data());
                EXPECT_FALSE(list[1]->read()) << "another call";
                EXPECT_FALSE(list[2]->read()) << "a call without a server id";
                break;
            }
            }
        }
        EXPECT_EQ(marks.stands(11), order.standsAtEnd);
    }
}

}  // namespace
