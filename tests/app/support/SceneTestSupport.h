#pragma once
// A fixture for offscreen tests with real window scenes: a hand-pumped main
// queue, the program's scene manifest, and the open sessions by name. Its
// TearDown closes every scene, deletes its windows, drops parked popovers
// and takes the manifest and the scenes' hooks away again: they are the
// process's, and a test that opens no scene of its own (a popover left
// parked, a walkthrough shown) must not find them.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/Scenes/SceneConfigurations.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Scenes/SceneDelegates.h"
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
        auto& application = uikit::SceneApplication::shared();
        application.closeAll();
        app::SceneCoordinator::pendingPopovers().clear();
        // Work the test left queued (an activation of a scene just closed
        // connects a new one) runs without the manifest: no scene outlives
        // the test with delegates that call back into its fixture.
        removeSceneManifest();
        drain();
        application.closeAll();
        // The closed windows go now, with what they hold (a walkthrough
        // shown over the main window among them), not at the next loop.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainer.reset();
    }
    static void removeSceneManifest() {
        auto& application = uikit::SceneApplication::shared();
        application.setConfigurationCallback(nullptr);
        for (const char* name : {app::SceneNames::kMainConfiguration, app::SceneNames::kChatConfiguration,
                                 app::SceneNames::kCallWindow, app::SceneNames::kCustomPopover,
                                 app::SceneNames::kSettingsConfiguration})
            application.registerDelegate(name, nullptr);
        app::CallSceneDelegate::hasPrimaryCall() = nullptr;
        app::CallSceneDelegate::remoteParty() = nullptr;
        app::ChatSceneDelegate::contactLookup() = nullptr;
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
