#pragma once
// The voice message recorder: a rounded panel over the conversation with
// the elapsed time above Cancel, Record/Stop and Send. It records into a
// file of its own in the recordings folder, keeps only the latest
// recording, hands it to `sendRecording` on Send and deletes it right
// after, and deletes it on Cancel and whenever the panel goes away
// otherwise (its window closed, the program ended: what a crash leaves is
// removed at the next start).
//
// - Record works only while the recorder factory has a source; without
//   one it is disabled and a short text says why.
// - A recorder that cannot be made leaves the panel empty with the error
//   text, never showing a recording that is not there.
// - Files are named by the set-up time on the 24-hour clock with
//   milliseconds, created exclusively (a clash gets "-1", "-2" ...).
// - The elapsed time shows every 0.1 s while recording (a QTimer).
// - The panel takes the theme's background, text colour and corner radius,
//   and follows a theme change.
// Main thread.

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Util/VoiceRecorder.h"
#include "platform/Cancellable.h"

namespace app {

class VoiceRecordViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 200;
    static constexpr const char* kFileExtension = "caf";

    struct Environment {
        std::shared_ptr<VoiceRecorderFactory> recorders;  // none: the default
        std::filesystem::path recordingsFolder;           // none: the default
        std::function<QDateTime()> now;                   // none: the clock
    };

    explicit VoiceRecordViewController(Environment environment = {}, QWidget* parent = nullptr);
    ~VoiceRecordViewController() override;

    // "<XDG data>/calvoria/voicemessages", in a private (0700) folder.
    static std::filesystem::path defaultRecordingsFolder();
    // The factory of screens made without one (none: the sound server's).
    static void setDefaultRecorderFactory(std::shared_ptr<VoiceRecorderFactory> factory);
    // Deletes recordings left from an earlier run (at program start).
    static void removeLeftoverRecordings(const std::filesystem::path& folder = defaultRecordingsFolder());
    // 5 -> "0:05", 65 -> "1:05", 600 -> "10:00".
    static std::string recordingTimeText(int seconds);

    // Gets the recording on Send; the file is deleted once it returns.
    std::function<void(const std::filesystem::path& recording)> sendRecording;

    QLabel* durationLabel() const { return durationLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* recordAndStopButton() const { return recordAndStopButton_; }
    QPushButton* sendButton() const { return sendButton_; }
    QWidget* wrapperView() const { return wrapperView_; }
    bool recordPermissionGranted() const { return recordPermissionGranted_; }
    const std::optional<std::string>& currentVoiceRecordName() const { return currentVoiceRecordName_; }
    std::optional<std::filesystem::path> currentRecordingFile() const;
    VoiceRecorder* voiceRecorder() const { return voiceRecorder_.get(); }
    bool isTimerRunning() const { return reloadTimer_.isActive(); }
    const std::filesystem::path& recordingsFolder() const { return voiceRecordsPath_; }

    void recordButtonDidPress();
    void sendButtonDidPress();
    void cancelButtonDidPress();
    // One display tick (the timer's).
    void reloadTick();

signals:
    // The panel closed (Send, Cancel); it deletes itself afterwards.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void checkRecordPermission();
    bool setupVoiceRecorder();
    void removePreviousRecording();
    void stopRecording();
    void updateSendButton();
    void dismiss();
    void showMessage(const std::string& text);
    void applyTheme();

    Environment env_;
    std::filesystem::path voiceRecordsPath_;
    QLabel* durationLabel_;
    QLabel* messageLabel_;
    QPushButton* cancelButton_;
    QPushButton* recordAndStopButton_;
    QPushButton* sendButton_;
    QWidget* wrapperView_;
    std::unique_ptr<VoiceRecorder> voiceRecorder_;
    QTimer reloadTimer_;
    bool recordPermissionGranted_ = false;
    std::optional<std::string> currentVoiceRecordName_;
    bool dismissed_ = false;
    std::vector<platform::Cancellable> themeObservationTokens;
};

}  // namespace app
