#include "platform/Result.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using platform::Error;
using platform::Result;
using platform::Unit;

// Reaching the wrong side is a programming fault: every module's result stops
// the process and names the accessor. Nothing is thrown (no exception may leave
// a module) and no made-up value is handed out (a `Result<void>` used to
// answer `error()` on a success with an empty error).
TEST(ResultDeathTest, TheWrongSideStopsTheProcessNamingTheAccessor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Result<int> failed(Error{5, "gone"});
    const Result<int> succeeded(3);
    const Result<void> voidSucceeded;
    const Result<void, std::string> sipLikeSucceeded = Result<void, std::string>::success();
    struct Case {
        const char* name;
        std::function<void()> misuse;
        const char* said;
    };
    const Case cases[] = {
        {"value of a failure", [&] { (void)failed.value(); }, "value\\(\\) called on the wrong"},
        {"star of a failure", [&] { (void)*failed; }, "operator\\* called on the wrong"},
        {"arrow of a failure", [&] { (void)failed.operator->(); }, "operator-> called on the wrong"},
        {"error of a success", [&] { (void)succeeded.error(); }, "error\\(\\) called on the wrong"},
        {"error of a void success", [&] { (void)voidSucceeded.error(); }, "error\\(\\) called on the wrong"},
        {"error of a success made by success()", [&] { (void)sipLikeSucceeded.error(); }, "error\\(\\) called"},
    };
    for (const auto& c : cases) EXPECT_DEATH(c.misuse(), c.said) << c.name;
}

// Where value and error are one type only the named constructors can say which
// side is meant; a result without value is a success unless an error is given.
TEST(Result, NamedSidesAndResultsWithoutValueKeepWhatTheyWereGiven) {
    const auto failed = Result<std::string, std::string>::failure("refused");
    const auto succeeded = Result<std::string, std::string>::success("taken");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "refused");
    ASSERT_TRUE(succeeded.ok());
    EXPECT_EQ(*succeeded, "taken");

    EXPECT_TRUE((Result<Unit, std::string>(std::optional<std::string>{})).ok());
    const Result<Unit, std::string> refused(std::optional<std::string>{"bad"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "bad");
    EXPECT_TRUE(Result<void>().ok());

    Result<std::string> moved(std::string(64, 'x'));
    const std::string taken = std::move(moved).value();
    EXPECT_EQ(taken.size(), 64u);
}

}  // namespace
