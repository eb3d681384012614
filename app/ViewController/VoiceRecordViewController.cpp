/*
 * Records a voice message into a reserved file and keeps that file only until it is sent, replaced
 * or given up. recordButtonDidPress toggles: setupVoiceRecorder reserves the file and makes the
 * recorder, while stopRecording ends the recorder but leaves the file for Send.
 * currentVoiceRecordName_ stands for the file on disk; the path, the Send button's state and the
 * removal all derive from it. Send, Cancel, a Hide event and the destructor all reach
 * removePreviousRecording, and in each case the recording is over before its file is removed.
 */
#include "app/ViewController/VoiceRecordViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include "QVLogging/LoggerProvider.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"
#include "platform/Paths.h"

namespace app {

namespace {

qvlogging::Logger& recorderLog() { return *qvlogging::LoggerProvider::shared(); }

std::shared_ptr<VoiceRecorderFactory>& defaultRecorderFactory() {
    static std::shared_ptr<VoiceRecorderFactory> factory;
    return factory;
}

// Creates the file exclusively; answers its base name, none when no name is free.
std::optional<std::string> createRecordingFile(const std::filesystem::path& folder, const std::string& stem) {
    // Tries the bare stem, then stem-1 up to stem-99, 100 names in all. The open tests and
    // reserves the name in one step, so two callers cannot get the same file; the recorder is
    // later given the path of this file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        const auto path = folder / (name + "." + VoiceRecordViewController::kFileExtension);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a taken name is worth another attempt; a missing folder or a refused permission
        // would fail for the next name too.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path VoiceRecordViewController::defaultRecordingsFolder() {
    return platform::xdgDataHome() / "calvoria" / "voicemessages";
}

void VoiceRecordViewController::setDefaultRecorderFactory(std::shared_ptr<VoiceRecorderFactory> factory) {
    defaultRecorderFactory() = std::move(factory);
}

// Looks only at the folder itself, not below it. A missing folder gives an error code and an empty
// loop. It cannot tell an old recording from one a panel is using, so it must run before a panel
// records into this folder.
void VoiceRecordViewController::removeLeftoverRecordings(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code kind;
        if (entry.is_regular_file(kind) && entry.path().extension() == std::string(".") + kFileExtension)
            std::filesystem::remove(entry.path(), kind);
    }
}

// Negative values count as 0. 125 gives 125 / 60 = 2 and the rest 5, padded to "2:05". Minutes are
// not split into hours, so 3600 gives "60:00".
std::string VoiceRecordViewController::recordingTimeText(int seconds) {
    seconds = std::max(0, seconds);
    const int rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest <= 9 ? ":0" : ":") + std::to_string(rest);
}

VoiceRecordViewController::VoiceRecordViewController(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    setObjectName(QStringLiteral("VoiceRecordViewController"));
    // A factory passed in comes first, then the program-wide default, then the Linux one. The
    // choice is made once, so setDefaultRecorderFactory does not reach panels that already exist.
    if (!env_.recorders) env_.recorders = defaultRecorderFactory() ? defaultRecorderFactory() : linuxVoiceRecorderFactory();
    if (!env_.now) env_.now = [] { return QDateTime::currentDateTime(); };
    voiceRecordsPath_ = env_.recordingsFolder.empty() ? defaultRecordingsFolder() : env_.recordingsFolder;

    wrapperView_ = new QWidget(this);
    wrapperView_->setObjectName(QStringLiteral("wrapperView"));
    wrapperView_->setAttribute(Qt::WA_StyledBackground);
    wrapperView_->setFixedHeight(kDefaultHeight);
    durationLabel_ = new QLabel(QStringLiteral("0:00"), wrapperView_);
    durationLabel_->setObjectName(QStringLiteral("durationLabel"));
    durationLabel_->setAlignment(Qt::AlignCenter);
    QFont big = durationLabel_->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    durationLabel_->setFont(big);
    messageLabel_ = new QLabel(wrapperView_);
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setWordWrap(true);
    messageLabel_->hide();
    cancelButton_ = new QPushButton(QString::fromStdString(framework::L10n::cancel()), wrapperView_);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    recordAndStopButton_ = new QPushButton(QString::fromStdString(framework::L10n::voiceRecordRecord()), wrapperView_);
    recordAndStopButton_->setObjectName(QStringLiteral("recordAndStopButton"));
    sendButton_ = new QPushButton(QString::fromStdString(framework::L10n::titleSendMessage()), wrapperView_);
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    for (auto* button : {cancelButton_, recordAndStopButton_, sendButton_}) button->setFlat(true);

    auto* inner = new QVBoxLayout(wrapperView_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    auto* top = new QVBoxLayout();
    top->addWidget(durationLabel_, 1);
    top->addWidget(messageLabel_);
    // The text area and the button row both get stretch 1 without spacing, so the panel's 200
    // pixels split into 100 each unless a minimum size needs more.
    inner->addLayout(top, 1);
    auto* stackView = new QHBoxLayout();
    stackView->setSpacing(0);
    for (auto* button : {cancelButton_, recordAndStopButton_, sendButton_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        stackView->addWidget(button, 1);
    }
    inner->addLayout(stackView, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 0, 20, 0);
    outer->addStretch(1);
    outer->addWidget(wrapperView_);
    outer->addStretch(1);

    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](VoiceRecordViewController& panel, const framework::ThemeRef& theme) {
            if (theme) panel.applyTheme();
        })));

    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelButtonDidPress(); });
    connect(recordAndStopButton_, &QPushButton::clicked, this, [this] { recordButtonDidPress(); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { sendButtonDidPress(); });
    // The label shows whole seconds, so with ten ticks a second a new second appears about 0.1 s
    // late at worst while the event loop is free.
    reloadTimer_.setInterval(100);
    connect(&reloadTimer_, &QTimer::timeout, this, [this] { reloadTick(); });

    updateSendButton();
    checkRecordPermission();
}

// The body runs while the child widgets still exist, which stopRecording needs because it sets
// button text and state.
VoiceRecordViewController::~VoiceRecordViewController() {
    // However the panel goes, no recording stays behind.
    stopRecording();
    removePreviousRecording();
}

std::optional<std::filesystem::path> VoiceRecordViewController::currentRecordingFile() const {
    if (!currentVoiceRecordName_) return std::nullopt;
    return voiceRecordsPath_ / (*currentVoiceRecordName_ + "." + kFileExtension);
}

// Asked once, at construction: a source that appears later does not enable this panel. Granted
// also means that env_.recorders is not null, which setupVoiceRecorder relies on.
void VoiceRecordViewController::checkRecordPermission() {
    recordPermissionGranted_ = env_.recorders && env_.recorders->hasUsableSource();
    recordAndStopButton_->setEnabled(recordPermissionGranted_);
    if (!recordPermissionGranted_) showMessage(framework::L10n::voiceRecordNoSource());
}

void VoiceRecordViewController::showMessage(const std::string& text) {
    messageLabel_->setText(QString::fromStdString(text));
    messageLabel_->setVisible(!text.empty());
}

void VoiceRecordViewController::recordButtonDidPress() {
    if (!recordPermissionGranted_) return;
    if (voiceRecorder_ && voiceRecorder_->isRecording()) {
        stopRecording();
        return;
    }
    showMessage({});
    if (!setupVoiceRecorder() || !voiceRecorder_->record()) {
        // Nothing records: the panel stays empty and says so.
        voiceRecorder_.reset();
        // The recorder is gone before the file is deleted. After a failed record() the name is
        // that of the new file; after a failed setup it is still that of the previous recording,
        // so that one goes.
        removePreviousRecording();
        showMessage(framework::L10n::voiceRecordFailed());
        updateSendButton();
        return;
    }
    reloadTimer_.start();
    recordAndStopButton_->setText(QString::fromStdString(framework::L10n::voiceRecordStop()));
    updateSendButton();
}

// On failure currentVoiceRecordName_ still names the previous recording, if there is one, and a
// reserved file that got no recorder is removed here. On success the recorder and the new name are
// in place, but recording has not started; the caller does that.
bool VoiceRecordViewController::setupVoiceRecorder() {
    std::error_code error;
    if (!platform::createPrivateFolders(voiceRecordsPath_, error)) {
        recorderLog().error("AVAudioRecorder error:" + error.message());
        return false;
    }
    const auto name = createRecordingFile(voiceRecordsPath_, env_.now().toString(QStringLiteral("dd-MM-yyyy-HH-mm-ss-zzz")).toStdString());
    if (!name) {
        recorderLog().error("AVAudioRecorder error:no free recording name");
        return false;
    }
    const auto file = voiceRecordsPath_ / (*name + "." + kFileExtension);
    auto recorder = env_.recorders->make(file);
    if (!recorder) {
        recorderLog().error("AVAudioRecorder error:" + recorder.error().message);
        std::filesystem::remove(file, error);
        return false;
    }
    voiceRecorder_ = std::move(recorder).value();
    voiceRecorder_->didFinishRecording = [this](bool successfully) {
        if (!successfully) stopRecording();
    };
    voiceRecorder_->encodeErrorDidOccur = [](const std::string& text) {
        recorderLog().error("audioRecorderEncodeErrorDidOccur " + text);
    };
    // The previous file goes by its own path, never by the new name.
    removePreviousRecording();
    recorderLog().info("setupVoiceRecorder" + *name);
    currentVoiceRecordName_ = name;
    return true;
}

// The name is cleared only when the removal reports no error. A file that is already missing is no
// error, so its name is cleared too.
void VoiceRecordViewController::removePreviousRecording() {
    const auto file = currentRecordingFile();
    if (!file) return;
    recorderLog().info("removeItem " + *currentVoiceRecordName_);
    std::error_code error;
    std::filesystem::remove(*file, error);
    if (error) {
        recorderLog().error(error.message());
        return;
    }
    currentVoiceRecordName_.reset();
}

// Can be called without a recorder, as Cancel and the destructor may do. The recorder is reset
// before updateSendButton, which then enables Send if a file name is held; the file itself is not
// touched.
void VoiceRecordViewController::stopRecording() {
    recordAndStopButton_->setText(QString::fromStdString(framework::L10n::voiceRecordRecord()));
    if (voiceRecorder_) voiceRecorder_->stop();
    voiceRecorder_.reset();
    reloadTimer_.stop();
    updateSendButton();
}

void VoiceRecordViewController::reloadTick() {
    if (!voiceRecorder_) return;
    // The cast drops the fraction, so 59.9 seconds still shows "0:59".
    durationLabel_->setText(QString::fromStdString(recordingTimeText(static_cast<int>(voiceRecorder_->currentTime()))));
}

void VoiceRecordViewController::updateSendButton() {
    const bool enabled = !(voiceRecorder_ && voiceRecorder_->isRecording()) && currentVoiceRecordName_.has_value();
    sendButton_->setEnabled(enabled);
}

void VoiceRecordViewController::sendButtonDidPress() {
    const auto file = currentRecordingFile();
    if (!file || (voiceRecorder_ && voiceRecorder_->isRecording())) return;
    // Without a handler the recording is still removed and the panel closes.
    if (sendRecording) sendRecording(*file);
    removePreviousRecording();
    dismiss();
}

void VoiceRecordViewController::cancelButtonDidPress() {
    stopRecording();
    removePreviousRecording();
    dismiss();
}

void VoiceRecordViewController::dismiss() {
    if (dismissed_) return;
    // Set before hide(), whose Hide event would otherwise make event() treat this as an outside
    // close. The flag also makes a second call do nothing, so dismissed() is emitted once.
    dismissed_ = true;
    hide();
    Q_EMIT dismissed();
    deleteLater();
}

bool VoiceRecordViewController::event(QEvent* event) {
    // Hidden other than by Send or Cancel (its window closed): nothing is kept.
    if (event->type() == QEvent::Hide && !dismissed_) {
        stopRecording();
        removePreviousRecording();
    }
    return QWidget::event(event);
}

void VoiceRecordViewController::applyTheme() {
    const auto theme = framework::ThemeManager::shared().current();
    if (!theme) return;
    const auto css = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    const QColor background = uikit::toQColor(theme->defaultBackgroundColor());
    const QColor text = uikit::toQColor(theme->defaultBackgroundTextColor());
    // Each arg() fills every place of the lowest marker left: %1 the background twice, %2 the
    // radius, %3 the text colour twice. The object name in the first rule keeps the radius on the
    // panel itself.
    wrapperView_->setStyleSheet(QStringLiteral("#wrapperView { background: %1; border-radius: %2px; }"
                                               " QLabel { background: %1; color: %3; }"
                                               " QPushButton { color: %3; }")
                                    .arg(css(background))
                                    .arg(static_cast<int>(theme->preferedCornerRadius()))
                                    .arg(css(text)));
}

void VoiceRecordViewController::paintEvent(QPaintEvent* event) {
    // A light veil over the conversation behind the panel.
    QPainter painter(this);
    // Alpha 40 of 255 is about 16 percent black over the whole widget; the child panel paints on
    // top of it.
    painter.fillRect(rect(), QColor(0, 0, 0, 40));
    QWidget::paintEvent(event);
}

}  // namespace app
