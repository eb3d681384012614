#pragma once
// A program test's driver sending attachments as a user does, from the
// conversation's input bar: the attachment panel opened with the bar's
// button, the newest picture of the picture grid clicked, a document chosen
// in the file dialog, and a voice message recorded, stopped and sent from
// the recorder. Each step is called again on every turn of the driver's
// timer until it is done. Main thread, in the program's process.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FlagFile.h"
#include "app/ViewController/VoiceRecordViewController.h"
#include "app/Views/AttachmentPickerView.h"
#include "app/Views/PhotoPickerView.h"
#include "app/Views/TextInputAccessoryView.h"

namespace apptest::attachmentdriver {

// The attachment panel, opened with the bar's button when it is closed.
inline app::AttachmentPickerView* openAttachmentPanel(app::TextInputAccessoryView& bar) {
    if (auto* panel = bar.attachmentPicker(); panel && panel->isVisible()) return panel;
    if (!bar.attachmentPicker()) QTest::mouseClick(bar.attachmentItem(), Qt::LeftButton);
    return nullptr;
}

// Clicks the newest picture once the grid shows it; its file name.
inline std::optional<std::string> clickNewestPicture(app::AttachmentPickerView& panel) {
    auto* grid = panel.photoPickerView();
    if (grid->assets().empty() || grid->isLoading() || grid->model()->thumbnailCount() < 1) return std::nullopt;
    auto* list = grid->collectionView();
    const QRect cell = list->visualRect(grid->model()->index(0));
    if (cell.isEmpty()) return std::nullopt;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    return grid->assets().front().filename().string();
}

// The document dialog, once open: the file's path pasted into its name
// field and Return pressed, as a user does. (Typed key by key, the
// dialog's completion may go into a folder of the path half-way on a busy
// machine, and the file is never chosen.)
inline bool chooseDocument(const std::string& file) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget);
            dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("documentPicker")) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return false;
            name->setFocus();
            name->clear();
            name->insert(QString::fromStdString(file));
            QTest::keyClick(name, Qt::Key_Return);
            return true;
        }
    return false;
}

// The document `file` chosen through the panel's document button; true
// once the dialog took it.
inline bool sendDocument(app::TextInputAccessoryView& bar, const std::string& file) {
    auto* panel = openAttachmentPanel(bar);
    if (!panel) return false;
    if (chooseDocument(file)) return true;
    if (!panel->findChild<QFileDialog*>() && !panel->window()->findChild<QFileDialog*>())
        QTest::mouseClick(panel->documentButton(), Qt::LeftButton);
    return false;
}

struct VoiceSteps {
    bool opened = false;
    std::optional<std::chrono::steady_clock::time_point> recording;
    bool stopped = false;
};

// The recorder opened from the bar, Record clicked, Stop after `length`,
// then Send. `report` hears "recording" with the record button's text once
// recording, and "voice" with "DURATION FOLDER" (the shown length and the
// recordings' folder) once sent.
inline void recordAndSendVoice(app::TextInputAccessoryView& bar, VoiceSteps& steps, std::chrono::milliseconds length,
                               const std::function<void(const std::string& step, const std::string& text)>& report) {
    if (!steps.opened) {
        QTest::mouseClick(bar.sendVoicemailItem(), Qt::LeftButton);
        steps.opened = true;
        return;
    }
    auto* recorder = apptest::shownWidget<app::VoiceRecordViewController>();
    if (!recorder) return;
    if (!steps.recording) {
        if (!recorder->recordAndStopButton()->isEnabled()) return;
        QTest::mouseClick(recorder->recordAndStopButton(), Qt::LeftButton);
        steps.recording = std::chrono::steady_clock::now();
        report("recording", recorder->recordAndStopButton()->text().toStdString());
        return;
    }
    if (!steps.stopped) {
        if (std::chrono::steady_clock::now() - *steps.recording < length) return;
        QTest::mouseClick(recorder->recordAndStopButton(), Qt::LeftButton);
        steps.stopped = true;
        return;
    }
    const std::string shown = recorder->durationLabel()->text().toStdString();
    const auto folder = recorder->recordingsFolder();
    QTest::mouseClick(recorder->sendButton(), Qt::LeftButton);
    report("voice", shown + " " + folder.string());
}

}  // namespace apptest::attachmentdriver
