// The hosted presence avatar, the avatar factory and the contact avatar
// images with their cache, offscreen.

#include <gtest/gtest.h>

#include <QBuffer>
#include <filesystem>
#include <thread>

#include "../Theme/ViewTestSupport.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/Avatar/StaticAvatarViewDataSource.h"
#include "framework/Contacts/Contact.h"
#include "framework/Intents/IntentInteractionManager.h"
#include "framework/Intents/PersonPictureProvider.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/ContactAvatarImages.h"
#include "framework/Views/DefaultAvatarView.h"
#include "framework/Views/OLDAvatarView.h"
#include "framework/Views/VessaAvatarUIView.h"

namespace {

using namespace framework;
using State = AvatarStateInfo::AvatarState;
using Chat = AvatarStateInfo::ChatState;
using vessaavatar::VessaChatState;
using vessaavatar::VessaPhoneState;

const auto* const kPresenceAvatarEnvironment = ::testing::AddGlobalTestEnvironment(new viewtest::GroupFolder);

class PresenceAvatarTest : public viewtest::ViewTest {
protected:
    // Puts the shared settings back after each test, since they outlive the fixture and would
    // otherwise decide which view or picture the next test gets.
    void TearDown() override {
        SharedDefaults::shared().avatarStyle.setWrappedValue(AvatarStyle::quorvin);
        SharedDefaults::shared().extendedImageMapping.setWrappedValue(false);
        ViewTest::TearDown();
    }
};

using viewtest::png;

// Follows the path from data source to view model. Initials are copied at once in setDataSource(),
// while states travel through the main queue and arrive only when it is drained.
TEST_F(PresenceAvatarTest, HostedViewFollowsItsDataSource) {
    VessaAvatarUIView view(false, 2.0);
    const auto& model = view.model();
    EXPECT_EQ(model->phoneState.get(), VessaPhoneState::unAvailable);

    auto source = std::make_shared<StaticAvatarViewDataSource>("AB");
    // Sent before the view subscribes; the subject keeps it as its current value, so the view
    // still receives it.
    source->statePublisher().send(AvatarStateInfo{State::available, Chat::away, {}});
    view.setDataSource(source);
    EXPECT_EQ(model->initials.get(), "AB");
    EXPECT_EQ(model->phoneState.get(), VessaPhoneState::unAvailable);  // delivered through the main queue
    queue().drain();
    EXPECT_EQ(model->phoneState.get(), VessaPhoneState::available);
    EXPECT_EQ(model->chatState.get(), VessaChatState::away);
    EXPECT_FALSE(model->isDndActive.get());
    EXPECT_FALSE(model->isRedirectionActive.get());

    // Phone and chat state are mapped independently. Chat::no becomes an absent flag rather than a
    // value of its own, Chat::available becomes online, and offline and alienUser stay distinct
    // phone states.
    struct Row {
        State state;
        Chat chat;
        VessaPhoneState phone;
        std::optional<VessaChatState> flag;
    };
    for (const Row& row : {Row{State::offline, Chat::no, VessaPhoneState::unAvailable, std::nullopt},
                           Row{State::alienUser, Chat::available, VessaPhoneState::alienUser, VessaChatState::online},
                           Row{State::ringing, Chat::dnd, VessaPhoneState::ringing, VessaChatState::dnd},
                           Row{State::onPhone, Chat::away, VessaPhoneState::onPhone, VessaChatState::away}}) {
        source->statePublisher().send(AvatarStateInfo{row.state, row.chat, {}});
        queue().drain();
        EXPECT_EQ(model->phoneState.get(), row.phone);
        EXPECT_EQ(model->chatState.get(), row.flag);
    }

    // Removing the source clears the initials but leaves the last state, onPhone from the final
    // row, in place. The state sent afterwards must not arrive even after a drain, which shows
    // that the subscription has ended.
    view.setDataSource(nullptr);
    EXPECT_FALSE(model->initials.get());
    EXPECT_EQ(model->phoneState.get(), VessaPhoneState::onPhone);
    source->statePublisher().send(AvatarStateInfo{State::available, Chat::no, {}});
    queue().drain();
    EXPECT_EQ(model->phoneState.get(), VessaPhoneState::onPhone);

    int taps = 0;
    view.setDidSelectBlock([&] { ++taps; });
    ASSERT_TRUE(model->didSelectBlock);
    model->didSelectBlock();
    EXPECT_EQ(taps, 1);
}

// The style is read when the factory is called. Changing it affects the next view only; the ring
// made earlier keeps its class.
TEST_F(PresenceAvatarTest, FactoryFollowsTheAvatarStyleAtEachCall) {
    auto ring = DefaultAvatarView::with(true);
    EXPECT_NE(dynamic_cast<OLDAvatarView*>(ring.get()), nullptr);
    SharedDefaults::shared().avatarStyle.setWrappedValue(AvatarStyle::vessa);
    auto hosted = DefaultAvatarView::with(false, 2.0);
    EXPECT_NE(dynamic_cast<VessaAvatarUIView*>(hosted.get()), nullptr);
    EXPECT_NE(dynamic_cast<OLDAvatarView*>(ring.get()), nullptr);
}

// A contact with a fixed name and no numbers, so that two of them differ only in identifier and
// picture, the values these tests vary.
class TestContact final : public Contact {
public:
    std::string id;
    std::optional<ContactImage> picture;
    std::string uniqueIdentifier() const override { return id; }
    PersonNameComponents nameComponents() const override {
        PersonNameComponents n;
        n.givenName = "Ada";
        n.familyName = "Lovelace";
        return n;
    }
    std::optional<ContactImage> image() const override { return picture; }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override { return {}; }
    PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
    std::string sortString() const override { return ""; }
    void setSortString(std::string) override {}
    std::optional<std::string> company() const override { return std::nullopt; }
};

std::shared_ptr<TestContact> contact(std::string id, std::optional<ContactImage> picture = std::nullopt) {
    auto c = std::make_shared<TestContact>();
    c->id = std::move(id);
    c->picture = std::move(picture);
    return c;
}

class ContactAvatarTest : public PresenceAvatarTest {
protected:
    void SetUp() override {
        PresenceAvatarTest::SetUp();
        // mkdtemp() writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/contact-avatars-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        PresenceAvatarTest::TearDown();
    }
    // Searches recursively because the files lie in a subfolder of dir_; it returns an empty list
    // while nothing has been written.
    std::vector<std::filesystem::path> cached() const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
            if (e.is_regular_file()) files.push_back(e.path());
        return files;
    }
    std::filesystem::path dir_;
};

// The identifier contains "../", so it would leave the folder if it were used as a path. One file
// directly inside ContactAvatars with a name of 70 characters shows that only the hash goes into
// the name.
TEST_F(ContactAvatarTest, RenderedOnTheMainThreadAndCachedUnderTheHashedName) {
    ContactAvatarImages images(dir_);
    auto image = images.avatar(contact("../../escape", png(Qt::red)));
    ASSERT_TRUE(image);
    const auto files = cached();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path(), dir_ / "ContactAvatars");
    EXPECT_EQ(files[0].filename().string().size(), 64u + 6u);  // hex SHA-256 + ".cache"
    EXPECT_EQ(files[0], *images.cacheFile("../../escape"));
    // The .cache suffix names no image format, so Qt has to recognise the data by its header.
    QImage stored(QString::fromStdString(files[0].string()));
    EXPECT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), image->size());

    // The avatar is still rendered; only the file is missing, so the count stays at the 1 from the
    // first contact.
    ASSERT_TRUE(images.avatar(contact("")));
    EXPECT_EQ(cached().size(), 1u);  // an empty identifier is never cached
    EXPECT_FALSE(images.cacheFile(""));
}

// The lookup is consulted only while the mapping setting is on, hence 0 calls and then 1. Both
// avatars are requested for the identifier "x" and still differ, so the second call on the main
// thread isn't answered with the file the first one left.
TEST_F(ContactAvatarTest, ExtendedImageMappingTakesTheMatchPicture) {
    int lookups = 0;
    ContactAvatarImages images(dir_, [&](const Contact&) {
        ++lookups;
        return std::vector<std::shared_ptr<Contact>>{contact("book", png(Qt::blue))};
    });
    SharedDefaults::shared().avatarStyle.setWrappedValue(AvatarStyle::vessa);
    auto plain = images.avatar(contact("x"));
    EXPECT_EQ(lookups, 0);
    SharedDefaults::shared().extendedImageMapping.setWrappedValue(true);
    auto mapped = images.avatar(contact("x"));
    EXPECT_EQ(lookups, 1);
    ASSERT_TRUE(plain && mapped);
    // QImage::width() counts device pixels, so it is divided by the ratio to get logical units
    // before stepping 20 in from the right edge. An image 104 pixels wide at ratio 2, for example,
    // is 52 units wide and is sampled at x = 32.
    EXPECT_TRUE(viewtest::near(viewtest::pixel(*mapped, mapped->width() / mapped->devicePixelRatio() - 20, 20),
                               Qt::blue, 30));
    EXPECT_FALSE(viewtest::near(viewtest::pixel(*plain, plain->width() / plain->devicePixelRatio() - 20, 20),
                                Qt::blue, 30));
}

// Off the main thread avatar() doesn't render or wait: it returns what the cache holds and
// otherwise schedules a rendering on the main queue. The first call therefore gets nothing, the
// drain writes the file, and the second call finds it.
TEST_F(ContactAvatarTest, OffTheMainThreadAnswersFromTheCache) {
    ContactAvatarImages images(dir_);
    auto person = contact("speed/dial/1", png(Qt::green));
    // Joining at once keeps the steps in a fixed order and lets the lambda capture result by
    // reference.
    auto offMain = [&] {
        std::optional<QImage> result;
        std::thread([&] { result = images.avatar(person); }).join();
        return result;
    };
    EXPECT_FALSE(offMain());
    EXPECT_TRUE(cached().empty());
    queue().drain();  // the scheduled rendering
    EXPECT_EQ(cached().size(), 1u);
    auto second = offMain();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isNull());
}

// Checks the route by which call intents get a contact's picture, through the installed provider
// and the shared ContactAvatarImages. That instance isn't given dir_, so the test judges by the
// images returned and not by cached().
TEST_F(ContactAvatarTest, AssistantPersonsGetTheAvatarPicture) {
    ContactAvatarImages::installAsPersonPictureProvider();
    auto person = contact("assistant-person", png(Qt::green));
    const auto call = IntentInteractionManager::startAudioCallIntent(*person, "+49 30 2", "x");
    const auto& image = call.contacts.at(0).image;
    ASSERT_TRUE(image);
    QImage decoded;
    // The intent carries encoded PNG bytes, so they are decoded before the size is compared with
    // the avatar rendered directly.
    ASSERT_TRUE(decoded.loadFromData(image->data(), static_cast<int>(image->size()), "PNG"));
    const auto rendered = ContactAvatarImages::shared().avatar(person);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(decoded.size(), rendered->size());

    // Off the main thread the contact the caller keeps may be gone before
    // the scheduled rendering runs; it renders from its own copy.
    auto other = contact("assistant-other", png(Qt::blue));
    std::optional<StartCallIntent> offMain;
    std::thread([&] { offMain = IntentInteractionManager::startAudioCallIntent(*other, "+49 30 3", "x"); }).join();
    ASSERT_TRUE(offMain);
    EXPECT_FALSE(offMain->contacts.at(0).image) << "nothing cached yet";
    // Drops the only owner before the drain, so a rendering that still referred to the caller's
    // contact would read a destroyed object.
    other.reset();
    queue().drain();
    std::thread([&] {
        // A new contact with the same identifier but no picture: the cache is keyed by identifier,
        // so the avatar rendered from the destroyed contact answers for this one.
        offMain = IntentInteractionManager::startAudioCallIntent(*contact("assistant-other"), "+49 30 3", "x");
    }).join();
    // The provider is process-wide, so it is removed again for the tests that follow; the result
    // checked below has already been fetched.
    PersonPictureProvider::install(nullptr);
    EXPECT_TRUE(offMain->contacts.at(0).image) << "answered from the cache";
}

}  // namespace
