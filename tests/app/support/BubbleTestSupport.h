/*
 * Feeds bubble views from plain public fields: a test writes a field of the item, and the view
 * reads it back through the overrides. Sound goes through app::audioPlayerFactory(), which
 * FakeAudioPlayers replaces for its own lifetime, so code asking for a player gets a fake whose
 * State the test holds too. The test then ends playback by calling finish through the state's
 * player pointer, and answers a request for audio bytes by calling a completion kept in pending.
 * Nothing here takes a lock.
 */
#pragma once
// Bubble items and an audio player for the bubble screen tests: an item
// whose every answer the test sets, and a player that plays nothing and
// reports what it was asked to do.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Util/AudioPlayer.h"
#include "framework/DazErer/BubbleItem.h"

namespace apptest {

// Setting a field announces nothing by itself; a view sees the new value on its next read.
class TestBubbleItem : public framework::BubbleItem {
public:
    // Also decides equality in isEqual, so two items left at the default id count as the same
    // item, whatever their content.
    std::string id = "item";
    std::optional<Date> when;
    framework::BubbleItemAlignment side = framework::BubbleItemAlignment::left;
    std::optional<std::string> heading;
    framework::BubbleDetailContent content = framework::BubbleEmptyContent{};
    framework::ImageRef status;
    framework::ImageRef icon;
    framework::AvatarDataSourceRef avatar;
    std::vector<std::shared_ptr<framework::MessageAction>> itemActions;
    bool chatState = false;
    platform::CurrentValueSubject<int64_t> badge{0};
    // Without a value the item offers no change publisher at all; a test of live updates has to
    // set one first.
    std::optional<platform::CurrentValueSubject<std::monostate>> change;
    // Runs once right after the next read of the content: a change another
    // thread makes while a view reads the item.
    mutable std::function<void()> afterRead;

    std::string uniqueIdentifier() const override { return id; }
    std::optional<Date> date() const override { return when; }
    framework::BubbleItemAlignment alignment() const override { return side; }
    framework::ThemeColorPath color() const override {
        return [](const framework::Theme& theme) { return theme.primaryTextColor(); };
    }
    std::optional<std::string> title() const override { return heading; }
    framework::BubbleDetailContent detailContent() const override {
        // The copy is taken before the hook runs, so the caller gets the old content although the
        // item already holds the new one.
        auto read = content;
        // The hook is emptied before it is called, so it runs once, and a hook that reads the
        // content again does not call itself.
        if (auto then = std::exchange(afterRead, {})) then();
        return read;
    }
    framework::ImageRef statusImage() const override { return status; }
    framework::ThemeColorPath statusImageColor() const override {
        return [](const framework::Theme& theme) { return theme.cellItemColor(); };
    }
    framework::AvatarDataSourceRef avatarDataSource() const override { return avatar; }
    std::vector<std::shared_ptr<framework::MessageAction>> actions() const override { return itemActions; }
    bool isEqual(const framework::BubbleItem& other) const override { return other.uniqueIdentifier() == id; }
    framework::ImageRef indicatorIcon() const override { return icon; }
    platform::CurrentValueSubject<int64_t> badgeCount() const override { return badge; }
    bool showChatStateLabel() const override { return chatState; }
    std::optional<platform::CurrentValueSubject<std::monostate>> didChangePublisher() const override { return change; }
};

// Minutes count from a fixed moment, 438000 hours (24 * 365 * 50) after the clock's epoch, so
// dates do not depend on when the test runs: 5 lies five minutes after 0. Leaving minutes out
// gives an item without a date, which differs from passing 0.
inline std::shared_ptr<TestBubbleItem> bubble(std::string id, std::optional<int> minutes = std::nullopt) {
    auto item = std::make_shared<TestBubbleItem>();
    item->id = std::move(id);
    if (minutes) item->when = framework::BubbleItem::Date(std::chrono::minutes(*minutes) + std::chrono::hours(24 * 365 * 50));
    return item;
}

inline framework::BubbleDetailContent textContent(std::string text, bool preview = false,
                                                  std::optional<int64_t> lines = std::nullopt) {
    // The initializer follows the order of the struct's fields, where lines comes before preview,
    // the reverse of this function's parameters.
    framework::BubbleTextDetailContent content{
        std::move(text), [] { return framework::Font::preferred(framework::TextStyle::body); },
        [] { return framework::Color::rgb(0, 0, 0); }, lines, preview};
    return content;
}

// Records the calls; plays when told, finishes when the test says so.
class FakeAudioPlayer : public app::AudioPlayer {
public:
    // Shared by the test and the player, so the counts and the destroyed flag can still be read
    // once the player is gone.
    struct State {
        std::vector<std::uint8_t> data;
        bool playing = false;
        double current = 0;
        double length = 0;
        int plays = 0;
        bool destroyed = false;
        // Not owning: set by the player's constructor and null again after its destructor, so
        // check it before calling finish late in a test.
        FakeAudioPlayer* player = nullptr;
    };
    explicit FakeAudioPlayer(std::shared_ptr<State> state) : state_(std::move(state)) { state_->player = this; }
    ~FakeAudioPlayer() override {
        state_->destroyed = true;
        state_->player = nullptr;
    }
    bool prepareToPlay() override { return true; }
    bool play() override {
        state_->playing = true;
        // Counts each call, also one made while already playing; the position does not advance
        // unless the test sets current.
        ++state_->plays;
        return true;
    }
    // Keeps the position and reports no finish, unlike finish below.
    void stop() override { state_->playing = false; }
    bool isPlaying() const override { return state_->playing; }
    double currentTime() const override { return state_->current; }
    void setCurrentTime(double seconds) override { state_->current = seconds; }
    double duration() const override { return state_->length; }
    // The recording played to its end (or broke off).
    void finish(bool successfully) {
        // The state is reset before the report, so a listener already sees a stopped player at
        // position 0.
        state_->playing = false;
        state_->current = 0;
        reportFinished(successfully);
    }

private:
    std::shared_ptr<State> state_;
};

// Installs a factory of fake players; `made` lists the state of each.
struct FakeAudioPlayers {
    // In order of creation; data refused as unreadable leaves no entry.
    std::vector<std::shared_ptr<FakeAudioPlayer::State>> made;
    // Copied into each state when its player is made, so set it before the program asks for the
    // player; later changes reach only later players.
    double length = 0;
    // Initialized before the constructor's body installs the fake, so this holds the factory to
    // put back.
    app::AudioPlayerFactory previous = app::audioPlayerFactory();
    FakeAudioPlayers() {
        // The factory keeps a pointer to this object, which must therefore stay at its address
        // while installed. Nested instances have to end in reverse order, or an outdated factory
        // is restored.
        app::audioPlayerFactory() = [this](std::vector<std::uint8_t> data) -> app::AudioPlayerResult {
            // Lets a test choose the failure by its bytes: empty data or a first byte of 0xFF
            // gives an error, anything else a player. The empty check has to come first, as
            // data[0] needs an element.
            if (data.empty() || data[0] == 0xFF) return platform::Error{0, "unreadable"};
            auto state = std::make_shared<FakeAudioPlayer::State>();
            state->data = std::move(data);
            state->length = length;
            made.push_back(state);
            return std::unique_ptr<app::AudioPlayer>(std::make_unique<FakeAudioPlayer>(state));
        };
    }
    ~FakeAudioPlayers() { app::audioPlayerFactory() = previous; }
};

// Audio content whose bytes the test hands over when it likes.
class TestAudioContent : public framework::AudioContent {
public:
    double length = 0;
    int reads = 0;
    // Completions in the order of the requests. Calling one does not remove it, so a test that
    // answers several keeps track itself.
    std::vector<AudioCompletion> pending;
    double duration() const override { return length; }
    std::string summaryText() const override { return "audio"; }
    void loadAudioData(AudioCompletion completion) override { pending.push_back(std::move(completion)); }
    framework::Color titleColor() const override { return framework::Color::rgb(0, 0, 0); }
    void markAsRead() override { ++reads; }
};

}  // namespace apptest
