#pragma once
// A fixture for offscreen tests with real window scenes: a hand-pumped main
// queue, the program's scene manifest, and the open sessions by name. Its
// TearDown closes every scene and drops parked popovers.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/Scenes/SceneCoordinator.h"
#include "framework/Contacts/Contact.h"
#include "uikit/OffscreenApp.h"
#include "uikit/WindowScene.h"

namespace apptest {

// A contact named "Name <id>" with the identifier <id> and nothing else.
class NamedContact final : public framework::Contact {
public:
    explicit NamedContact(std::string id) : id_(std::move(id)) {}
    std::string uniqueIdentifier() const override { return id_; }
    framework::PersonNameComponents nameComponents() const override {
        framework::PersonNameComponents name;
        name.givenName = "Name";
        name.familyName = id_;
        return name;
    }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override { return {}; }
    framework::PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
    std::string sortString() const override { return id_; }
    void setSortString(std::string) override {}
    std::optional<std::string> company() const override { return std::nullopt; }

private:
    std::string id_;
};

class SceneFixture : public testing::Test {
protected:
    void SetUp() override { drainer = std::make_unique<uikit::MainQueueDrainer>(); }
    void TearDown() override {
        uikit::SceneApplication::shared().closeAll();
        app::SceneCoordinator::pendingPopovers().clear();
        drain();
        drainer.reset();
    }
    void drain() {
        drainer->drain();
        QApplication::processEvents();
        drainer->drain();
    }
    static std::vector<std::shared_ptr<uikit::SceneSession>> named(const std::string& name) {
        std::vector<std::shared_ptr<uikit::SceneSession>> found;
        for (const auto& s : uikit::SceneApplication::shared().openSessions())
            if (s->configuration().name == name) found.push_back(s);
        return found;
    }

    std::unique_ptr<uikit::MainQueueDrainer> drainer;
};

}  // namespace apptest
