// The conversation screen offscreen over recording services: the input bar
// (controls, trimmed draft, Return and Shift+Return, the placeholder, the
// send button following the chat state, its heights), sending, the stored
// draft, the lock and the encryption command, read marks and receipts, and
// loading older messages page by page (and the pages read from a real store).

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <set>

#include <QApplication>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QThread>

#include "LogCapture.h"
#include "SceneTestSupport.h"
#include "TimelineConversations.h"
#include "DazErerKit/UUID.h"
#include "DazErerKit/UserConversationModel.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Models/CallItem.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/Shell/MainMenu.h"
#include "app/Service/RepositoryTimelineChatLink.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCollectionViewCell.h"
#include "app/Views/TextInputAccessoryView.h"
#include "app/Views/LinkLabelWrapper.h"
#include "platform/AppLifecycle.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

using namespace std::chrono_literals;
using app::TextInputAccessoryView;
using Action = TextInputAccessoryView::UserAction;
using Message = std::shared_ptr<framework::VelistoMessageModel>;
using dazererkit::MessageStateModel;

class RecordingBar : public app::TextInputAccessoryViewDelegate {
public:
    std::vector<std::string> sent;
    int calls = 0;
    int grew = 0;
    void send(const std::string& text) override { sent.push_back(text); }
    void startCall() override { ++calls; }
    void inputDidGrowBeyondOneLine() override { ++grew; }
};

// A store whose chat area is ok.
std::unique_ptr<app::AppErrorStateStore> okChatStore() {
    app::AppErrorStateStore::Options options;
    options.trackEvent = [](const std::string&) {};
    auto store = std::make_unique<app::AppErrorStateStore>(options);
    store->set(app::AppErrorState::ok, app::AppErrorStateStore::Key::xmpp);
    return store;
}

class ConversationFixture : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("conversation");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    void SetUp() override {
        SceneFixture::SetUp();
        store = okChatStore();
        saved = app::ConversationServices::current();
        auto& services = app::ConversationServices::current();
        services = {};
        services.sendMessage = [this](const std::string& text, const std::string& to, bool secure) {
            sends.push_back({text, to, secure});
        };
        services.storeConversation = [this](framework::UserConversationModel& conversation) -> std::optional<std::string> {
            // The draft comes from the input bar, a widget of the main thread.
            EXPECT_TRUE(QThread::currentThread() == qApp->thread()) << "stored off the main thread";
            stored.push_back(conversation.draft() ? conversation.draft()->messageDraft : std::nullopt);
            return std::nullopt;
        };
        services.scheduleReadReceipt = [this](const Message& message) { receipts.push_back(message->content().value_or("")); };
        services.checkEncryption = [this](const std::string&, std::function<void(bool)> completion) {
            checks.push_back(std::move(completion));
        };
        services.dial = [this](const std::string& number, QWidget*) { dialled.push_back(number); };
        // As the program's: the call is read at once and the server told;
        // its answer comes on the main queue, a refusal unreads the call.
        services.markCallRead = [this](const app::CallItem::Ptr& call, std::function<void()> done) {
            callsRead.push_back(call->id);
            call->setRead(true);
            platform::MainQueue::async([this, call, done = std::move(done)] {
                if (refuseCallMarks) call->setRead(false);
                done();
            });
        };
        services.chatEncryptionDisabled = [this] { return encryptionDisabled; };
        services.chatAttachmentsEnabled = [] { return true; };
    }
    void TearDown() override {
        screen.reset();
        SceneFixture::TearDown();
        app::ConversationServices::current() = saved;
    }

    static Message message(const std::string& text, bool outgoing, int minute,
                           std::optional<MessageStateModel> state = MessageStateModel::delivered) {
        auto made = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
        made->setOutgoing(outgoing);
        made->setState(state);
        made->setContent(text);
        made->setCreationDate(dazererkit::ChatDate(std::chrono::hours(24 * 365 * 51) + std::chrono::minutes(minute)));
        return made;
    }
    // Alice's timeline: her conversation (when `chat`) with `messages`, and `calls`.
    app::FilterablePersonalTimeline::Ptr timeline(bool chat, std::optional<std::string> number,
                                                  std::vector<Message> messages = {},
                                                  std::vector<app::CallItem::Ptr> calls = {},
                                                  std::vector<app::QVVoiceMail::Ptr> voicemails = {}) {
        auto personal = std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::ChatPartner>("alice@localhost", number));
        for (const auto& call : calls) personal->add(call);
        for (const auto& voicemail : voicemails) personal->add(voicemail);
        if (chat) {
            conversation = std::make_shared<framework::UserConversationModel>("alice@localhost");
            for (auto& m : messages) m->setConversation(conversation);
            dazererkit::setMessages(*conversation, std::move(messages));
            personal->setStoredConversation(conversation);
        }
        personal->endUpdates();
        auto filterable = std::make_shared<app::FilterablePersonalTimeline>(personal);
        drain();  // its bubbles are published, as they are long before a user opens it
        return filterable;
    }
    app::PersonalTimelineViewController& open(app::FilterablePersonalTimeline::Ptr filterable, QSize size = {400, 300}) {
        // As the program does: the screen loads when first shown.
        screen = std::make_unique<app::PersonalTimelineViewController>(std::move(filterable));
        screen->resize(size);
        screen->show();
        screen->chatInputAccessoryView()->setErrorStateStore(store.get());
        drain();
        drain();
        return *screen;
    }
    // Lets the screen's queued updates and layouts run for a while.
    void settle() {
        for (int step = 0; step < 40; ++step) {
            QTest::qWait(10);
            drain();
        }
    }
    // Alice's conversation of `messages` (nothing more stored) opened and settled.
    app::PersonalTimelineViewController& openSettled(const std::vector<Message>& messages) {
        app::ConversationServices::current().readNewestMessages = [](const app::ReloadRequest&) {
            return platform::Result<std::optional<app::MessagePage>>(std::optional<app::MessagePage>{});
        };
        auto& opened = open(timeline(true, std::nullopt, messages));
        settle();
        return opened;
    }
    void type(const QString& text) {
        QTest::keyClicks(screen->chatInputAccessoryView()->textView(), text);
    }
    void pressReturn(Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(screen->chatInputAccessoryView()->textView(), Qt::Key_Return, modifiers);
    }
    static bool shown(QWidget* widget) { return widget->isVisibleTo(widget->parentWidget()); }
    // The user scrolls up until the screen shows `count` bubbles (at the
    // top: down a little and up again).
    void scrollUpUntil(std::size_t count) {
        auto* list = screen->collectionView();
        for (int step = 0; step < 400 && screen->bubbleItems().size() < count; ++step) {
            const double offset = list->contentOffset();
            list->setContentOffset(offset <= 0 ? 400 : std::max(0.0, offset - 120));
            drain();
            QTest::qWait(2);
            drain();
        }
    }
    // Waits for a running load of older messages to end.
    void waitForLoadToEnd() {
        for (int step = 0; step < 500 && screen->isUpdatingList(); ++step) {
            QTest::qWait(2);
            drain();
        }
        ASSERT_FALSE(screen->isUpdatingList());
    }

    struct Send {
        std::string text, to;
        bool secure;
    };
    std::unique_ptr<app::AppErrorStateStore> store;
    app::ConversationServices saved;
    std::vector<Send> sends;
    std::vector<std::optional<std::string>> stored;
    std::vector<std::string> receipts;
    std::vector<std::function<void(bool)>> checks;
    std::vector<std::string> dialled;
    std::vector<std::string> callsRead;
    bool refuseCallMarks = false;
    bool encryptionDisabled = false;
    app::TimelineConversationRef conversation;
    std::unique_ptr<app::PersonalTimelineViewController> screen;
};

// --- the input bar ------------------------------------------------------------------------

class InputBar : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void SetUp() override {
        SceneFixture::SetUp();
        store = okChatStore();
        bar = std::make_unique<TextInputAccessoryView>();
        bar->setErrorStateStore(store.get());
        bar->setDelegate(&owner);
        bar->setTextPlaceHolder("alice@localhost");
        bar->setUserActions({Action::message});
        bar->resize(400, bar->sizeHint().height());
        bar->show();
        drain();
    }
    // Typed key by key; text beyond ASCII is inserted as a paste would.
    void type(const QString& text) {
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() < 128 && c != u'\n';  // a typed line feed would send
        if (ascii) QTest::keyClicks(bar->textView(), text);
        else bar->textView()->insertPlainText(text);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(bar->textView(), key, modifiers); }
    std::unique_ptr<app::AppErrorStateStore> store;
    RecordingBar owner;
    std::unique_ptr<TextInputAccessoryView> bar;
};

TEST_F(InputBar, TrimmedTextDecidesSendButtonDraftAndWhatReturnSends) {
    struct Row {
        QString typed;
        bool sendShown;
        std::optional<std::string> draft;
        std::vector<std::string> sent;
    };
    const Row rows[] = {
        {QStringLiteral("   "), false, std::nullopt, {}},
        {QStringLiteral(" \n \n\n  "), false, std::nullopt, {}},
        {QStringLiteral("  hi there  "), true, "hi there", {"hi there"}},
        // The placeholder is no text of the field: the partner's address is a message like any other.
        {QStringLiteral("alice@localhost"), true, "alice@localhost", {"alice@localhost"}},
        {QStringLiteral("\u202Eevil\u200B"), true, "\u202Eevil\u200B", {"\u202Eevil\u200B"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        owner.sent.clear();
        type(row.typed);
        EXPECT_EQ(bar->sendMessageItem()->isVisibleTo(bar.get()), row.sendShown);
        EXPECT_EQ(bar->draftText(), row.draft);
        key(Qt::Key_Return);
        EXPECT_EQ(owner.sent, row.sent);
        EXPECT_TRUE(bar->textView()->toPlainText().isEmpty()) << "Return always empties the field";
        EXPECT_FALSE(bar->sendMessageItem()->isVisibleTo(bar.get()));
        EXPECT_EQ(bar->draftText(), std::nullopt);
    }
    EXPECT_EQ(bar->textView()->placeholderText(), QStringLiteral("alice@localhost"));
}

TEST_F(InputBar, APlaceholderChangeLeavesTheTypedTextAlone) {
    // Even a text equal to the new placeholder stays the user's.
    type(QStringLiteral("bob@localhost"));
    bar->setTextPlaceHolder("bob@localhost");
    EXPECT_EQ(bar->textView()->toPlainText(), QStringLiteral("bob@localhost"));
    EXPECT_EQ(bar->textView()->placeholderText(), QStringLiteral("bob@localhost"));
    EXPECT_EQ(bar->draftText(), "bob@localhost");
    EXPECT_TRUE(bar->sendMessageItem()->isVisibleTo(bar.get()));
    bar->setTextPlaceHolder(std::nullopt);
    EXPECT_EQ(bar->textView()->toPlainText(), QStringLiteral("bob@localhost"));
    key(Qt::Key_Return);
    EXPECT_EQ(owner.sent, std::vector<std::string>{"bob@localhost"});
    EXPECT_TRUE(bar->textView()->placeholderText().isEmpty());
}

TEST_F(InputBar, ShiftReturnBreaksTheLineAtTheCursorAndTheSendButtonSendsTheLines) {
    type(QStringLiteral("ab"));
    key(Qt::Key_Left);
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->textView()->toPlainText(), QStringLiteral("a\nb"));
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_GE(owner.grew, 1) << "two lines: the owner scrolls to the newest";
    QTest::mouseClick(bar->sendMessageItem(), Qt::LeftButton);
    EXPECT_EQ(owner.sent, std::vector<std::string>{"a\nb"});
}

TEST_F(InputBar, ControlsFollowTheOfferedActionsAndADraftGoesIntoTheField) {
    struct Row {
        std::vector<Action> actions;
        std::optional<std::string> draft;
        bool field, call, attachment;
        QString text;
    };
    const Row rows[] = {
        {{Action::message}, std::nullopt, true, false, false, QString()},
        {{Action::phone}, "kept", false, true, false, QString()},
        {{Action::phone, Action::attachment, Action::message}, "  ", true, true, true, QString()},
        {{Action::message, Action::attachment, Action::phone}, "draft ", true, true, true, QStringLiteral("draft ")},
    };
    for (const auto& row : rows) {
        bar->textView()->clear();
        bar->setDraftText(row.draft);
        bar->setUserActions(row.actions);
        EXPECT_EQ(bar->textView()->isVisibleTo(bar.get()), row.field);
        EXPECT_EQ(bar->callItem()->isVisibleTo(bar.get()), row.call);
        EXPECT_EQ(bar->attachmentItem()->isVisibleTo(bar.get()), row.attachment);
        EXPECT_EQ(bar->sendVoicemailItem()->isVisibleTo(bar.get()), row.attachment);
        if (row.field) {
            EXPECT_EQ(bar->textView()->toPlainText(), row.text);
        }
    }
    EXPECT_EQ(bar->draftText(), "draft") << "the draft goes back trimmed";
    const auto order = [&] {
        std::vector<QString> names;
        for (auto* w : {static_cast<QWidget*>(bar->attachmentItem()), static_cast<QWidget*>(bar->textView()),
                        static_cast<QWidget*>(bar->sendMessageItem()), static_cast<QWidget*>(bar->sendVoicemailItem()),
                        static_cast<QWidget*>(bar->callItem())})
            names.push_back(w->objectName());
        std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
            return bar->findChild<QWidget*>(a)->x() < bar->findChild<QWidget*>(b)->x();
        });
        return names;
    };
    drain();
    EXPECT_EQ(order(), (std::vector<QString>{"attachmentItem", "textView", "sendMessageItem", "sendVoicemailItem", "callItem"}));
    QTest::mouseClick(bar->callItem(), Qt::LeftButton);
    EXPECT_EQ(owner.calls, 1);
}

TEST_F(InputBar, SendButtonIsEnabledOnlyWhileChatIsOkButReturnStillSends) {
    type(QStringLiteral("x"));
    for (auto state : {app::AppErrorState::inProgress, app::AppErrorState::error, app::AppErrorState::ok}) {
        store->set(state, app::AppErrorStateStore::Key::xmpp);
        store->notifyBasedOn(store->currentGlobalState());
        drain();
        type(QStringLiteral("x"));  // the chat's own state is read again with every change of the text
        EXPECT_TRUE(bar->sendMessageItem()->isVisibleTo(bar.get()));
        EXPECT_EQ(bar->sendMessageItem()->isEnabled(), state == app::AppErrorState::ok);
    }
    store->set(app::AppErrorState::inProgress, app::AppErrorStateStore::Key::xmpp);
    store->notifyBasedOn(store->currentGlobalState());
    drain();
    key(Qt::Key_Return);
    EXPECT_EQ(owner.sent, std::vector<std::string>{"xxxx"});
}

TEST_F(InputBar, HeightGrowsWithTheTextFrom40To110AndOnlyThenScrolls) {
    EXPECT_EQ(bar->sizeHint().height(), 40);
    EXPECT_EQ(bar->callItem()->size(), QSize(30, 30));
    auto* field = bar->textView();
    int last = 40;
    for (int line = 0; line < 12; ++line) {
        type(QStringLiteral("line"));
        if (line > 0) key(Qt::Key_Return, Qt::ShiftModifier);
        // As the screen does: the bar takes the height it asks for.
        bar->resize(bar->width(), bar->sizeHint().height());
        drain();
        const int height = bar->sizeHint().height();
        SCOPED_TRACE(line + 1);
        EXPECT_GE(height, last);
        EXPECT_LE(height, 110);
        if (height < 110) {
            EXPECT_FALSE(field->verticalScrollBar()->isVisible()) << "the field still shows all its lines";
            EXPECT_EQ(field->verticalScrollBar()->maximum(), 0);
        }
        if (line == 1) {
            EXPECT_GT(height, 40) << "two lines grow the bar";
        }
        last = height;
    }
    EXPECT_EQ(last, 110);
    EXPECT_TRUE(field->verticalScrollBar()->isVisible()) << "beyond that the text scrolls";
    bar->textView()->clear();
    EXPECT_EQ(bar->sizeHint().height(), 40);
}

// --- the screen -----------------------------------------------------------------------

TEST_F(ConversationFixture, SendingClearsTheDraftAndLeavingStoresTheTypedText) {
    auto& s = open(timeline(true, "201", {message("Hi Bob", false, 1)}));
    auto* bar = s.chatInputAccessoryView();
    EXPECT_TRUE(bar->isVisible() && bar->textView()->isVisible() && bar->callItem()->isVisible());
    EXPECT_EQ(bar->textView()->placeholderText(), QStringLiteral("alice@localhost"));
    EXPECT_EQ(bar->userActions(), (std::vector<Action>{Action::message, Action::phone}));

    // An empty send does nothing: nothing sent, nothing stored.
    pressReturn();
    EXPECT_TRUE(sends.empty());
    EXPECT_TRUE(stored.empty());

    type(QStringLiteral("  hello "));
    pressReturn();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].text, "hello");
    EXPECT_EQ(sends[0].to, "alice@localhost");
    EXPECT_FALSE(sends[0].secure);
    EXPECT_EQ(stored, std::vector<std::optional<std::string>>{std::nullopt}) << "the stored draft is cleared";

    type(QStringLiteral("abc"));
    s.hide();
    drain();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1], "abc");
    ASSERT_TRUE(conversation->draft());
    EXPECT_LE(std::chrono::abs(conversation->draft()->timestamp - dazererkit::ChatDate::clock::now()), 5s);

    // Coming back shows it; the program going to the background stores it again.
    s.updateUITiedToEncryption();
    s.show();
    drain();
    EXPECT_EQ(bar->textView()->toPlainText(), QStringLiteral("abc"));
    platform::NotificationCenter::defaultCenter().post(platform::AppLifecycle::kDidEnterBackground, {});
    drain();
    EXPECT_EQ(stored.back(), "abc");
    // Typing goes on after the draft. The system may post the event from
    // any thread: the field is still read (and the draft stored) on the
    // main thread.
    type(QStringLiteral("d"));
    std::thread([] { platform::NotificationCenter::defaultCenter().post(platform::AppLifecycle::kDidEnterBackground, {}); })
        .join();
    drain();
    EXPECT_EQ(stored.back(), "abcd");
    bar->textView()->clear();
    s.hide();
    drain();
    EXPECT_EQ(stored.back(), std::nullopt) << "an empty field stores no draft";
    EXPECT_FALSE(conversation->draft());
}

TEST_F(ConversationFixture, AStoredDraftIsShownOnceAndARedrawKeepsWhatWasTypedSince) {
    auto filterable = timeline(true, "201");
    conversation->setDraft(framework::TextMessageDraft{"stored", dazererkit::ChatDate::clock::now()});
    auto& s = open(filterable);
    auto* field = s.chatInputAccessoryView()->textView();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("stored"));
    type(QStringLiteral(" and more "));
    // Each redraw of the encryption state (Alt+E, the engine, a presence
    // change of the partner) leaves the field as the user left it.
    for (int redraw = 0; redraw < 2; ++redraw) {
        s.updateUITiedToEncryption();
        drain();
        EXPECT_EQ(field->toPlainText(), QStringLiteral("stored and more ")) << redraw;
    }
    field->clear();
    s.updateUITiedToEncryption();
    drain();
    EXPECT_EQ(field->toPlainText(), QString()) << "a cleared field does not get the old draft back";
}

TEST_F(ConversationFixture, LockAndControlsFollowTheEncryptionAndTheEditionSwitch) {
    auto& s = open(timeline(true, std::nullopt));
    ASSERT_NE(s.lockIndicator(), nullptr);
    EXPECT_FALSE(s.lockIndicator()->property("encrypted").toBool());
    EXPECT_EQ(s.chatInputAccessoryView()->userActions(), std::vector<Action>{Action::message}) << "no number, no call";
    EXPECT_EQ(s.commandState("toggleChatEncryption"), false);

    // The engine finds the partner's devices: the lock closes without reopening.
    ASSERT_FALSE(checks.empty());
    checks.front()(true);
    drain();
    drainer->advance(250ms);
    drain();
    EXPECT_TRUE(conversation->shouldUseOmemo());
    ASSERT_NE(s.lockIndicator(), nullptr);
    EXPECT_TRUE(s.lockIndicator()->property("encrypted").toBool());
    EXPECT_EQ(s.chatInputAccessoryView()->userActions(), (std::vector<Action>{Action::message, Action::attachment}));
    EXPECT_EQ(s.commandState("toggleChatEncryption"), true);
    type(QStringLiteral("secret"));
    pressReturn();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_TRUE(sends[0].secure);

    // The command flips the wish; the screen follows the published change.
    ASSERT_TRUE(s.canPerformAction("toggleChatEncryption"));
    s.performAction("toggleChatEncryption");
    drainer->advance(250ms);
    drain();
    EXPECT_FALSE(conversation->shouldUseOmemo());
    EXPECT_FALSE(s.lockIndicator()->property("encrypted").toBool());
    EXPECT_EQ(s.commandState("toggleChatEncryption"), false);
    EXPECT_FALSE(s.canPerformAction("delete"));

    // An edition without chat encryption: plain messages, no lock.
    s.performAction("toggleChatEncryption");
    drainer->advance(250ms);
    drain();
    ASSERT_TRUE(conversation->shouldUseOmemo());
    encryptionDisabled = true;
    s.updateUITiedToEncryption();
    EXPECT_EQ(s.lockIndicator(), nullptr);
    type(QStringLiteral("plain"));
    pressReturn();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_FALSE(sends[1].secure);
}

// The conversation is mirrored from the store on every message of a burst,
// each time publishing its encryption decision again: the screen redraws
// its lock and controls once for the burst, with the state it ends in.
TEST_F(ConversationFixture, ABurstOfRepublishedEncryptionDecisionsRedrawsTheLockOnce) {
    auto& s = open(timeline(true, std::nullopt));
    drain();
    drainer->advance(250ms);
    drain();
    auto capture = std::make_shared<apptest::LogCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    for (int i = 0; i < 50; ++i) conversation->setEncryptionSetting(conversation->encryptionSetting());
    s.performAction("toggleChatEncryption");
    drainer->advance(250ms);
    drain();
    qvlogging::LoggerProvider::shared()->remove(capture);
    EXPECT_EQ(capture->count("shouldUseOmemo : "), 1);
    ASSERT_NE(s.lockIndicator(), nullptr);
    EXPECT_EQ(s.lockIndicator()->property("encrypted").toBool(), conversation->shouldUseOmemo());
}

// A caller shown under a placeholder (no chat address of their own) turns
// out to be a known contact while their conversation is open: the screen
// goes on with the same timeline, now under the contact's name and with the
// contact's chat conversation, and still lists the call.
TEST_F(ConversationFixture, AnOpenConversationWhoseCallerBecomesAKnownContactShowsTheContactAndTheirChat) {
    struct Chats : app::PersonalTimelineServices {
        app::TimelineConversationRef ben = std::make_shared<framework::UserConversationModel>("ben@localhost");
        app::TimelineConversationRef conversation(const std::string& user) override {
            return user == "ben@localhost" ? ben : nullptr;
        }
    };
    auto chats = std::make_shared<Chats>();
    const auto call = std::make_shared<app::CallItem>("c1", app::CallItem::Status::missed, "Ben", 0, "202",
                                                      app::CallItem::Clock::time_point(std::chrono::hours(1000)),
                                                      std::nullopt, std::nullopt, false, false, false);
    auto personal =
        std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::ChatPartner>("caller 202", "202"), chats);
    personal->add(call);
    personal->endUpdates();
    drain();
    auto& s = open(std::make_shared<app::FilterablePersonalTimeline>(personal));
    const auto nameShown = [&s] {
        auto* title = s.navigationItem().titleView.data();
        auto* name = title ? title->findChild<QToolButton*>(QStringLiteral("nameButton")) : nullptr;
        return name ? name->text().toStdString() : std::string();
    };
    ASSERT_EQ(s.conversation(), nullptr);
    ASSERT_EQ(nameShown().rfind("caller 202", 0), 0u);
    auto& rows = *s.collectionView();
    rows.layoutIfNeeded();
    const double drawnHeight = rows.rectForItem(0).height();
    const auto cellText = [&rows] {
        std::string text;
        if (auto* cell = rows.cellForItem(0))
            for (const auto* label : cell->findChildren<app::LinkLabelWrapper*>()) text += label->text().toStdString() + "\n";
        return text;
    };

    // The refile resolves the kept call to the contact, whose label for the
    // number joins the call's text: the row shows it, at its new height.
    const std::string desk = "Reception desk of the east wing, second floor, beside the lifts and the stairs, "
                             "open on weekdays from eight until six";
    const auto ben = std::make_shared<apptest::ChatPartner>("ben@localhost", "202", framework::VelistoHandleLabel::unknown(desk));
    call->calculatedContactStore().setContact(ben);
    call->makeContact();
    personal->changeContact(ben);
    settle();
    rows.layoutIfNeeded();
    EXPECT_EQ(s.conversation(), chats->ben) << "the contact's conversation, looked up again";
    EXPECT_EQ(nameShown().rfind("ben@localhost", 0), 0u) << nameShown();
    EXPECT_EQ(s.navigationItem().title.toStdString(), "ben@localhost");
    EXPECT_EQ(s.chatInputAccessoryView()->textPlaceHolder(), std::optional<std::string>("ben@localhost"));
    ASSERT_EQ(s.bubbleItems().size(), 1u) << "the call stays";
    EXPECT_EQ(s.bubbleItems()[0], call);
    EXPECT_NE(cellText().find(desk.substr(0, 14)), std::string::npos) << cellText();
    EXPECT_GT(rows.rectForItem(0).height(), drawnHeight) << "the row keeps the height of the text drawn before";
}

TEST_F(ConversationFixture, WithoutConversationOnlyTheCallButtonAndNoEncryptionCommand) {
    const auto call = std::make_shared<app::CallItem>("c1", app::CallItem::Status::missed, "Alice", 0, "201",
                                                      app::CallItem::Clock::time_point(std::chrono::hours(1000)),
                                                      std::nullopt, std::nullopt, false, false, false);
    auto voicemail = std::make_shared<app::QVVoiceMail>();
    voicemail->id = 8;
    voicemail->time = app::QVVoiceMail::Clock::time_point(std::chrono::hours(1100));
    auto& s = open(timeline(false, std::nullopt, {}, {call}, {voicemail}));
    EXPECT_EQ(s.lockIndicator(), nullptr);
    EXPECT_EQ(s.chatInputAccessoryView()->userActions(), std::vector<Action>{Action::phone}) << "the call's number";
    auto* bar = s.chatInputAccessoryView();
    EXPECT_TRUE(shown(bar->callItem()));
    for (QWidget* hidden : std::initializer_list<QWidget*>{bar->textView(), bar->sendMessageItem(), bar->attachmentItem(),
                                                           bar->sendVoicemailItem()})
        EXPECT_FALSE(shown(hidden)) << hidden->objectName().toStdString();
    ASSERT_EQ(s.bubbleItems().size(), 2u) << "the call and the voicemail";
    EXPECT_TRUE(std::dynamic_pointer_cast<app::CallItem>(s.bubbleItems()[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<app::QVVoiceMail>(s.bubbleItems()[1]));
    EXPECT_EQ(s.collectionView()->numberOfItems(), 2);
    EXPECT_FALSE(s.canPerformAction("toggleChatEncryption"));
    EXPECT_FALSE(s.canPerformAction("delete"));
    EXPECT_TRUE(s.canPerformAction("showContactDetail"));
    QTest::mouseClick(s.chatInputAccessoryView()->callItem(), Qt::LeftButton);
    EXPECT_EQ(dialled, std::vector<std::string>{"201"});
    s.send(std::optional<std::string>("x"));
    s.hide();
    drain();
    EXPECT_TRUE(sends.empty());
    EXPECT_TRUE(stored.empty());
}

TEST_F(ConversationFixture, OpeningMarksCallsAndMessagesReadButNotVoicemailsAndSendsReceiptsOnce) {
    const auto missed = std::make_shared<app::CallItem>("c1", app::CallItem::Status::missed, "Alice", 0, "201",
                                                        app::CallItem::Clock::time_point(std::chrono::hours(1000)),
                                                        std::nullopt, std::nullopt, false, false, false);
    auto voicemail = std::make_shared<app::QVVoiceMail>();
    voicemail->id = 7;
    voicemail->time = app::QVVoiceMail::Clock::time_point(std::chrono::hours(900));
    auto unread = message("unread", false, 2);
    auto mine = message("mine", true, 3);
    auto& s = open(timeline(true, "201", {message("seen", false, 1, MessageStateModel::read), unread, mine}, {missed},
                            {voicemail}));
    EXPECT_EQ(callsRead, std::vector<std::string>{"c1"});
    EXPECT_EQ(receipts, std::vector<std::string>{"unread"});
    EXPECT_EQ(unread->state(), MessageStateModel::read);
    EXPECT_EQ(mine->state(), MessageStateModel::delivered);
    EXPECT_TRUE(voicemail->unread()) << "voicemails stay unread";
    using Badge = app::PersonalTimeline::BadgeInfo;
    EXPECT_EQ(s.timeline()->personalTimeline()->badgeCount(), (Badge{.total = 1, .calls = 0, .messages = 0, .voiceMails = 1}))
        << "only the voicemail still counts";

    // Showing and hiding several times: one observation of each notification.
    for (int i = 0; i < 5; ++i) {
        s.hide();
        drain();
        s.show();
        drain();
    }
    const auto before = stored.size();
    platform::NotificationCenter::defaultCenter().post(platform::AppLifecycle::kDidEnterBackground, {});
    drain();
    EXPECT_EQ(stored.size(), before + 1);
    EXPECT_EQ(receipts.size(), 1u);
}

// The history's missed-only filter reaches every timeline, this one too; the
// conversation still shows what it reads. Opened from a message's
// notification, it marks the message read, and under that filter the message
// left the screen at once: a conversation with nothing else missed was empty.
TEST_F(ConversationFixture, UnderTheMissedFilterAMessageStaysShownOnceOpeningReadsIt) {
    using app::PersonalTimelineFilterByState, app::PersonalTimelineFilterByType;
    for (const auto type : {PersonalTimelineFilterByType::all, PersonalTimelineFilterByType::messages}) {
        auto unread = message("see you", false, 2);
        auto filterable = timeline(true, std::nullopt, {message("seen", false, 1, MessageStateModel::read), unread});
        filterable->setCurrentFilter({PersonalTimelineFilterByState::verpasst, type});
        drain();
        auto& s = open(filterable);
        for (int step = 0; step < 10; ++step) {
            QTest::qWait(5);
            drain();
        }
        ASSERT_EQ(unread->state(), MessageStateModel::read);
        std::vector<std::string> shown;
        for (const auto& item : s.bubbleItems())
            if (const auto* bubble = dynamic_cast<const app::ChatMessageBubble*>(item.get()))
                shown.push_back(bubble->message()->content().value_or(""));
        EXPECT_EQ(shown, (std::vector<std::string>{"seen", "see you"})) << "type " << static_cast<int>(type);
        screen.reset();
        drain();
    }
}

// The badge is counted once the calls' read marks have the server's answer:
// a mark the server refused leaves the missed call counted.
TEST_F(ConversationFixture, OpeningCountsTheBadgeAfterTheCallMarksHaveTheirAnswer) {
    using Badge = app::PersonalTimeline::BadgeInfo;
    for (const bool refused : {false, true}) {
        refuseCallMarks = refused;
        callsRead.clear();
        const auto missed = std::make_shared<app::CallItem>(
            "c2", app::CallItem::Status::missed, "Alice", 0, "201",
            app::CallItem::Clock::time_point(std::chrono::hours(1000)), std::nullopt, std::nullopt, false, false, false);
        auto& s = open(timeline(true, "201", {message("unread", false, 2)}, {missed}));
        drain();
        EXPECT_EQ(callsRead, std::vector<std::string>{"c2"});
        EXPECT_EQ(missed->read(), !refused);
        const Badge expected = refused ? Badge{.total = 1, .calls = 1, .messages = 0, .voiceMails = 0} : Badge{};
        EXPECT_EQ(s.timeline()->personalTimeline()->badgeCount(), expected) << (refused ? "refused" : "accepted");
        screen.reset();
        drain();
    }
}

TEST_F(ConversationFixture, OlderMessagesLoadOnePageAtATimeKeepingTheRequestingBubbleOnTop) {
    // 250 stored messages; the screen starts with the newest 100.
    // The store is read on another thread, and a read may still run when the
    // test body ends: what it touches is shared, not the body's locals.
    struct Store {
        std::vector<Message> all;
        std::vector<int> loads;
    };
    const auto store = std::make_shared<Store>();
    auto& all = store->all;
    auto& loads = store->loads;
    for (int i = 0; i < 250; ++i) all.push_back(message("m" + std::to_string(i), i % 2 == 0, i, MessageStateModel::read));
    app::ConversationServices::current().loadPreviousMessages =
        [store](const std::string& user, std::optional<std::int32_t> last, int count)
        -> platform::Result<app::ConversationServices::Page> {
        auto& all = store->all;
        auto& loads = store->loads;
        EXPECT_EQ(user, "alice@localhost");
        EXPECT_FALSE(QThread::currentThread() == qApp->thread()) << "the store is read off the main thread";
        const int end = last.value_or(251) - 1;  // store indexes 1..250
        const int begin = std::max(0, end - count);
        loads.push_back(end - begin);
        app::ConversationServices::Page page;
        for (int i = begin; i < end; ++i) {
            auto copy = message("m" + std::to_string(i), i % 2 == 0, i, MessageStateModel::read);
            copy->setEventIdentifier(all[static_cast<std::size_t>(i)]->eventIdentifier());
            page.messages.push_back(copy);
        }
        if (begin < end) page.lastMessageIndex = begin + 1;
        return page;
    };
    auto& s = open(timeline(true, std::nullopt, std::vector<Message>(all.end() - 100, all.end())));
    conversation->setLastLoadedMsgIndex(151);
    ASSERT_EQ(s.bubbleItems().size(), 100u);
    QTest::qWait(50);
    drain();
    ASSERT_TRUE(s.firstLaunch());
    auto* list = s.collectionView();
    EXPECT_NEAR(list->contentOffset(), list->verticalScrollBar()->maximum(), 1) << "opened at the newest";
    EXPECT_TRUE(loads.empty());

    const auto secondRow = s.bubbleItems()[1];
    auto capture = std::make_shared<apptest::LogCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    scrollUpUntil(200);
    qvlogging::LoggerProvider::shared()->remove(capture);
    ASSERT_EQ(s.bubbleItems().size(), 200u);
    EXPECT_EQ(loads, std::vector<int>{100}) << "exactly one page";
    // The load's trace: the page's and the conversation's identifiers (at
    // verbose level), then the bubble the list scrolls back to.
    const auto lineStarting = [&capture](qvlogging::LogLevel level, const std::string& start) {
        int n = 0;
        for (const auto& [at, text] : capture->lines()) n += at == level && text.rfind(start, 0) == 0;
        return n;
    };
    EXPECT_EQ(lineStarting(qvlogging::LogLevel::verbose, "Update with new messsages: [" + all[50]->eventIdentifier().uuidString()), 1);
    EXPECT_EQ(lineStarting(qvlogging::LogLevel::verbose, "Update with new old: [" + all[150]->eventIdentifier().uuidString()), 1);
    EXPECT_EQ(lineStarting(qvlogging::LogLevel::info, "[Conversation] Try to scroll to " + secondRow->uniqueIdentifier()), 1);
    EXPECT_FALSE(s.isUpdatingList());
    EXPECT_TRUE(s.didRefreshOnce()) << "the header hides after a load";
    EXPECT_EQ(s.bubbleItems()[101]->uniqueIdentifier(), secondRow->uniqueIdentifier());
    EXPECT_NEAR(list->rectForItem(101).top(), list->contentOffset(), list->lineSpacing() + 1)
        << "the bubble that asked stays at the top";
    EXPECT_EQ(conversation->messages()->size(), 200u);

    // Up again: the first row re-arms the header, the second loads the rest.
    scrollUpUntil(250);
    EXPECT_EQ(s.bubbleItems().size(), 250u);
    EXPECT_EQ(loads, (std::vector<int>{100, 50}));
    EXPECT_EQ(s.bubbleItems().front()->uniqueIdentifier(), app::ChatMessageBubble(all.front()).uniqueIdentifier());
    // Nothing older: an empty attempt, and the list does not jump.
    for (int step = 0; step < 50; ++step) {
        list->setContentOffset(0);
        drain();
        list->setContentOffset(300);
        drain();
        list->setContentOffset(0);
        drain();
        QTest::qWait(2);
    }
    ASSERT_NO_FATAL_FAILURE(waitForLoadToEnd());
    EXPECT_EQ(s.bubbleItems().size(), 250u);
    EXPECT_GE(loads.size(), 3u);
    EXPECT_EQ(loads.back(), 0);
}

// The second row asks for older messages: a list without one never does (a
// list that fits its view asks at once when it has one), and the second row
// shown twice before the main queue runs starts one load.
TEST_F(ConversationFixture, OlderMessagesNeedASecondRowAndTwoQuickDisplaysStartOneLoad) {
    const auto loads = std::make_shared<std::atomic<int>>(0);
    app::ConversationServices::current().loadPreviousMessages =
        [loads](const std::string&, std::optional<std::int32_t>, int) -> platform::Result<app::ConversationServices::Page> {
        ++*loads;
        return app::ConversationServices::Page{};
    };
    const auto messages = [](int count) {
        std::vector<Message> made;
        for (int i = 0; i < count; ++i) made.push_back(message("line " + std::to_string(i), i % 2 == 0, i, MessageStateModel::read));
        return made;
    };
    const auto settle = [&] {
        for (int step = 0; step < 20; ++step) {
            QTest::qWait(5);
            drain();
        }
    };
    struct Row {
        int messages, loads;
    };
    for (const Row row : {Row{1, 0}, Row{2, 1}}) {
        SCOPED_TRACE(row.messages);
        *loads = 0;
        auto& s = open(timeline(true, std::nullopt, messages(row.messages)));
        settle();
        ASSERT_NO_FATAL_FAILURE(waitForLoadToEnd());
        s.collectionView()->setContentOffset(0);
        settle();
        EXPECT_EQ(*loads, row.loads);
    }

    *loads = 0;
    auto& s = open(timeline(true, std::nullopt, messages(40)));
    settle();
    ASSERT_TRUE(s.firstLaunch());
    ASSERT_EQ(*loads, 0) << "a full view waits for the user";
    auto* list = s.collectionView();
    const double bottom = list->contentOffset();
    ASSERT_GT(bottom, 0);
    for (double offset : {0.0, bottom, 0.0, bottom}) list->setContentOffset(offset);
    settle();
    ASSERT_NO_FATAL_FAILURE(waitForLoadToEnd());
    EXPECT_EQ(*loads, 1);
}

// Scrolling: a change that brings a new last bubble scrolls to it; one that
// keeps the last bubble, the application turning active and later layouts
// leave the reader where they are; coming back to the foreground reloads
// and scrolls to the newest.
TEST_F(ConversationFixture, TheListScrollsToTheNewestOnlyForANewLastBubbleOrOnComingBack) {
    std::vector<Message> messages;
    for (int i = 0; i < 40; ++i)
        messages.push_back(message("line " + std::to_string(i), i % 2 == 0, 10 + 2 * i, MessageStateModel::read));
    app::ConversationServices::current().readNewestMessages = [](const app::ReloadRequest&) {
        return platform::Result<std::optional<app::MessagePage>>(std::optional<app::MessagePage>{});
    };
    auto& s = open(timeline(true, std::nullopt, messages));
    auto* list = s.collectionView();
    auto* bar = list->verticalScrollBar();
    auto settle = [&] {
        for (int step = 0; step < 40; ++step) {
            QTest::qWait(10);
            drain();
        }
    };
    settle();
    ASSERT_GT(bar->maximum(), 0);
    auto atBottom = [&] { return std::abs(list->contentOffset() - bar->maximum()) <= 1; };
    auto readTheMiddle = [&] {
        list->setContentOffset(bar->maximum() / 2);
        drain();
    };
    auto publish = [&](Message added) {
        auto all = conversation->messages().value_or(std::vector<Message>{});
        added->setConversation(conversation);
        all.push_back(std::move(added));
        dazererkit::setMessages(*conversation, std::move(all));
        settle();
    };
    EXPECT_TRUE(atBottom()) << "the first layout scrolls to the newest";

    readTheMiddle();
    s.resize(400, 320);
    settle();
    EXPECT_FALSE(atBottom()) << "only the first layout scrolls";

    publish(message("older", false, 1, MessageStateModel::read));
    ASSERT_EQ(s.bubbleItems().size(), 41u);
    EXPECT_FALSE(atBottom()) << "the last bubble stayed";

    publish(message("newest", false, 200, MessageStateModel::read));
    ASSERT_EQ(s.bubbleItems().size(), 42u);
    EXPECT_TRUE(atBottom()) << "a new last bubble";

    readTheMiddle();
    app::CatalystAppState::shared().isForground.send(true);
    settle();
    EXPECT_FALSE(atBottom()) << "turning active refreshes without scrolling";

    platform::NotificationCenter::defaultCenter().post(platform::AppLifecycle::kWillEnterForeground, {});
    settle();
    EXPECT_TRUE(atBottom()) << "coming back reloads and scrolls to the newest";
}

// A burst of new messages in the open conversation: their bubbles are added
// as rows in arrival order, the list is not reloaded (the cells shown stay),
// and it follows to the newest.
TEST_F(ConversationFixture, ABurstOfNewMessagesAddsRowsWithoutReloadingTheList) {
    std::vector<Message> messages;
    for (int i = 0; i < 40; ++i) messages.push_back(message("line " + std::to_string(i), i % 2 == 0, 10 + 2 * i, MessageStateModel::read));
    auto& s = openSettled(messages);
    auto* list = s.collectionView();
    const int reloads = list->reloadCount();
    for (int i = 0; i < 5; ++i) {
        auto all = conversation->messages().value_or(std::vector<Message>{});
        auto added = message("burst " + std::to_string(i), false, 200 + i, MessageStateModel::read);
        added->setConversation(conversation);
        all.push_back(std::move(added));
        dazererkit::setMessages(*conversation, std::move(all));
        if (i == 2) drain();  // part of the burst is drawn before the rest comes
    }
    settle();
    const auto& bubbles = s.bubbleItems();
    ASSERT_EQ(bubbles.size(), 45u);
    EXPECT_EQ(list->reloadCount(), reloads) << "rows added, the list not reloaded";
    for (int i = 0; i < 5; ++i) {
        const auto* bubble = dynamic_cast<const app::ChatMessageBubble*>(bubbles[40 + static_cast<std::size_t>(i)].get());
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->message()->content(), "burst " + std::to_string(i));
    }
    EXPECT_EQ(list->numberOfItems(), 45);
    EXPECT_LE(std::abs(list->contentOffset() - list->verticalScrollBar()->maximum()), 1) << "the newest is shown";
}

// A save of a message's state (a read receipt for an outgoing message, the
// read mark of an incoming one) puts the store's copy of it in its place in
// the conversation. The list is not reloaded and no other row changes: that
// row alone takes the copy, so it shows the new state, and is measured
// again. Once a long conversation was reloaded for every such save, or kept
// showing the copy the conversation no longer held.
TEST_F(ConversationFixture, AnotherCopyOfAShownMessageRedrawsItsRowAlone) {
    std::vector<Message> messages;
    for (int i = 0; i < 40; ++i)
        messages.push_back(message("line " + std::to_string(i), i % 2 == 0, 10 + i / 3, MessageStateModel::delivered));
    auto& s = openSettled(messages);
    auto* list = s.collectionView();
    ASSERT_EQ(list->numberOfItems(), 40);
    for (const int row : {38, 39, 37}) {
        SCOPED_TRACE(row);
        const auto shown = s.bubbleItems();
        const auto* before = dynamic_cast<const app::ChatMessageBubble*>(shown[static_cast<std::size_t>(row)].get());
        ASSERT_NE(before, nullptr);
        const auto& original = before->message();
        auto copy = std::make_shared<framework::VelistoMessageModel>(original->eventIdentifier());
        copy->setOutgoing(original->outgoing());
        copy->setContent(original->content());
        copy->setCreationDate(original->creationDate());
        copy->setState(MessageStateModel::read);
        copy->setConversation(conversation);
        const int reloads = list->reloadCount();
        const int measured = s.bubblesMeasured();
        dazererkit::appendMessage(*conversation, copy);
        settle();
        EXPECT_EQ(list->reloadCount(), reloads) << "the list is not reloaded";
        const auto& now = s.bubbleItems();
        ASSERT_EQ(now.size(), shown.size());
        std::vector<std::size_t> changed;
        for (std::size_t other = 0; other < now.size(); ++other)
            if (now[other] != shown[other]) changed.push_back(other);
        EXPECT_EQ(changed, std::vector<std::size_t>{static_cast<std::size_t>(row)}) << "rows given other items";
        const auto* after = dynamic_cast<const app::ChatMessageBubble*>(now[static_cast<std::size_t>(row)].get());
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->message(), copy) << "the row shows the copy the conversation holds";
        auto* cell = qobject_cast<app::BubbleCollectionViewCell*>(list->cellForItem(row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->bubbleItem(), now[static_cast<std::size_t>(row)]) << "its cell draws it";
        EXPECT_LE(s.bubblesMeasured(), measured + 1) << "that row alone is measured again";
    }
}

// A conversation of thousands of messages opens at its newest and measures
// only the bubbles it shows: sizing every bubble before the first paint
// held the main thread for a quarter of a second at 2 000 messages.
TEST_F(ConversationFixture, ALongConversationOpensAtItsNewestMeasuringOnlyTheBubblesShown) {
    constexpr int kMessages = 2000;
    std::vector<Message> messages;
    for (int i = 0; i < kMessages; ++i)
        messages.push_back(message("line " + std::to_string(i) + (i % 3 ? "" : " that runs on long enough to wrap onto a second line"),
                                   i % 2 == 0, 10 + i, MessageStateModel::read));
    app::ConversationServices::current().readNewestMessages = [](const app::ReloadRequest&) {
        return platform::Result<std::optional<app::MessagePage>>(std::optional<app::MessagePage>{});
    };
    auto& s = open(timeline(true, std::nullopt, messages));
    for (int step = 0; step < 20; ++step) {
        QTest::qWait(10);
        drain();
    }
    auto* list = s.collectionView();
    ASSERT_EQ(list->numberOfItems(), kMessages);
    EXPECT_LE(s.bubblesMeasured(), 60) << "bubbles measured for a screen of a few";
    EXPECT_LE(std::abs(list->contentOffset() - list->verticalScrollBar()->maximum()), 1) << "opened at the newest";
    ASSERT_NE(list->cellForItem(kMessages - 1), nullptr);
    EXPECT_LE(list->cellForItem(kMessages - 1)->geometry().bottom(), list->viewport()->height());
    // The rows above take their measured heights as they come into view.
    const int measuredAtOpen = s.bubblesMeasured();
    list->setContentOffset(list->contentOffset() - 2 * list->viewport()->height());
    drain();
    EXPECT_GT(s.bubblesMeasured(), measuredAtOpen);
    EXPECT_LE(s.bubblesMeasured(), measuredAtOpen + 60);
}

// Coming back to the foreground reloads the conversation: the store is read
// off the main thread, and the conversation (its list and page position),
// which the main thread reads all the time, changes only on the main thread.
// A failed read leaves it alone.
TEST_F(ConversationFixture, AReloadReadsTheStoreOffTheMainThreadAndChangesTheConversationOnlyOnIt) {
    struct Reads {
        std::atomic<int> count{0};
        std::atomic<int> onMain{0};
        std::atomic<bool> fail{false};
        std::vector<Message> newest;
    };
    const auto reads = std::make_shared<Reads>();
    for (int i = 0; i < 12; ++i) reads->newest.push_back(message("newer " + std::to_string(i), i % 2 == 0, 10 + i));
    app::ConversationServices::current().readNewestMessages =
        [reads](const app::ReloadRequest& request) -> platform::Result<std::optional<app::MessagePage>> {
        if (QThread::currentThread() == qApp->thread()) ++reads->onMain;
        ++reads->count;
        if (reads->fail) return platform::Error{0, "store closed"};
        EXPECT_EQ(request.user, "alice@localhost");
        EXPECT_TRUE(request.forceWhenNewerStored) << "a newer stored message forces the reload";
        return std::optional<app::MessagePage>(app::MessagePage{reads->newest, 7});
    };
    auto& s = open(timeline(true, std::nullopt, {message("shown", false, 0)}));
    std::vector<bool> changedOnMain;
    auto watch = conversation->messagesPublisher().publisher().subscribe(
        [&changedOnMain](const auto&) { changedOnMain.push_back(QThread::currentThread() == qApp->thread()); });
    changedOnMain.clear();
    auto reloadAndWait = [&](int reloads) {
        platform::NotificationCenter::defaultCenter().post(platform::AppLifecycle::kWillEnterForeground, {});
        for (int step = 0; step < 500 && reads->count < reloads; ++step) {
            QTest::qWait(2);
            drain();
        }
        ASSERT_EQ(reads->count, reloads);
        QTest::qWait(20);
        drain();
    };
    ASSERT_NO_FATAL_FAILURE(reloadAndWait(1));
    EXPECT_EQ(reads->onMain, 0) << "the store is read off the main thread";
    EXPECT_EQ(changedOnMain, std::vector<bool>{true}) << "one change of the list, on the main thread";
    EXPECT_EQ(conversation->lastLoadedMsgIndex(), std::optional<std::int32_t>(7));
    ASSERT_EQ(s.bubbleItems().size(), 12u);
    EXPECT_EQ(s.bubbleItems().back()->uniqueIdentifier(), app::ChatMessageBubble(reads->newest.back()).uniqueIdentifier());

    reads->fail = true;
    const auto before = conversation->messages();
    ASSERT_NO_FATAL_FAILURE(reloadAndWait(2));
    EXPECT_EQ(conversation->messages(), before);
    EXPECT_EQ(changedOnMain.size(), 1u);
    EXPECT_EQ(s.bubbleItems().size(), 12u);
}

// The program's page read over a real store (a temporary SQLCipher file):
// 250 stored messages come back as pages of 100, 100 and 50, each message
// once, then an empty page; a store index at the first message reads nothing.
TEST(ConversationStorePages, TwoHundredFiftyStoredMessagesComeInPagesOf100) {
    auto dir = testsupport::TempDir::create("conversationpages");
    ASSERT_TRUE(dir.ok());
    auto repository = std::make_shared<framework::ChatRepository>();
    ASSERT_TRUE(repository->openStore((dir->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 5)).ok());
    std::set<std::string> stored;
    for (int i = 0; i < 250; ++i) {
        const auto id = dazererkit::UUID::timeBased().uuidString();
        auto message = framework::createMessage(*repository, "page text " + std::to_string(i), id, "alice@localhost",
                                                i % 3 != 0, false);
        ASSERT_TRUE(message);
        ASSERT_TRUE(repository->save(message).ok());
        stored.insert(id);
    }
    std::set<std::string> seen;
    std::vector<std::size_t> sizes;
    std::optional<std::int32_t> index;
    for (int step = 0; step < 5; ++step) {
        auto page = app::readOlderMessages(*repository, "alice@localhost", index, 100);
        ASSERT_TRUE(page) << page.error().description;
        sizes.push_back(page->messages.size());
        if (page->messages.empty()) {
            EXPECT_EQ(page->lastMessageIndex, std::nullopt);
            break;
        }
        for (const auto& message : page->messages)
            EXPECT_TRUE(seen.insert(message->eventIdentifier().uuidString()).second) << "each message once";
        ASSERT_TRUE(page->lastMessageIndex);
        index = page->lastMessageIndex;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50, 0}));
    EXPECT_EQ(seen, stored);
    EXPECT_TRUE(app::readOlderMessages(*repository, "alice@localhost", 1, 100)->messages.empty());
    EXPECT_TRUE(app::readOlderMessages(*repository, "bob@localhost", std::nullopt, 100)->messages.empty());
    repository->closeStore();
}

// The program's reload and page reads over a real store: the conversation
// holds only its newest stored messages; a view they do not fill loads
// older pages until it is full, and scrolling up brings the rest, each
// message once.
TEST_F(ConversationFixture, AStoredConversationFillsItsViewAndPagesInTheRestFromTheStore) {
    auto dir = testsupport::TempDir::create("conversationstore");
    ASSERT_TRUE(dir.ok());
    auto repository = std::make_shared<framework::ChatRepository>();
    ASSERT_TRUE(repository->openStore((dir->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 6)).ok());
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(repository->save(framework::createMessage(*repository, "stored " + std::to_string(i),
                                                              dazererkit::UUID::timeBased().uuidString(),
                                                              "alice@localhost", i % 3 != 0, false)).ok());
    // Opened again, as by the next start of the program.
    repository->closeStore();
    repository = std::make_shared<framework::ChatRepository>();
    ASSERT_TRUE(repository->openStore((dir->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 6)).ok());
    auto link = std::make_shared<app::RepositoryTimelineChatLink>(repository);
    auto& services = app::ConversationServices::current();
    const app::RepositorySource source = [repository] { return repository; };
    services.readNewestMessages = app::readNewestStoredMessages(source);
    services.loadPreviousMessages = app::readOlderStoredMessages(source);
    auto stored = link->conversation("alice@localhost");
    ASSERT_TRUE(stored);
    conversation = stored.value();
    ASSERT_TRUE(link->reloadMessages(conversation, false));
    const std::size_t newest = conversation->messages()->size();
    EXPECT_LT(newest, 100u) << "a reload reads the newest messages only";
    auto personal = std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::ChatPartner>("alice@localhost", std::nullopt));
    personal->setStoredConversation(conversation);
    personal->endUpdates();
    drain();

    // A tall window: the newest messages fit, so one older page comes at once.
    auto& s = open(std::make_shared<app::FilterablePersonalTimeline>(personal), {400, 2 * 720});
    for (int step = 0; step < 200 && s.bubbleItems().size() <= newest; ++step) {
        QTest::qWait(2);
        drain();
    }
    ASSERT_NO_FATAL_FAILURE(waitForLoadToEnd());
    EXPECT_EQ(s.bubbleItems().size(), newest + 100);
    EXPECT_GT(s.collectionView()->verticalScrollBar()->maximum(), 0) << "loading stops once the view is full";

    scrollUpUntil(250);
    ASSERT_NO_FATAL_FAILURE(waitForLoadToEnd());
    std::set<std::string> shownIds;
    for (const auto& item : s.bubbleItems()) shownIds.insert(item->uniqueIdentifier());
    EXPECT_EQ(shownIds.size(), 250u) << "every stored message once";
    EXPECT_EQ(conversation->messages()->size(), 250u);
    // The messages were stored within a second or two, and the store keeps
    // whole seconds: a page shares its date with the oldest message shown,
    // and still goes in front of it, in the order the messages were stored.
    std::vector<std::string> texts, storedOrder;
    for (const auto& item : s.bubbleItems()) {
        const auto* bubble = dynamic_cast<const app::ChatMessageBubble*>(item.get());
        texts.push_back(bubble && bubble->message() ? bubble->message()->content().value_or("") : "not a message");
    }
    for (int i = 0; i < 250; ++i) storedOrder.push_back("stored " + std::to_string(i));
    EXPECT_EQ(texts, storedOrder);
    screen.reset();
    repository->closeStore();
}

// A list refresh asked for while an older page is still being read (coming
// back to the foreground, a timeline publication) is applied after the page
// has been merged: it shows the merged conversation, never the list from
// before the page, which would shrink the view and load a second page.
TEST_F(ConversationFixture, ARefreshQueuedBeforeAPageMergeShowsTheMergedPage) {
    struct Reader {
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::atomic<int> reads{0};
    };
    const auto reader = std::make_shared<Reader>();
    app::ConversationServices::current().loadPreviousMessages =
        [reader](const std::string&, std::optional<std::int32_t>, int count)
        -> platform::Result<app::ConversationServices::Page> {
        ++reader->reads;
        reader->released.wait();
        app::ConversationServices::Page page;
        for (int i = 0; i < count; ++i) page.messages.push_back(message("older " + std::to_string(i), false, i, MessageStateModel::read));
        page.lastMessageIndex = 2;
        return page;
    };
    std::vector<Message> newest;
    for (int i = 0; i < 10; ++i) newest.push_back(message("new " + std::to_string(i), i % 2 == 0, 200 + i, MessageStateModel::read));
    // Ten bubbles do not fill a tall window: the screen asks for one page.
    auto& s = open(timeline(true, std::nullopt, newest), {400, 2 * 720});
    for (int step = 0; step < 500 && reader->reads == 0; ++step) {
        QTest::qWait(2);
        drain();
    }
    ASSERT_EQ(reader->reads, 1);
    ASSERT_EQ(s.bubbleItems().size(), 10u);

    // The refresh is queued first; the page's answer reaches the main queue
    // behind it, before the main thread runs either.
    app::CatalystAppState::shared().isForground.send(true);
    reader->release.set_value();
    std::this_thread::sleep_for(200ms);
    drain();
    ASSERT_NO_FATAL_FAILURE(waitForLoadToEnd());
    for (int step = 0; step < 20; ++step) {
        QTest::qWait(5);
        drain();
    }
    EXPECT_EQ(s.bubbleItems().size(), 110u);
    EXPECT_EQ(reader->reads, 1) << "the view is full after one page";
    EXPECT_EQ(conversation->messages()->size(), 110u);
}

TEST_F(ConversationFixture, TheMenuShowsTheCheckMarkAndDisablesWhatNobodyAnswers) {
    QMenuBar bar;
    app::MainMenu::build(bar);
    auto* menu = bar.findChild<QMenu*>(QStringLiteral("velistoHistoryMenu"));
    ASSERT_NE(menu, nullptr);
    auto* toggle = menu->findChild<QAction*>(QStringLiteral("toggleChatEncryption"));
    ASSERT_NE(toggle, nullptr);
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(toggle->isEnabled()) << "no conversation on screen";
    Q_EMIT menu->aboutToHide();
    EXPECT_TRUE(toggle->isEnabled()) << "keys still travel the chain";

    auto& s = open(timeline(true, std::nullopt));
    s.activateWindow();
    s.chatInputAccessoryView()->textView()->setFocus();
    QApplication::setActiveWindow(&s);
    drain();
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    Q_EMIT menu->aboutToHide();
    toggle->trigger();
    drainer->advance(250ms);
    drain();
    EXPECT_TRUE(conversation->shouldUseOmemo() || conversation->encryptionSetting() != dazererkit::EncryptionSettingModel::useDefault);
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(toggle->isChecked(), conversation->shouldUseOmemo());
}

TEST_F(ConversationFixture, HostileMessageTextsShowWithoutChangingOtherBubblesAndAreMeasuredOncePerWidth) {
    const auto plainHeight = [](app::PersonalTimelineViewController& s) {
        s.collectionView()->layoutIfNeeded();
        return s.collectionView()->rectForItem(static_cast<int>(s.bubbleItems().size()) - 1).height();
    };
    const double alone = plainHeight(open(timeline(true, std::nullopt, {message("See you at ten.", false, 100)}), {480, 720}));

    std::string lines;
    for (int i = 0; i < 10000; ++i) lines += "line " + std::to_string(i) + "\n";
    const std::vector<std::string> hostile = {
        std::string(1 << 20, 'x'),                                   // 1 MiB without a break
        lines,                                                       // 10 000 lines
        "\u202Egnp.exe\u202C and \u2067isolated\u2069 \u200F",  // direction overrides
        std::string("zero\u200Bwidth\u200D\uFEFF") + std::string(5000, '\x20'),
    };
    std::vector<Message> messages;
    for (std::size_t i = 0; i < hostile.size(); ++i) messages.push_back(message(hostile[i], false, static_cast<int>(i)));
    messages.push_back(message("See you at ten.", false, 100));
    auto& s = open(timeline(true, std::nullopt, messages), {480, 720});
    ASSERT_EQ(s.bubbleItems().size(), hostile.size() + 1);
    EXPECT_EQ(plainHeight(s), alone) << "the other bubble keeps its layout";

    // Each one shows: scrolled to, its cell filled and painted.
    QImage frame(s.size(), QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < static_cast<int>(hostile.size()); ++row) {
        SCOPED_TRACE(hostile[static_cast<std::size_t>(row)].substr(0, 20));
        s.collectionView()->scrollToItem(row, uikit::CollectionView::ScrollPosition::top, false);
        EXPECT_GT(s.collectionView()->rectForItem(row).height(), 0);
        EXPECT_NE(s.collectionView()->cellForItem(row), nullptr);
        s.render(&frame);
    }
    EXPECT_EQ(plainHeight(s), alone);

    // Measured once at a width: the list's before its scroll bar showed,
    // then its cells'; neither a republished list nor a new height measures
    // again; a new width measures each bubble once more.
    const int bubbles = static_cast<int>(hostile.size()) + 1;
    const int measured = s.bubblesMeasured();
    EXPECT_LE(measured, 2 * bubbles);
    s.updateDatasource(false);
    s.resize(480, 600);
    drain();
    s.collectionView()->layoutIfNeeded();
    EXPECT_EQ(s.bubblesMeasured(), measured);
    s.resize(440, 600);
    drain();
    s.collectionView()->layoutIfNeeded();
    EXPECT_EQ(s.bubblesMeasured(), measured + bubbles);
}

}  // namespace
