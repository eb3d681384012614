#pragma once
// A chat message's audio attachment (a received or sent voice message) as
// the playable content the voicemail player takes: its bytes are the
// attachment's plain content, read and decrypted on a pool thread when the
// player asks. Its length is not carried with the message: it reads 0 until
// the player has the recording and knows it. Read marks are the
// conversation's, so playing one marks nothing.

#include <string>

#include "app/Util/LocalDataExtensions.h"
#include "framework/DazErer/BubbleItem.h"
#include "framework/UserDefaults/LocalData.h"

namespace app {

class ChatVoiceMessage : public framework::AudioContent {
public:
    explicit ChatVoiceMessage(framework::LocalData attachment, LocalDataContext context = {});

    const framework::LocalData& attachment() const { return attachment_; }

    double duration() const override { return 0; }
    // The attachment's file name.
    std::string summaryText() const override;
    // A missing or unreadable file completes with no data and an error.
    void loadAudioData(AudioCompletion completion) override;
    framework::Color titleColor() const override;
    void markAsRead() override {}

private:
    framework::LocalData attachment_;
    LocalDataContext context_;
};

}  // namespace app
