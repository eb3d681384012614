// Avatar data: the static data source, presence colours and avatar sizes
// (over the process's settings in a temporary app-group folder).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "../Theme/GroupFolderEnvironment.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Avatar/StaticAvatarViewDataSource.h"
#include "framework/Theme/BaseTheme.h"
#include "framework/Theme/NamedColors.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace {

using namespace framework;
using State = AvatarStateInfo::AvatarState;
using Chat = AvatarStateInfo::ChatState;

// The initialiser runs before main(), which registers the environment in time for its SetUp() to
// precede the first test. gtest takes ownership of the object, and the variable only gives the
// call a place at namespace scope.
const auto* const kAvatarDataEnvironment = ::testing::AddGlobalTestEnvironment(new viewtest::GroupFolder);

// Reads the same object through each of its interfaces, as a view would that knows only one of
// them.
TEST(StaticAvatarViewDataSourceTest, StartsWithItsInitialsNoPictureAndTheEmptyState) {
    auto source = std::make_shared<StaticAvatarViewDataSource>("AB");
    const AvatarDataSource& asSource = *source;
    EXPECT_EQ(source->avatarImage(), nullptr);
    EXPECT_EQ(static_cast<const AvatarViewInitialDataSource&>(asSource).initials(), "AB");
    EXPECT_EQ(static_cast<const AvatarViewImageDataSource&>(asSource).avatarImage(), nullptr);

    std::vector<AvatarStateInfo> seen;
    auto old = static_cast<const AvatarViewStateDataSource&>(asSource).statePublisher();
    auto token = old.publisher().subscribe([&](const AvatarStateInfo& s) { seen.push_back(s); });
    // The publisher holds a current value and delivers it on subscribing, so one state has arrived
    // before anything was sent.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], AvatarStateInfo::empty());
    EXPECT_EQ(seen[0].state, State::alienUser);

    const AvatarStateInfo ringing{State::ringing, Chat::away, dazererkit::PEPState::fromGlobal(2, std::nullopt)};
    source->statePublisher().send(ringing);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], ringing);

    // Replaces the subject as a whole. The subscription belongs to the earlier one, so the state
    // sent next is not seen and the count stays at 2.
    source->setStatePublisher(platform::CurrentValueSubject<AvatarStateInfo>(AvatarStateInfo::empty()));
    source->statePublisher().send(AvatarStateInfo{State::onPhone, Chat::no, {}});
    EXPECT_EQ(seen.size(), 2u) << "subscribers of the old publisher hear nothing of the new one";

    source->setInitials(std::nullopt);
    EXPECT_EQ(source->initials(), std::nullopt);

    auto picture = std::make_shared<const ImageData>(ImageData{{1, 2, 3}, {}});
    // Compares pointers: the source shares the picture it was given and doesn't copy the data.
    EXPECT_EQ(StaticAvatarViewDataSource("CD", picture).avatarImage(), picture);
}

// Registers the four catalogue colours with distinct values, so that each expected colour points
// to one name. Available and ringing share green, while offline and alienUser both take the
// theme's light gray.
TEST(AvatarStateColorTest, StatesTakeTheThemesStatusColours) {
    NamedColors::registerColor("StatusGreen", Color::rgb(0, 1, 0));
    NamedColors::registerColor("StatusRed", Color::rgb(1, 0, 0));
    NamedColors::registerColor("StatusYellow", Color::rgb(1, 1, 0));
    NamedColors::registerColor("StatusOrange", Color::rgb(1, 0.5, 0));
    SimpleTheme theme("t", "T", Color::rgb(0, 0, 1));
    struct Row {
        State state;
        Color expected;
    };
    for (const Row& row : {Row{State::available, Color::rgb(0, 1, 0)}, Row{State::ringing, Color::rgb(0, 1, 0)},
                           Row{State::onPhone, Color::rgb(1, 0, 0)}, Row{State::offline, theme.quorvinLightGray()},
                           Row{State::alienUser, theme.quorvinLightGray()}})
        EXPECT_EQ(color(row.state, theme), row.expected) << static_cast<int>(row.state);
    EXPECT_EQ(color(Chat::no, theme), SystemColors::clear());
    EXPECT_EQ(color(Chat::available, theme), Color::rgb(0, 1, 0));
    EXPECT_EQ(color(Chat::away, theme), Color::rgb(1, 1, 0));
    EXPECT_EQ(color(Chat::dnd, theme), Color::rgb(1, 0.5, 0));
    // Clears the process-wide registry for later tests and serves as a last case: dnd was orange a
    // moment ago and is now clear, so the name is looked up at each call and not remembered.
    NamedColors::removeAll();
    EXPECT_EQ(color(Chat::dnd, theme), SystemColors::clear()) << "missing catalogue colour";
}

// The normal size depends on style and idiom, the small size on the style alone: vessa gives 52x40
// or 38x28 normally, but 35x27 when small in both idioms.
TEST(AvatarConstantsTest, SizesFollowStyleAndIdiom) {
    auto& style = SharedDefaults::shared().avatarStyle;
    struct Row {
        bool mac;
        AvatarStyle style;
        AvatarSize normal, small;
    };
    const Row rows[] = {
        {true, AvatarStyle::quorvin, {28, 28}, {27, 27}},
        {false, AvatarStyle::quorvin, {40, 40}, {27, 27}},
        {true, AvatarStyle::vessa, {38, 28}, {35, 27}},
        {false, AvatarStyle::vessa, {52, 40}, {35, 27}},
    };
    // Has to come before the loop, which overwrites both settings; it checks the values that apply
    // when nothing has been set.
    EXPECT_EQ(AvatarConstants::defaultSize(), (AvatarSize{28, 28})) << "a new installation on the desktop";
    for (const auto& row : rows) {
        AvatarConstants::setMacIdiom(row.mac);
        style.setWrappedValue(row.style);
        EXPECT_EQ(AvatarConstants::defaultSize(), row.normal) << row.mac;
        EXPECT_EQ(AvatarConstants::smallSize(), row.small) << row.mac;
    }
    // Idiom and style are process-wide, so they go back to the initial combination for the tests
    // that follow.
    AvatarConstants::setMacIdiom(true);
    style.setWrappedValue(AvatarStyle::quorvin);
}

}  // namespace
