// What a chat message bubble offers and does: the actions per kind of
// message in their order, copy, delete against a SQLCipher repository,
// resend carrying the attachment and keeping the original until the copy
// went out, the previews (error details, the plain content of an encrypted
// attachment, in memory), the offered file name of a peer's attachment, and
// the viewer's parts and saving.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>
#include <fstream>
#include <map>

#include "ImageTestSupport.h"
#include "VIDodidOvar/Cryption.h"
#include "app/Models/MessageAction/ChatMessageActions.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "app/Service/RepositoryTimelineChatLink.h"
#include "app/ViewController/MessagePreviewViewController.h"
#include "app/Models/AttachmentCache.h"
#include "app/Scenes/AlertManager.h"
#include "app/Shell/ProgramEntryActions.h"
#include "framework/L10n/L10n.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"
#include "uikit/Bars.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace {

namespace fs = std::filesystem;
using dazererkit::MessageStateModel;
using framework::MessageAction;
using Outcome = MessageAction::MessageActionOutcome;
using Message = std::shared_ptr<framework::VelistoMessageModel>;

using testsupport::ScopedEnvironment;

// A script at `script` that notes its first argument in `noted` (whole,
// or not at all).
void writeNotingScript(const fs::path& script, const fs::path& noted) {
    // Moving the finished file into place within one folder is atomic, so a test waiting for
    // `noted` to exist cannot read half a path. The stream is a temporary and closes at the end of
    // this statement; a script still open for writing could not be started.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted.string() << ".part'\nmv '" << noted.string()
                          << ".part' '" << noted.string() << "'\n";
    // A newly written file is not executable, and the desktop's opener has to run this one.
    fs::permissions(script, fs::perms::owner_all);
}

// The repository, the attachment cache and the files are real, while the clipboard, the viewer,
// sharing and sending are replaced by recorders. A test runs an action and then looks at what was
// recorded and at what is left in the store.
class ChatMessageActions : public testing::Test {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void SetUp() override {
        auto dir = testsupport::TempDir::create("messageactions");
        ASSERT_TRUE(dir.ok());
        folder = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        // Stands in for the user's documents folder: the attachment paths kept in messages, such
        // as "/att/photo.png", are resolved below it.
        fs::create_directories(folder->path() / "Documents");
        ASSERT_TRUE(repository->openStore((folder->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 3)).ok());
        services.repository = [this] { return repository; };
        services.setClipboardText = [this](std::optional<std::string> text) { clipboard.push_back(std::move(text)); };
        services.showPreview = [this](QWidget*, app::MessageContentView content) { previews.push_back(std::move(content)); };
        services.share = [this](QWidget*, QWidget*, app::MessageContentView content) { shares.push_back(std::move(content)); };
        // Nothing is sent. The completion is kept with the call, so a test decides when the send
        // ends and whether it failed.
        services.send = [this](const std::string& text, const std::string& to, bool secure,
                               std::optional<app::LocalAttachmentDescriptor> attachment,
                               app::ChatMessageActionServices::SendCompletion completion) {
            sends.push_back({text, to, secure, std::move(attachment), std::move(completion)});
        };
        // The services hold a plain pointer to the fixture's cache, which a test can empty to
        // force a new read from disk.
        services.attachments.cache = &bytes;
        services.attachments.documentsDirectory = (folder->path() / "Documents").string();
    }
    void TearDown() override {
        // The store is closed before the members are destroyed, so its file is no longer in use
        // when the folder object goes.
        repository->closeStore();
        drainer.reset();
    }

    // A stored message of anna@pbx.
    Message stored(bool incoming, std::optional<std::string> text = "Hi", std::optional<MessageStateModel> state = {}) {
        // The model is created with a plain string and then given the optional itself, so a
        // message without content (std::nullopt) stays distinct from one whose text is empty.
        // Content and state are set before saving, which puts both in the store.
        auto message = framework::createMessage(*repository, text.value_or(""), dazererkit::UUID::timeBased().uuidString(),
                                                "anna@pbx", incoming, true);
        message->setContent(text);
        message->setState(state);
        EXPECT_TRUE(repository->save(message).ok());
        return message;
    }
    // An attachment stored encrypted below the documents folder.
    framework::LocalData sealedAttachment(const QByteArray& plain, const std::string& path) {
        // Encrypts `plain` under a fixed key, writes the result below Documents and returns the
        // path with the key, which is what the code under test needs to decrypt it again.
        const std::vector<std::uint8_t> key(32, 9);
        const auto sealed = vidodidovar::encrypt(std::vector<std::uint8_t>(plain.begin(), plain.end()), key);
        EXPECT_TRUE(sealed.ok());
        // The leading slash has to go: joining a folder with an absolute path would discard the
        // folder. "/att/photo.png" becomes "att/photo.png" below Documents.
        const auto file = folder->path() / "Documents" / path.substr(1);
        // An output stream does not create missing folders.
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(sealed.value().data()), static_cast<std::streamsize>(sealed.value().size()));
        return framework::LocalData{path, key};
    }
    std::size_t storedCount() {
        // A new link and a forced reload make this count what the repository holds, not the
        // message objects a test still has in hand.
        app::RepositoryTimelineChatLink link(repository);
        auto conversation = link.conversation("anna@pbx");
        EXPECT_TRUE(conversation);
        EXPECT_TRUE(link.reloadMessages(conversation.value(), true));
        return app::conversationMessageCount(*conversation.value()).value_or(0);
    }
    // The list is built anew from the message's present state, so positions depend on its kind. An
    // incoming text has share, delete, copy at 0, 1, 2; without text and attachment, delete is 0
    // and copy is 1; on a failed outgoing text, resend is 1.
    app::ChatMessageActionList actions(const Message& message) { return app::chatMessageActions(message, services); }
    static std::vector<std::string> titles(const app::ChatMessageActionList& list) {
        std::vector<std::string> out;
        for (const auto& action : list) out.push_back(action->title());
        return out;
    }
    // For actions that complete before they return: the callback writes to a local variable, and
    // an action that has not answered by then fails the expectation.
    Outcome run(const std::shared_ptr<MessageAction>& action) {
        std::optional<Outcome> outcome;
        action->action()(nullptr, nullptr, [&outcome](Outcome o) { outcome = o; });
        EXPECT_TRUE(outcome);
        return outcome.value_or(Outcome::noReloadneeded);
    }

    // One recorded call of the send service. Calling `completion` with std::nullopt reports
    // success, with a string the error.
    struct Send {
        std::string text, to;
        bool secure;
        std::optional<app::LocalAttachmentDescriptor> attachment;
        app::ChatMessageActionServices::SendCompletion completion;
    };
    // Turns the main queue until `count` messages were sent, or `ms` passed.
    bool sendsReach(std::size_t count, int ms = 10000) {
        // The wait turns Qt's own event loop, but the program's main queue is separate and has to
        // be drained in the condition. False means the time ran out, which one test uses to show
        // that nothing is sent.
        return QTest::qWaitFor([&] {
            drainer->drain();
            return sends.size() >= count;
        }, ms);
    }
    // The main queue, where the viewer takes what was read off the main thread.
    std::unique_ptr<uikit::MainQueueDrainer> drainer = std::make_unique<uikit::MainQueueDrainer>();
    std::unique_ptr<testsupport::TempDir> folder;
    std::shared_ptr<framework::ChatRepository> repository = std::make_shared<framework::ChatRepository>();
    app::AttachmentCache bytes;
    app::ChatMessageActionServices services;
    // An entry may be std::nullopt, which records the copying of a message that has no text.
    std::vector<std::optional<std::string>> clipboard;
    std::vector<app::MessageContentView> previews, shares;
    std::vector<Send> sends;
};

// The expected positions here are the ones the other tests index by, so a change in the order
// shows here first and breaks those too.
TEST_F(ChatMessageActions, EachKindOfMessageOffersItsActionsInOrder) {
    const std::string share = framework::L10n::shareContent(), resend = framework::L10n::resend(),
                      del = framework::L10n::delete_(), copy = framework::L10n::copyMessage();
    auto incoming = stored(true);
    auto failed = stored(false, "Hi", MessageStateModel::error);
    auto sent = stored(false, "Hi", MessageStateModel::sent);
    auto noState = stored(false, "Hi");
    auto empty = stored(true, "");
    auto unreadable = stored(true, std::nullopt);
    // The flags and the attachment are set after saving, which is enough, because the actions are
    // made from the message object. "/a.png" does not exist either: offering an action does not
    // read the file.
    unreadable->setIsErrorMessage(true);
    auto both = stored(true, std::nullopt);
    both->setIsErrorMessage(true);
    both->setLocalAttachentData(framework::LocalData{"/a.png", std::nullopt});
    struct Row {
        const char* what;
        Message message;
        std::vector<std::string> titles;
    };
    // Resend is offered for the error state, not for a sent message or one without a state. Share
    // needs a text or an attachment. A message that was not received and also has an attachment
    // gets two previews, one for the error details and one for the attachment.
    const Row rows[] = {
        {"incoming", incoming, {share, del, copy}},
        {"outgoing failed", failed, {share, resend, del, copy}},
        {"outgoing sent", sent, {share, del, copy}},
        {"outgoing without state", noState, {share, del, copy}},
        {"no text, no attachment", empty, {del, copy}},
        {"not received", unreadable, {del, copy, "Preview"}},
        {"not received, with attachment", both, {share, del, copy, "Preview", "Preview"}},
    };
    for (const auto& row : rows) EXPECT_EQ(titles(actions(row.message)), row.titles) << row.what;

    // Kinds, gestures and which run without a menu.
    const auto list = actions(failed);
    EXPECT_EQ(list[0]->actionType(), MessageAction::ActionType::contentSharing);
    EXPECT_EQ(list[1]->actionType(), MessageAction::ActionType::sendRetry);
    EXPECT_EQ(list[1]->triggerTypes(), (std::vector{MessageAction::TriggerType::longPress, MessageAction::TriggerType::singlePress}));
    EXPECT_EQ(list[2]->actionType(), MessageAction::ActionType::itemDeletion);
    EXPECT_EQ(list[2]->systemImageName(), "trash");
    for (const auto& action : list) EXPECT_FALSE(action->allowDirectExecution()) << action->title();
    // Share, delete and copy take positions 0 to 2, so the two previews are 3 and 4.
    const auto previewsOfBoth = actions(both);
    EXPECT_TRUE(previewsOfBoth[3]->allowDirectExecution());
    EXPECT_EQ(previewsOfBoth[3]->triggerTypes(), std::vector{MessageAction::TriggerType::singlePress});
    EXPECT_EQ(previewsOfBoth[4]->actionType(), MessageAction::ActionType::openDetails);

    // The bubble answers with the installed maker's actions.
    app::ChatMessageBubble::installActions([this](const Message& m) { return actions(m); });
    EXPECT_EQ(titles(app::ChatMessageBubble(incoming).actions()), (std::vector{share, del, copy}));
    // The maker is shared by all bubbles and captures this fixture, so it has to be taken out
    // before the fixture goes. Without a maker a bubble offers nothing.
    app::ChatMessageBubble::installActions({});
    EXPECT_TRUE(app::ChatMessageBubble(incoming).actions().empty());
}

// Actions are picked by position: `hello` has a text, so its copy is at 2, while `silent` has
// neither text nor attachment, so its copy is at 1.
TEST_F(ChatMessageActions, CopyDeleteAndTheErrorPreview) {
    auto hello = stored(true, "Hello there");
    auto silent = stored(true, std::nullopt);
    EXPECT_EQ(run(actions(hello)[2]), Outcome::noReloadneeded);
    EXPECT_EQ(run(actions(silent)[1]), Outcome::noReloadneeded);
    EXPECT_EQ(clipboard, (std::vector<std::optional<std::string>>{"Hello there", std::nullopt}));

    // A partner's text as long as a stanza may carry: the bubble shows a
    // bounded prefix of whole characters, the copy and the stored message
    // keep all of it.
    const std::string huge = "\u00E9" + std::string(512 * 1024, 'x');
    // The text is 524290 bytes long: two for the é and 512 * 1024 for the rest.
    auto long_ = stored(true, huge);
    const auto shown = app::ChatMessageBubble(long_).bubbleText();
    ASSERT_TRUE(shown);
    // The limit counts bytes of the message's own text; the ellipsis added after it takes three
    // more in UTF-8.
    EXPECT_LE(shown->size(), app::ChatMessageBubble::kShownTextLimit + 3);
    EXPECT_EQ(shown->substr(shown->size() - 3), "\u2026");
    // Without the three bytes of the ellipsis, what is shown must be an exact prefix of the text.
    EXPECT_EQ(huge.compare(0, shown->size() - 3, *shown, 0, shown->size() - 3), 0);
    // Puts the two-byte é across the limit: its first byte is the last one that fits and its
    // second is one too many. The whole character has to go, leaving limit - 1 letters and the
    // ellipsis.
    long_->setContent(std::string(app::ChatMessageBubble::kShownTextLimit - 1, 'x') + "\u00E9" + "tail");
    const auto cut = app::ChatMessageBubble(long_).bubbleText();
    EXPECT_EQ(*cut, std::string(app::ChatMessageBubble::kShownTextLimit - 1, 'x') + "\u2026") << "not inside the é";
    // The full text is put back in the object, because the copy below takes its text from there;
    // the shortened one was not saved.
    long_->setContent(huge);
    EXPECT_EQ(run(actions(long_)[2]), Outcome::noReloadneeded);
    EXPECT_EQ(clipboard.back(), huge);
    app::RepositoryTimelineChatLink link(repository);
    auto conversation = link.conversation("anna@pbx");
    ASSERT_TRUE(conversation && link.reloadMessages(conversation.value(), true));
    bool whole = false;
    // value_or returns a list of its own, which the loop keeps alive, and an empty one when the
    // conversation has no messages.
    for (const auto& message : conversation.value()->messages().value_or(framework::UserConversationModel::MessageList{}))
        whole = whole || message->content() == huge;
    EXPECT_TRUE(whole) << "the stored message keeps all of it";
    clipboard.clear();
    // Deletes the long message, so that just `hello` and `silent` are left for the count that
    // follows.
    EXPECT_EQ(run(actions(long_)[1]), Outcome::needReload);

    // Delete removes the stored message; the list reloads.
    ASSERT_EQ(storedCount(), 2u);
    EXPECT_EQ(run(actions(hello)[1]), Outcome::needReload);
    EXPECT_EQ(storedCount(), 1u);

    // The details of a message that could not be received, or "-".
    silent->setIsErrorMessage(true);
    // The preview comes last in the list. No error is attached to the message yet, so this first
    // run is the one that shows "-".
    run(actions(silent).back());
    dazererkit::ReceiveMsgErrorModel error;
    error.statusCODE = 7;
    error.deviceID = "dev9";
    silent->setReceiveError(error);
    run(actions(silent).back());
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].text, "-");
    EXPECT_EQ(previews[1].text, app::receiveErrorDetailText(error));
    EXPECT_NE(previews[1].text->find("Error code: 7\nDevice Id: dev9"), std::string::npos);
}

TEST_F(ChatMessageActions, TheAttachmentPreviewShowsThePlainPictureFromMemory) {
    auto message = stored(true, std::nullopt);
    const QByteArray png = apptest::pngBytes(40, 30);
    // The attachment is set on the object after saving, since the actions look at the object.
    message->setLocalAttachentData(sealedAttachment(png, "/att/photo.png"));
    dazererkit::AttachmentDescriptorModel descriptor;
    // A hostile-looking name from the peer: only the part after the last slash counts, and the
    // line break in it is dropped, which gives "evil.png".
    descriptor.fileName = "../../.config/evil\n.png";
    message->setAttachmentDescriptor(descriptor);
    run(actions(message).back());
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_FALSE(previews[0].bytes) << "the viewer reads the attachment, off the main thread";
    ASSERT_TRUE(previews[0].loadBytes);
    // Calling the loader by hand checks the decryption by itself, before the viewer uses the same
    // loader.
    const auto plain = previews[0].loadBytes();
    ASSERT_TRUE(plain);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(plain->data()), static_cast<qsizetype>(plain->size())), png);
    EXPECT_EQ(previews[0].fileName, "evil.png");

    app::MessagePreviewViewController viewer(previews[0]);
    // The viewer starts reading when it is made and takes the result on the main queue; the
    // progress bar's disappearance marks the end, so the queue has to be drained while waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        drainer->drain();
        return !viewer.loadingProgress();
    }, 10000));
    EXPECT_EQ(viewer.image().size(), QSize(40, 30));
    EXPECT_NE(viewer.imageArea(), nullptr);
    EXPECT_NE(viewer.saveButton(), nullptr);
    // Only the stored, sealed file and the repository are on disk.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder->path()))
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    // The sealed file keeps its stored name and is the one file with ".png" in its name, so
    // neither the preview nor the viewer left a picture under "evil.png" beside it.
    EXPECT_EQ(std::count(files.begin(), files.end(), "photo.png"), 1);
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.find(".png") != std::string::npos; }), 1);

    // Share: the attachment's plain bytes under the cleaned name.
    run(actions(message)[0]);
    ASSERT_EQ(shares.size(), 1u);
    ASSERT_TRUE(shares[0].loadBytes);
    // A loader is handed on instead of bytes here as well, and the text stays empty so the
    // receiver takes the attachment.
    EXPECT_EQ(shares[0].loadBytes(), plain);
    EXPECT_FALSE(shares[0].text);
}

// The CPU time the main thread used, in ms.
double mainThreadCpuMs() {
    // This clock counts the time the calling thread spent computing, so sleeping and waiting are
    // left out. It has to be called on the main thread for the result to be that thread's.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // One second and 500000000 ns become 1000 + 500 = 1500 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A 30 MiB attachment: its preview opens at once with a progress bar and
// reads and decrypts it on another thread, and saving it from the share
// menu does too; the main thread never works 100 ms at a stretch (its own
// CPU time per turn of the loop, so a busy machine does not count). One
// that cannot be read says so in the viewer, and its save is told as failed.
TEST_F(ChatMessageActions, AThirtyMebibyteAttachmentIsPreviewedAndSavedOffTheMainThread) {
    // 30 << 20 is 31457280 bytes, enough for reading and decrypting on the main thread to show in
    // the measured time.
    QByteArray plain(30 << 20, '\0');
    // Fills the file with changing bytes: i = 1 gives 131 >> 7 = 1, i = 100 gives 13100 >> 7 =
    // 102. The product grows to about 4.1 billion, past 32 bits, so it is computed in the 64-bit
    // qsizetype.
    for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>((i * 131) >> 7);
    auto message = stored(true, std::nullopt);
    // Sealing the file is the test's own work on the main thread and stays outside the measured
    // steps.
    message->setLocalAttachentData(sealedAttachment(plain, "/att/big.pdf"));
    dazererkit::AttachmentDescriptorModel descriptor;
    descriptor.fileName = "big.pdf";
    message->setAttachmentDescriptor(descriptor);

    const auto mainThread = std::this_thread::get_id();
    // Written by whichever thread runs the loader and read by the test, hence atomic.
    std::atomic<bool> loadedOnMain = false;
    const auto watched = [&](app::MessageContentView content) {
        // The capture copies the old loader before the field is overwritten, so the new one calls
        // the original and not itself. The content is taken by value, which leaves the recorded
        // preview unwrapped.
        content.loadBytes = [load = content.loadBytes, &loadedOnMain, mainThread] {
            if (std::this_thread::get_id() == mainThread) loadedOnMain = true;
            return load();
        };
        return content;
    };
    double longest = 0;
    const auto measured = [&longest](const std::function<void()>& work) {
        const double before = mainThreadCpuMs();
        work();
        // Keeps the longest single step, not the sum: many turns of 5 ms are fine, one of 120 ms
        // is not.
        longest = std::max(longest, mainThreadCpuMs() - before);
    };
    const auto turnUntil = [&](const std::function<bool()>& done) {
        QElapsedTimer limit;
        limit.start();
        // Each turn is measured by itself: it drains the main queue, handles Qt's events and
        // sleeps 2 ms, which costs no CPU time. After 30 seconds the loop gives up, and the last
        // look at the condition tells the caller which way it ended.
        while (!done() && limit.elapsed() < 30000) measured([&] {
            drainer->drain();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        return done();
    };

    std::unique_ptr<app::MessagePreviewViewController> viewer;
    // Making the viewer is measured too, so a read in its constructor would show in the time as
    // well as in `loadedOnMain`.
    measured([&] {
        run(actions(message).back());
        ASSERT_EQ(previews.size(), 1u);
        viewer = std::make_unique<app::MessagePreviewViewController>(watched(previews[0]));
    });
    // Certain even if the read is already finished: its result arrives over the main queue, which
    // has not been drained since the viewer was made.
    ASSERT_NE(viewer->loadingProgress(), nullptr) << "a progress bar while the attachment is read";
    EXPECT_EQ(viewer->saveButton(), nullptr);
    ASSERT_TRUE(turnUntil([&] { return !viewer->loadingProgress(); }));
    EXPECT_FALSE(loadedOnMain);
    ASSERT_NE(viewer->saveButton(), nullptr);
    auto* summary = viewer->findChild<QLabel*>("fileSummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->text().startsWith("big.pdf\n")) << summary->text().toStdString();

    // The viewer's own Save and Open write the bytes it holds off the main
    // thread as well, their buttons disabled meanwhile.
    const auto kept = folder->path() / "kept.pdf";
    // Answers in place of the file dialog. The setting is static, so it holds for later viewers
    // and for saveLoaded until it is replaced.
    app::MessagePreviewViewController::setSaveLocation(
        [&kept](QWidget*, const QString&) { return QString::fromStdString(kept.string()); });
    measured([&] { QTest::mouseClick(viewer->saveButton(), Qt::LeftButton); });
    // The button comes back through the main queue, which has not turned since the click, so it
    // must still be disabled here.
    EXPECT_FALSE(viewer->saveButton()->isEnabled()) << "the viewer's Save wrote on the main thread";
    // The enabled button marks the end of the write; the size of the file means something only
    // after that.
    ASSERT_TRUE(turnUntil([&] { return viewer->saveButton()->isEnabled(); }));
    EXPECT_EQ(fs::file_size(kept), static_cast<std::uintmax_t>(plain.size()));

    const auto bin = folder->path() / "bin";
    const auto noted = folder->path() / "opened.txt";
    fs::create_directories(bin);
    writeNotingScript(bin / "xdg-open", noted);
    const char* path = std::getenv("PATH");
    // The script's folder comes first in PATH, so it is found as xdg-open before a real one, while
    // the rest of PATH still supplies the commands the script uses. The changed cache folder keeps
    // the opened copy inside the test's own folder.
    const ScopedEnvironment desktop({{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                     {"XDG_CACHE_HOME", (folder->path() / "cache").string()}});
    measured([&] { QTest::mouseClick(viewer->openButton(), Qt::LeftButton); });
    EXPECT_FALSE(viewer->openButton()->isEnabled()) << "the viewer's Open wrote on the main thread";
    ASSERT_TRUE(turnUntil([&] { return viewer->openButton()->isEnabled(); }));
    // A second wait, because the script is a process of its own: the button can be enabled again
    // before the script has written its note.
    ASSERT_TRUE(turnUntil([&] { return fs::exists(noted); })) << "the desktop was not asked to open the copy";
    std::ifstream in(noted);
    const fs::path opened{std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
    EXPECT_EQ(opened.filename(), "big.pdf");
    EXPECT_EQ(fs::file_size(opened), static_cast<std::uintmax_t>(plain.size()));

    const auto target = folder->path() / "saved.pdf";
    app::MessagePreviewViewController::setSaveLocation(
        [&target](QWidget*, const QString&) { return QString::fromStdString(target.string()); });
    // Empty means the save has not ended, which the wait must tell apart from a save that ended
    // with false.
    std::optional<bool> saved;
    measured([&] {
        run(actions(message)[0]);
        ASSERT_EQ(shares.size(), 1u);
        // Sharing hands over a loader and no bytes, so the reading is left to saveLoaded.
        EXPECT_FALSE(shares[0].bytes);
        app::MessagePreviewViewController::saveLoaded(nullptr, watched(shares[0]), [&saved](bool ok) { saved = ok; });
    });
    ASSERT_TRUE(turnUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    EXPECT_FALSE(loadedOnMain);
    EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(plain.size()));
    // Covers the measured steps so far: opening the viewer, both clicks, the share and the turns
    // of the loop while waiting.
    EXPECT_LT(longest, 100.0) << "ms of main-thread work in one turn";

    // Its stored file gone: the viewer and the save say so.
    fs::remove(folder->path() / "Documents" / "att" / "big.pdf");
    // The cache may still hold the decrypted bytes from the earlier reads; unless it is emptied,
    // the load could succeed with the file gone.
    bytes.removeAllObjects();
    // The recorded preview can be used again, because its loader looks for the bytes when it is
    // called and not when the preview was made.
    app::MessagePreviewViewController gone(previews[0]);
    ASSERT_TRUE(turnUntil([&] { return !gone.loadingProgress(); }));
    EXPECT_EQ(gone.saveButton(), nullptr);
    auto* note = gone.findChild<QLabel*>("fileSummary");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().endsWith(QString::fromStdString(framework::L10n::attachmentNotLoaded())));
    // Cleared so that the wait below cannot end at once on the earlier success.
    saved.reset();
    app::MessagePreviewViewController::saveLoaded(nullptr, previews[0], [&saved](bool ok) { saved = ok; });
    ASSERT_TRUE(turnUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
}

TEST_F(ChatMessageActions, ResendCarriesTheAttachmentAndDeletesTheOriginalOnlyAfterItWentOut) {
    auto failed = stored(false, "See this", MessageStateModel::error);
    ASSERT_EQ(storedCount(), 1u);
    // (Reading the list refreshes the message from the store: the
    // attachment is set afterwards, as the chat service holds it.)
    failed->setLocalAttachentData(sealedAttachment(QByteArray("plain report"), "/att/report.txt"));

    // The action is finished as soon as the read has been started, so it has nothing to reload;
    // the deletion follows later, from the send's completion.
    EXPECT_EQ(run(actions(failed)[1]), Outcome::noReloadneeded);
    EXPECT_TRUE(sends.empty()) << "the attachment was read on the main thread";
    ASSERT_TRUE(sendsReach(1));
    EXPECT_EQ(sends[0].text, "See this");
    EXPECT_EQ(sends[0].to, "anna@pbx");
    EXPECT_TRUE(sends[0].secure);
    ASSERT_TRUE(sends[0].attachment);
    // The bytes sent are the decrypted ones. std::get throws if the descriptor holds another kind
    // of content, which would fail the test as well.
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(sends[0].attachment->content),
              (std::vector<std::uint8_t>{'p', 'l', 'a', 'i', 'n', ' ', 'r', 'e', 'p', 'o', 'r', 't'}));
    // This message has no descriptor with a name from a sender, so the name comes from the stored
    // path "/att/report.txt".
    EXPECT_EQ(sends[0].attachment->fileName, "report.txt");
    EXPECT_EQ(storedCount(), 1u) << "nothing deleted before the send ended";

    // A string reports a failed send. The original has to survive it, or the user would lose the
    // message and could not try again, as the next step does.
    sends[0].completion(std::string("not connected"));
    EXPECT_EQ(storedCount(), 1u) << "a failed send keeps the original";
    run(actions(failed)[1]);
    ASSERT_TRUE(sendsReach(2));
    // std::nullopt reports success, and just then the original goes: the count falls from 1 to 0.
    sends[1].completion(std::nullopt);
    EXPECT_EQ(storedCount(), 0u);

    // An attachment that cannot be read is not resent without it.
    auto broken = stored(false, "Lost", MessageStateModel::error);
    broken->setLocalAttachentData(framework::LocalData{"/att/missing.bin", std::nullopt});
    run(actions(broken)[1]);
    // That nothing is sent can be shown only by waiting for it. Two sends are recorded already, so
    // a third within half a second would be this one.
    EXPECT_FALSE(sendsReach(3, 500));
    // Without a partner nothing happens and nothing completes.
    auto lonely = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
    // Made directly and not through stored(), which would give it a partner. Outgoing and failed
    // is what makes the resend appear; with neither text nor attachment there is no share before
    // it, so it is at position 0.
    lonely->setOutgoing(true);
    lonely->setState(MessageStateModel::error);
    bool completed = false;
    ASSERT_EQ(actions(lonely)[0]->actionType(), MessageAction::ActionType::sendRetry);
    // Called without run(), which expects a completion, while here the absence of one is what is
    // checked.
    actions(lonely)[0]->action()(nullptr, nullptr, [&completed](Outcome) { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(sends.size(), 2u);
}

// A failed message whose attachment cannot be read any more, resent through
// the program's own services: nothing goes out, an alert says what failed and
// what to do, and the message stays failed with its resend action.
TEST_F(ChatMessageActions, AResendWhoseAttachmentCannotBeReadTellsTheUserAndStaysFailed) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    // The alert manager is shared by the whole process, so the test lends it this window to show
    // alerts on and takes it back at the end.
    app::AlertManager::shared().mainSceneWindowSceneWindow = &window;
    // The program's own services are kept for what they do on a failure, the part under test. Only
    // the repository, the send and the attachments are replaced, so nothing touches a real store
    // or connection.
    auto program = app::programChatMessageActionServices();
    program.repository = services.repository;
    program.send = services.send;
    program.attachments = services.attachments;
    auto broken = stored(false, "Lost", MessageStateModel::error);
    broken->setLocalAttachentData(framework::LocalData{"/att/missing.bin", std::nullopt});
    // The message has a text, so share is at 0 and resend at 1.
    const auto resend = app::chatMessageActions(broken, program)[1];
    ASSERT_EQ(resend->actionType(), MessageAction::ActionType::sendRetry);
    resend->action()(&window, nullptr, nullptr);

    QMessageBox* alert = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        drainer->drain();
        // The assignment inside the condition keeps the alert that was found for the checks after
        // the wait.
        return (alert = app::AlertManager::visibleAlert(&window)) != nullptr;
    }, 5000)) << "the failure is told, not only logged";
    // A plain check and not an assertion that ends the test: the window must be taken back from
    // the alert manager below even when no alert came.
    if (alert) {
        EXPECT_EQ(alert->informativeText().toStdString(), framework::L10n::resendAttachmentUnreadable());
        alert->close();
    }
    EXPECT_TRUE(sends.empty());
    EXPECT_EQ(storedCount(), 1u) << "the failed message stays";
    EXPECT_EQ(broken->state(), MessageStateModel::error);
    // Reading the count has refreshed the message from the store, so this also shows that the
    // stored copy still counts as failed.
    EXPECT_TRUE(app::canResendMessage(*broken));
    app::AlertManager::shared().mainSceneWindowSceneWindow = nullptr;
}

TEST_F(ChatMessageActions, APeersFileNameIsOfferedAsItsLastCleanComponentOnly) {
    struct Row {
        std::optional<std::string> sent;
        const char* stored;
        const char* offered;
    };
    // The backslash separates folders too, so a Windows path is cut down to "boot.ini". Control
    // characters are dropped, not replaced. When nothing usable is left, as with ".." or "dir/",
    // the name is "attachment"; when no name was sent, the stored file's own name is used.
    const Row rows[] = {
        {"holiday.jpg", "/att/x", "holiday.jpg"},
        {"../../etc/passwd", "/att/x", "passwd"},
        {"..\\..\\boot.ini", "/att/x", "boot.ini"},
        {"tab\tand\nnewline.txt", "/att/x", "tabandnewline.txt"},
        {"..", "/att/x", "attachment"},
        {"dir/", "/att/x", "attachment"},
        {std::nullopt, "/att/stored.pdf", "stored.pdf"},
    };
    for (const auto& row : rows) {
        // The name is worked out from the message alone, so neither a store nor a file is needed.
        framework::VelistoMessageModel message(dazererkit::UUID::timeBased());
        message.setLocalAttachentData(framework::LocalData{row.stored, std::nullopt});
        if (row.sent) {
            dazererkit::AttachmentDescriptorModel descriptor;
            descriptor.fileName = row.sent;
            message.setAttachmentDescriptor(descriptor);
        }
        EXPECT_EQ(app::suggestedAttachmentName(message), row.offered) << row.sent.value_or("-");
    }
}

TEST_F(ChatMessageActions, AnAttachmentNameWithMarkupIsShownAsWrittenInTheTitleAndTheSummary) {
    const std::string name = "<font color=red size=7>URGENT</font><img src=file:///etc/passwd>.bin";
    // The name goes straight to the viewer, past the cleaning of peers' names, so the labels
    // themselves have to cope with it. The four bytes are neither text nor a picture, which makes
    // the viewer show its summary.
    app::MessageContentView content{name, std::nullopt, std::vector<std::uint8_t>{0, 1, 2, 0xFF}, name, {}};
    uikit::NavigationController navigation;
    auto* viewer = new app::MessagePreviewViewController(content);
    // The viewer is handed to the stack and the stack to the navigation, so the labels are looked
    // at while `navigation` is alive.
    navigation.setContent(new uikit::NavigationStack(viewer));
    auto* title = navigation.findChild<QLabel*>("navigationTitle");
    auto* summary = viewer->findChild<QLabel*>("fileSummary");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(summary, nullptr);
    for (QLabel* label : {title, summary}) {
        // Left to itself, a QLabel guesses from the text whether it is markup, and would then draw
        // the font and load the picture; the plain format rules that out.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_TRUE(label->text().startsWith(QString::fromStdString(name))) << label->objectName().toStdString();
    }
}

// The viewer's Open: the desktop's application for the file's type (set
// in a private XDG folder to a script that notes what it was given) gets a
// private copy of the attachment under the sender's name.
TEST_F(ChatMessageActions, OpenHandsAPrivateCopyToTheDesktopsApplicationForItsType) {
    const auto xdg = folder->path() / "xdg";
    const auto noted = folder->path() / "opened.txt";
    fs::create_directories(xdg / "config");
    fs::create_directories(xdg / "data" / "applications");
    const auto script = xdg / "open-script";
    writeNotingScript(script, noted);
    // %f in the Exec line is replaced by the path of the file to open, which reaches the script as
    // its first argument.
    std::ofstream(xdg / "data" / "applications" / "calvoria-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" << script.string()
        << " %f\nMimeType=application/pdf;\n";
    // Makes the test's entry the default for PDF, so the choice does not depend on what the
    // machine has installed.
    std::ofstream(xdg / "config" / "mimeapps.list") << "[Default Applications]\napplication/pdf=calvoria-test-viewer.desktop\n";
    // The data and config folders hide the user's own settings. The variables given as
    // std::nullopt would lead xdg-open to a particular desktop's opener or a browser instead of
    // the entry written above.
    const ScopedEnvironment environment({
        {"XDG_CONFIG_HOME", (xdg / "config").string()}, {"XDG_DATA_HOME", (xdg / "data").string()},
        {"XDG_DATA_DIRS", (xdg / "data").string()},     {"XDG_CACHE_HOME", (folder->path() / "cache").string()},
        {"XDG_CURRENT_DESKTOP", std::nullopt},          {"DE", std::nullopt},
        {"BROWSER", std::nullopt},
        // xdg-open asks the desktop only where there is a display to show on.
        {"WAYLAND_DISPLAY", std::string("calvoria-test-display")}});

    // Begins like a real PDF, so the type comes out the same whether it is judged by the name or
    // by the content.
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    app::MessageContentView content{"report.pdf", std::nullopt, std::vector<std::uint8_t>(pdf.begin(), pdf.end()),
                                    "report.pdf", {}};
    // The content already holds its bytes, so there is no loading to wait for and the Open button
    // is there at once.
    app::MessagePreviewViewController viewer(content);
    ASSERT_NE(viewer.openButton(), nullptr);
    QTest::mouseClick(viewer.openButton(), Qt::LeftButton);
    // The copy is written off the main thread; the desktop is asked from the main queue.
    for (int i = 0; i < 200 && !fs::exists(noted); ++i) {
        // Each round delivers what the writing thread reported and then waits 50 ms while Qt's
        // events run; 200 rounds allow about ten seconds.
        drainer->drain();
        QTest::qWait(50);
    }
    ASSERT_TRUE(fs::exists(noted)) << "the desktop's application was not started";
    std::ifstream in(noted);
    const fs::path opened{std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
    EXPECT_EQ(opened.filename(), "report.pdf");
    // rfind with start 0 can match only at the beginning, so this says that the copy lies below
    // the test's cache folder.
    EXPECT_EQ(opened.string().rfind((folder->path() / "cache").string(), 0), 0u) << opened;
    std::ifstream copy(opened, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>()), pdf);
    // An exact comparison: the owner may read and write the copy and nobody else has any access,
    // and the next line asks the same of its folder.
    EXPECT_EQ(fs::status(opened).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(opened.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ChatMessageActions, TheViewerShowsTextOrTellsWhyNotAndSavesWhereTheUserChooses) {
    // A content with text and no bytes gets a read-only text view and no Save button.
    app::MessageContentView text{"Error", std::string("Line one\nLine two"), std::nullopt, "", {}};
    app::MessagePreviewViewController textViewer(text);
    ASSERT_NE(textViewer.textView(), nullptr);
    EXPECT_TRUE(textViewer.textView()->isReadOnly());
    EXPECT_EQ(textViewer.textView()->toPlainText(), "Line one\nLine two");
    EXPECT_EQ(textViewer.saveButton(), nullptr);

    // Bytes that are neither text nor a picture get neither view, just the summary with the name
    // on its first line.
    app::MessageContentView binary{"blob.bin", std::nullopt, std::vector<std::uint8_t>{0, 1, 2, 0xFF}, "blob.bin", {}};
    app::MessagePreviewViewController binaryViewer(binary);
    EXPECT_EQ(binaryViewer.textView(), nullptr);
    EXPECT_EQ(binaryViewer.imageArea(), nullptr);
    auto* summary = binaryViewer.findChild<QLabel*>("fileSummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->text().startsWith("blob.bin\n"));

    QString offered;
    const auto target = folder->path() / "saved.bin";
    app::MessagePreviewViewController::setSaveLocation([&offered, &target](QWidget*, const QString& suggested) {
        // Notes the name the viewer suggests to the dialog, then answers with a different path, to
        // show that the file goes where the user chose.
        offered = suggested;
        return QString::fromStdString(target.string());
    });
    ASSERT_NE(binaryViewer.saveButton(), nullptr);
    QTest::mouseClick(binaryViewer.saveButton(), Qt::LeftButton);
    EXPECT_EQ(offered, "blob.bin");
    // The file is written off the main thread; reading it before the button is enabled again could
    // find it missing or incomplete.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        drainer->drain();
        return binaryViewer.saveButton()->isEnabled();
    }, 10000));
    std::ifstream saved(target, std::ios::binary);
    // The length is given because the first byte is zero, which would otherwise end the string and
    // leave it empty.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), std::string("\0\1\2\xFF", 4));
    // Cancelling the dialog writes nothing.
    app::MessagePreviewViewController::setSaveLocation([](QWidget*, const QString&) { return QString(); });
    // An empty path is how the dialog reports a cancel; saveBytes then returns false.
    EXPECT_FALSE(app::MessagePreviewViewController::saveBytes(nullptr, {1}, "x"));
}

}  // namespace
