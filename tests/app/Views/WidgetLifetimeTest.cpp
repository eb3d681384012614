// The widgets' hop guard: work queued for a QObject reaches it while it lives,
// with the object and the arguments, and never after it is gone.

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "app/Views/WidgetLifetime.h"

namespace {

TEST(WidgetLifetime, QueuedWorkReachesItsObjectWhileItLivesAndNeverAfter) {
    std::vector<std::function<void(int)>> queued;
    std::vector<std::string> seen;
    auto* kept = new QObject;
    kept->setObjectName("kept");
    auto* gone = new QObject;
    gone->setObjectName("gone");
    for (QObject* owner : {kept, gone}) {
        queued.push_back(app::whileWidgetLives(owner, [&seen](QObject& object, int value) {
            seen.push_back(object.objectName().toStdString() + std::to_string(value));
        }));
    }
    for (auto& work : queued) work(1);
    delete gone;  // a screen closed while its answers were on the way
    for (auto& work : queued) work(2);
    delete kept;
    for (auto& work : queued) work(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"kept1", "gone1", "kept2"}));
}

}  // namespace
