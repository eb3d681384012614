/*
 * Runs the chat's input bar: a text field that grows with its text, and buttons for attachments,
 * sending, voice messages and calls. Control starts in setUserActions(), which decides what is
 * shown; after that textDidChange() is the hub that brings the send button, draft, scroll bar and
 * bar height in line with the text. Messages, files and recordings leave through delegate_, which
 * may be null. Whether sending is enabled follows the chat state of an error state store, observed
 * while the bar is visible.
 */
#include "app/Views/TextInputAccessoryView.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QBuffer>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>

#include <algorithm>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Models/OutgoingAttachment.h"
#include "app/ViewController/VoiceRecordViewController.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Views/Asset.h"
#include "platform/MainQueue.h"
#include "uikit/PopupPanel.h"

namespace app {

namespace {

qvlogging::Logger& inputBarLog() { return *qvlogging::LoggerProvider::shared(); }

// Makes a square button as high as the bar's minimum, with an icon 6 pixels smaller. It starts
// hidden; setUserActions() or textDidChange() shows it.
QToolButton* makeBarButton(QWidget* parent, const char* name, const framework::ImageAsset& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setFixedSize(TextInputAccessoryView::kPreferedHeight, TextInputAccessoryView::kPreferedHeight);
    button->setIconSize(QSize(TextInputAccessoryView::kPreferedHeight - 6, TextInputAccessoryView::kPreferedHeight - 6));
    button->setIcon(QIcon(QPixmap::fromImage(image.image())));
    button->hide();
    return button;
}

}  // namespace

// Counts lines as laid out, so wrapped ones count too: a paragraph wrapped to three lines plus an
// empty one give 4. A block without a layout, or with none of its lines laid out yet, counts as
// one.
int InputTextView::lineCount() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return lines;
}

// Adds up the block heights because the document layout of a QPlainTextEdit reports its height in
// lines, not pixels. Three blocks of 17 with a document margin of 4 and frame margins of 1 give 51
// + 8 + 2 = 61.
double InputTextView::contentHeight() const {
    double lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += blockBoundingRect(block).height();
    const QMargins margins = contentsMargins();
    return lines + 2 * document()->documentMargin() + margins.top() + margins.bottom();
}

// Return and the keypad's Enter do not reach the base class, which would insert a line break
// itself. With Shift the break is inserted here; otherwise a signal is emitted and the bar does
// the sending.
void InputTextView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            inputBarLog().info("Command return pressed. Add new line.");
            textCursor().insertText(QStringLiteral("\n"));
        } else {
            inputBarLog().error("New Line Detected in TExtfield. Will send");
            Q_EMIT returnPressed();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Qt asks this before it pastes or accepts a drop, so without the image case insertFromMimeData()
// would not be called for a bare image.
bool InputTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasImage() || QPlainTextEdit::canInsertFromMimeData(source);
}

void InputTextView::insertFromMimeData(const QMimeData* source) {
    // A pasted image becomes an attachment, not text.
    if (source->hasImage()) {
        // The image wins when the source carries text as well. If it cannot be read as a QImage,
        // nothing is inserted.
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) Q_EMIT imagePasted(image);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

TextInputAccessoryView::TextInputAccessoryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TextInputAccessoryView"));
    setAutoFillBackground(true);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(5, 5, 5, 5);
    stack->setSpacing(5);
    attachmentItem_ = makeBarButton(this, "attachmentItem", framework::Asset::vlPlus32h);
    textView_ = new InputTextView(this);
    textView_->setObjectName(QStringLiteral("textView"));
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setTabChangesFocus(true);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->hide();
    sendMessageItem_ = makeBarButton(this, "sendMessageItem", framework::Asset::vlSend32h);
    sendVoicemailItem_ = makeBarButton(this, "sendVoicemailItem", framework::Asset::vlVoiceRecord32h);
    callItem_ = makeBarButton(this, "callItem", framework::Asset::vlAcceptCall32h);
    for (QWidget* control : std::initializer_list<QWidget*>{attachmentItem_, textView_, sendMessageItem_,
                                                            sendVoicemailItem_, callItem_})
        // The field fills the bar's height (the bar is as high as its text);
        // the buttons keep to the bottom line.
        stack->addWidget(control, control == textView_ ? 1 : 0, control == textView_ ? Qt::Alignment() : Qt::AlignBottom);
    // With a fixed vertical policy the layout takes the height from sizeHint(), so a new height
    // takes effect through updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
    connect(textView_, &InputTextView::returnPressed, this, [this] { sendMessage(); });
    connect(sendMessageItem_, &QToolButton::clicked, this, [this] { sendMessage(); });
    connect(callItem_, &QToolButton::clicked, this, [this] {
        if (delegate_) delegate_->startCall();
    });
    connect(attachmentItem_, &QToolButton::clicked, this, [this] { selectAttachment(); });
    connect(sendVoicemailItem_, &QToolButton::clicked, this, [this] { sendVoicemail(); });
    connect(textView_, &InputTextView::imagePasted, this, [this](const QImage& image) { sendPastedImage(image); });
    // The viewport is watched because mouse presses in a scroll area arrive there and not at the
    // text view itself.
    textView_->viewport()->installEventFilter(this);
    // Queued and not run here, so a store set right after construction is the one asked. The bar
    // may be deleted before the queue gets to it, hence the wrapper.
    platform::MainQueue::async(
        whileWidgetLives(this, [](TextInputAccessoryView& bar) { bar.evaluateSendEnabled(); }));
    // Needs the finished text view, which sizeHint() measures. It is the base for the comparison
    // in textDidChange().
    lastHeight_ = sizeHint().height();
}

TextInputAccessoryView::~TextInputAccessoryView() {
    // The panel is a child of the bar's parent and would outlive the bar, while its picker has the
    // bar as delegate.
    if (pickerPanel_) delete pickerPanel_.data();
}

AppErrorStateStore& TextInputAccessoryView::store() const { return store_ ? *store_ : AppErrorStateStore::shared(); }

// Null goes back to the shared store. A hidden bar does not subscribe here, since showEvent()
// will; the button is brought up to date either way.
void TextInputAccessoryView::setErrorStateStore(AppErrorStateStore* store) {
    store_ = store;
    if (isVisible()) observeStore();
    evaluateSendEnabled();
}

void TextInputAccessoryView::setTextPlaceHolder(std::optional<std::string> placeholder) {
    textPlaceHolder_ = std::move(placeholder);
    textView_->setPlaceholderText(QString::fromStdString(textPlaceHolder_.value_or(std::string())));
}

// Hides everything first and then shows what the list names, so the call replaces the former set
// and duplicates do no harm. An empty list leaves an empty bar.
void TextInputAccessoryView::setUserActions(std::vector<UserAction> actions) {
    userActions_ = std::move(actions);
    for (QWidget* control : std::initializer_list<QWidget*>{attachmentItem_, textView_, sendMessageItem_,
                                                            sendVoicemailItem_, callItem_})
        control->hide();
    // Without its button the user could no longer toggle the picker, so an open one is closed too.
    if (std::find(userActions_.begin(), userActions_.end(), UserAction::attachment) == userActions_.end())
        closeAttachmentPicker();
    for (auto action : userActions_) {
        switch (action) {
            case UserAction::message:
                textView_->show();
                // Only an empty field takes the draft: what the user typed stays.
                if (draftText_ && !QString::fromStdString(*draftText_).trimmed().isEmpty() &&
                    textView_->toPlainText().isEmpty()) {
                    textView_->setPlainText(QString::fromStdString(*draftText_));
                    // Typing goes on after the draft, not in front of it.
                    textView_->moveCursor(QTextCursor::End);
                }
                // Called even when no draft was put in: the field has just become visible, and the
                // send button for text already in it depends on that.
                textDidChange();
                break;
            case UserAction::phone: callItem_->show(); break;
            case UserAction::attachment:
                attachmentItem_->show();
                // Voice messages are sent as attachments, so the recorder's button comes with the
                // same action.
                sendVoicemailItem_->show();
                break;
        }
    }
}

void TextInputAccessoryView::textDidChange() {
    const QString trimmed = textView_->toPlainText().trimmed();
    const bool empty = trimmed.isEmpty();
    // isVisibleTo(this) asks whether the field would show once the bar does, so the result is
    // right even before the bar is on screen.
    sendMessageItem_->setVisible(!empty && textView_->isVisibleTo(this));
    // The draft follows the trimmed text: "  hi " is kept as "hi", and blanks alone leave no
    // draft.
    draftText_ = empty ? std::nullopt : std::optional<std::string>(trimmed.toStdString());
    // The store publishes its global state only; the chat area may change
    // under an unchanged one, so its state is read again as the user types.
    evaluateSendEnabled();
    // The field is as high as its text up to the bar's limit; only beyond
    // it does the text scroll.
    textView_->setVerticalScrollBarPolicy(textView_->contentHeight() > kTextViewMaxHeight ? Qt::ScrollBarAsNeeded
                                                                                         : Qt::ScrollBarAlwaysOff);
    const int height = sizeHint().height();
    // Signals real changes only; typing within a line keeps the height and causes no new layout of
    // the screen.
    if (height != lastHeight_) {
        lastHeight_ = height;
        updateGeometry();
        Q_EMIT heightChanged();
    }
    // Reported at every change while the text has more than one line, not just at the first, so
    // the delegate must cope with repeats.
    if (textView_->lineCount() > 1 && delegate_) delegate_->inputDidGrowBeyondOneLine();
}

// Sends the trimmed text and empties the field. Blank input is cleared without being sent.
void TextInputAccessoryView::sendMessage() {
    const QString trimmed = textView_->toPlainText().trimmed();
    if (!trimmed.isEmpty() && delegate_) delegate_->send(trimmed.toStdString());
    textView_->clear();
    textDidChange();
}

// Null while no panel exists or it is hidden.
AttachmentPickerView* TextInputAccessoryView::attachmentPicker() const {
    return pickerPanel_ && pickerPanel_->isVisible() ? qobject_cast<AttachmentPickerView*>(pickerPanel_->content()) : nullptr;
}

// Works as a toggle: a second press closes the panel and gives the field the focus.
void TextInputAccessoryView::selectAttachment() {
    if (pickerPanel_) {
        closeAttachmentPicker();
        textView_->setFocus();
        return;
    }
    // The panel stands over the screen that holds the bar, right above it.
    QWidget* host = parentWidget() ? parentWidget() : this;
    auto* panel = new uikit::PopupPanel(host);
    auto* picker = new AttachmentPickerView();
    picker->setDelegate(this);
    panel->setContent(picker);
    pickerPanel_ = panel;
    // The field takes no typing while the panel stands; closeAttachmentPicker() undoes this, so
    // the panel should be closed through it.
    textView_->setReadOnly(true);
    panel->showAbove(this, kAttachmentPanelHeight);
}

// May be called with no panel open. The panel vanishes at once but is deleted from the event loop,
// in case one of its own handlers is still running; clearing the pointer right away makes the next
// press open a new one.
void TextInputAccessoryView::closeAttachmentPicker() {
    if (!pickerPanel_) return;
    pickerPanel_->hide();
    pickerPanel_->deleteLater();
    pickerPanel_ = nullptr;
    textView_->setReadOnly(false);
}

// Leaves the panel open, so several attachments can be sent in a row.
void TextInputAccessoryView::attachmentPickerViewDidPick(AttachmentPickerView&, const LocalAttachmentDescriptor& attachment) {
    if (delegate_) delegate_->send(attachment);
}

void TextInputAccessoryView::sendVoicemail() {
    textView_->clearFocus();
    auto* recorder = new VoiceRecordViewController();
    // Runs later, when the recording is done. The bar may be gone and the delegate may have
    // changed by then, so both are checked at that time and not here.
    recorder->sendRecording =
        whileWidgetLives(this, [](TextInputAccessoryView& bar, const std::filesystem::path& recording) {
            if (!bar.delegate_) return;
            // Taken whole before the recorder deletes the file.
            if (auto attachment = voiceMessageAttachment(recording)) bar.delegate_->send(*attachment);
        });
    // The recorder has no parent: the delegate takes it over by presenting it, and without a
    // delegate it is disposed of here.
    if (delegate_) delegate_->present(recorder);
    else recorder->deleteLater();
}

// Encodes the image as PNG in memory, with no file involved. A null image or a failed encoding
// sends nothing.
void TextInputAccessoryView::sendPastedImage(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return;
    if (delegate_)
        delegate_->send(pastedImageAttachment(std::vector<std::uint8_t>(png.begin(), png.end())));
}

// The filter sees the press before the field does, so the field is writable again when the click
// arrives. The event is passed on and still places the cursor.
bool TextInputAccessoryView::eventFilter(QObject* watched, QEvent* event) {
    // A click into the field brings the keyboard back in place of the panel.
    if (watched == textView_->viewport() && event->type() == QEvent::MouseButtonPress && pickerPanel_)
        closeAttachmentPicker();
    return QWidget::eventFilter(watched, event);
}

// The text height is held between the two limits and rounded up, and 10 is added for the 5 pixel
// margins above and below. Within the limits, 41.2 becomes 42 and the bar 52 high.
QSize TextInputAccessoryView::sizeHint() const {
    const double clamped = std::clamp(textView_->contentHeight(), double(kPreferedHeight), double(kTextViewMaxHeight));
    return QSize(QWidget::sizeHint().width(), static_cast<int>(std::ceil(clamped)) + 10);
}

// Looks at the chat area alone: a fault elsewhere does not block sending, and a chat state other
// than ok does.
void TextInputAccessoryView::evaluateSendEnabled() {
    sendMessageItem_->setEnabled(store().value(AppErrorStateStore::Key::xmpp) == AppErrorState::ok);
}

void TextInputAccessoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    observeStore();
}

// Storing the new token replaces the one held before, as when the store is changed. The published
// state is ignored, because it is the global one and the button depends on the chat area; the
// check is moved to the main queue, where widgets may be touched.
void TextInputAccessoryView::observeStore() {
    auto evaluate = whileWidgetLives(this, [](TextInputAccessoryView& bar) { bar.evaluateSendEnabled(); });
    observationToken_ = store().myGlobalStatePublisher().subscribe(
        [evaluate](const AppErrorState&) { platform::MainQueue::async(evaluate); });
}

// An empty token ends the observation, so a hidden bar gets no updates until showEvent()
// subscribes again.
void TextInputAccessoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    observationToken_ = {};
}

}  // namespace app
