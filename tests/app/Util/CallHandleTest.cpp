// Numbers from links and start-call interactions, and the Bluetooth check
// of the audio route.

#include <gtest/gtest.h>

#include "CallProviderFakes.h"
#include "ServiceTestSupport.h"
#include "app/Models/AudioRouteCheck.h"
#include "app/Util/CallHandle.h"

namespace {

// With isURL true the text needs a tel or callto scheme at its very start, in upper or lower case.
// With false it is taken as a bare handle, and a tel scheme in front then gives no number.
TEST(CallHandle, LinksAndTexts) {
    struct Row {
        const char* text;
        bool isURL;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows{
        {"TEL://030-1234;phone-context=x", true, "030-1234"},
        {"tel:+49 30 1234", true, "+49 30 1234"},
        {"callto:queue:201?subject=x", true, "201"},
        {"CALLTO://Queue:7;a?b", true, "7"},
        {"sip:201@pbx", true, std::nullopt},
        {"https://tel:201", true, std::nullopt},
        {"tel:", true, std::nullopt},
        {"Queue:55", false, "55"},
        {"201;x", false, "201"},
        {"", false, std::nullopt},
        {"tel:201", false, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(app::callHandle(row.text, row.isURL), row.expected) << row.text;
}

TEST(CallHandle, StartCallInteractions) {
    auto logger = qvlogging::Logger::create("call-handle-test");
    auto capture = std::make_shared<apptest::LogCapture>();
    logger->add(capture);
    auto person = [](framework::INPersonHandleType type, std::optional<std::string> value) {
        framework::INPerson p;
        p.personHandle = framework::INPersonHandle{std::move(value), type, std::nullopt};
        return p;
    };
    using T = framework::INPersonHandleType;
    framework::StartCallIntent intent;
    // The first contact has the wrong handle type and the second has no value, so the search must
    // go on to the third. Its text is trimmed as a link's is: "Queue:030;x" gives "030".
    intent.contacts = {person(T::emailAddress, "anna@example.org"), person(T::phoneNumber, std::nullopt),
                       person(T::phoneNumber, "Queue:030;x")};
    EXPECT_EQ(app::startCallHandle(framework::INInteraction{intent}, *logger), "030");
    EXPECT_EQ(capture->count("No Contacts with phoneNumber Found"), 0);

    intent.contacts = {person(T::phoneNumber, std::nullopt), person(T::emailAddress, "Anna@Example.org")};
    // Only a dialable number is called: an address gives none (the call-failed alert).
    EXPECT_EQ(app::startCallHandle(framework::INInteraction{intent}, *logger), std::nullopt);
    // The capture keeps its lines for the whole test, so 1 means that this call logged the line
    // and the successful one above did not.
    EXPECT_EQ(capture->count("No Contacts with phoneNumber Found"), 1);

    intent.contacts = {person(T::phoneNumber, std::nullopt)};
    EXPECT_EQ(app::startCallHandle(framework::INInteraction{intent}, *logger), std::nullopt);
    EXPECT_EQ(app::startCallHandle(framework::INInteraction{framework::SendMessageIntent{}}, *logger), std::nullopt);
    EXPECT_EQ(app::startCallHandle(std::nullopt, *logger), std::nullopt);
}

// Both filled lists hold the same two ports, so just their order can change the answer. A check
// that looked for a headset anywhere in the list would fail on the speaker-first one.
TEST(AudioRouteCheck, OnlyTheFirstOutputCounts) {
    apptest::RecordingAudioSession session;
    const sip::AudioPortDescription speaker{"Speaker", "spk", sip::AudioPortType::builtInSpeaker};
    const sip::AudioPortDescription headset{"Headset", "bt", sip::AudioPortType::bluetooth};
    EXPECT_FALSE(app::isBluetoothHeadsetConnected(session));
    session.outputs = {speaker, headset};
    EXPECT_FALSE(app::isBluetoothHeadsetConnected(session));
    session.outputs = {headset, speaker};
    EXPECT_TRUE(app::isBluetoothHeadsetConnected(session));
}

}  // namespace
