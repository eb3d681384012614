/*
 * Builds the call panel once and from then on only redraws it. The constructor makes all widgets,
 * subscribes to the model's state, its primary call and the keypad's forward attempt, and calls
 * refresh(), which reads the models afresh and ends in applySizes(). Buttons do not change the
 * display themselves, apart from the keypad button's selection; they act on the models, whose
 * changes come back through the subscriptions. Both sheets remember the primary call at opening,
 * and the choose methods compare it again before acting.
 */
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/CallOperations.h"
#include "app/ViewController/Anruf/QtView/CallViewController.h"
#include "app/ViewController/Anruf/QtView/ChooseCallMenu.h"
#include "app/ViewController/Anruf/QtView/NumberPadKeys.h"
#include "app/ViewController/Anruf/QtView/Mac/MacRouteButton.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/CallButtonTitles.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/ImageButton.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Compares by uuid, so two objects for one call match. A null on either side gives false, even
// when both are null, so without a primary call the choose methods stop at their first test.
bool sameCall(const std::shared_ptr<sip::Call>& a, const std::shared_ptr<sip::Call>& b) {
    return a && b && a->uuid() == b->uuid();
}

// A widget without the call-button style is passed over silently.
void setSelected(QWidget* styled, bool selected) {
    if (auto* style = CurrentPlainButtonStyle::of(styled)) style->setSelected(selected);
}

// A one-line label that takes the room it is given and draws its text cut
// with an ellipsis where the room ends: a conference's long list of names
// stops before the timer. The text it holds stays whole (and is the tooltip).
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout make the label narrower than its text; the height keeps
    // the normal minimum.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Cuts the text at paint time for the current width, so a resize needs no new text and text()
    // still returns the whole name.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect room = contentsRect();
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

}  // namespace

QWidget* callButtonStyle(QWidget* view, bool isSelected, const CallButtonColors& colors) {
    CurrentPlainButtonStyle::apply(view, colors, isSelected);
    return view;
}

// The keypad model is held by reference and must outlive the view. refresh() uses nearly every
// widget without a null test, so it may run only after all of them are made.
MacCurrentCallView::MacCurrentCallView(std::shared_ptr<CallHandlingViewModel> model, KeyPadViewModel& keypad,
                                       bool inlineAnswerAndTextButtons, Services services, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), keypad_(keypad), inline_(inlineAnswerAndTextButtons),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("MacCurrentCallView"));
    // Filled in once here so that chooseForForward() can call it without a test.
    if (!services_.background) services_.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The name row, or the dash without a call.
    nameRow_ = new QWidget(this);
    auto* names = new QHBoxLayout(nameRow_);
    names->setContentsMargins(3, 0, 3, 0);
    nameLabel_ = new ElidingLabel(nameRow_);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    nameLabel_->setTextFormat(Qt::PlainText);
    // Ignored makes the layout disregard the width of the name. With stretch 1 the label gets what
    // the duration leaves, however long the name is.
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    durationLabel_ = new QLabel(nameRow_);
    durationLabel_->setObjectName(QStringLiteral("durationLabel"));
    names->addWidget(nameLabel_, 1);
    names->addSpacing(6);
    names->addWidget(durationLabel_);
    dashLabel_ = new QLabel(text(framework::L10n::noCallName()), this);
    dashLabel_->setObjectName(QStringLiteral("dashLabel"));
    dashLabel_->setContentsMargins(3, 3, 3, 3);
    column->addWidget(nameRow_);
    column->addWidget(dashLabel_);

    // The button row.
    auto* row = new QWidget(this);
    buttonRow_ = row;
    row->setObjectName(QStringLiteral("buttonRow"));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hangUpButton_ = makeImageButton("hangUpButton", framework::Asset::vlHangup44h.image());
    callButtonStyle(hangUpButton_, false, CallButtonColors::hangUp());
    connect(hangUpButton_, &QAbstractButton::clicked, this, [this] { model_->finishCall(); });
    acceptButton_ = makeImageButton("acceptButton", framework::Asset::vlAcceptCall44h.image());
    callButtonStyle(acceptButton_, false, CallButtonColors::accept());
    connect(acceptButton_, &QAbstractButton::clicked, this, [this] { model_->answerAndHoldCall(); });
    holdButton_ = makeImageButton("holdButton", framework::Asset::vlHoldAndAnswer44h.image());
    callButtonStyle(holdButton_, false);
    connect(holdButton_, &QAbstractButton::clicked, this, [this] { model_->toggleHold(); });
    holdItem_ = titled(holdButton_, framework::L10n::holdCall());
    muteButton_ = makeImageButton("muteButton", framework::Asset::vlMuteOff44h.image());
    callButtonStyle(muteButton_, false);
    connect(muteButton_, &QAbstractButton::clicked, this, [this] { model_->toggleMute(); });
    muteItem_ = titled(muteButton_, framework::L10n::muteCall());
    conferenceButton_ = makeImageButton("conferenceButton", framework::Asset::vlConference44h.image());
    callButtonStyle(conferenceButton_, false);
    connect(conferenceButton_, &QAbstractButton::clicked, this, [this] { showConferenceSheet(); });
    conferenceItem_ = titled(conferenceButton_, framework::L10n::conference());
    // The forward button's look covers its title too.
    forwardButton_ = makeImageButton("forwardButton", framework::Asset::vlWeiterleitung44h.image());
    connect(forwardButton_, &QAbstractButton::clicked, this, [this] { forwardPressed(); });
    forwardItem_ = titled(forwardButton_, framework::L10n::holdAndAnswerCall());
    // The style sits on the wrapper, not on the button, so refresh() must select forwardItem_;
    // selecting forwardButton_ would not reach this style.
    callButtonStyle(forwardItem_, false);
    audioButton_ = new MacRouteButton(services_.audioDevices);
    audioButton_->setObjectName(QStringLiteral("audioButton"));
    callButtonStyle(audioButton_, false);
    audioItem_ = titled(audioButton_, framework::L10n::settingsAudio());
    // The items have no parent until now; addWidget() makes the row their owner. The order of this
    // list is the order on screen.
    for (QWidget* item : {static_cast<QWidget*>(hangUpButton_), static_cast<QWidget*>(acceptButton_), holdItem_, muteItem_,
                          conferenceItem_, forwardItem_, audioItem_})
        buttons->addWidget(item, 0, Qt::AlignVCenter);
    // Inline, the keypad button and the wide row are never made. Their pointers stay null, and
    // applySizes() and refresh() test for that.
    if (!inline_) {
        keypadButton_ = makeImageButton("keypadButton", framework::Asset::vlNumberfield44h.image());
        callButtonStyle(keypadButton_, false);
        connect(keypadButton_, &QAbstractButton::clicked, this, [this] { numberPadPressed(); });
        keypadItem_ = titled(keypadButton_, framework::L10n::keyboard());
        buttons->addWidget(keypadItem_, 0, Qt::AlignVCenter);
    }
    column->addWidget(row);

    // The wide row of hang-up and accept.
    if (!inline_) {
        wideRow_ = new QWidget(this);
        wideRow_->setObjectName(QStringLiteral("wideRow"));
        auto* wide = new QHBoxLayout(wideRow_);
        wide->setContentsMargins(0, 0, 0, 0);
        wide->setSpacing(5);
        wideHangUpButton_ = makeImageButton("wideHangUpButton", framework::Asset::vlHangup44h.image());
        callButtonStyle(wideHangUpButton_, false, CallButtonColors::hangUp());
        connect(wideHangUpButton_, &QAbstractButton::clicked, this, [this] { model_->finishCall(); });
        wideAcceptButton_ = makeImageButton("wideAcceptButton", framework::Asset::vlAcceptCall44h.image());
        callButtonStyle(wideAcceptButton_, false, CallButtonColors::accept());
        connect(wideAcceptButton_, &QAbstractButton::clicked, this, [this] { model_->answerAndHoldCall(); });
        for (auto* button : {wideHangUpButton_, wideAcceptButton_}) {
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            wide->addWidget(button);
        }
        column->addWidget(wideRow_);
    }
    column->addStretch();

    // The published value is ignored, since refresh() reads the whole state again; one handler can
    // therefore serve three publishers of different types.
    auto redraw = whileWidgetLives(this, [](MacCurrentCallView& view, const auto&) { view.refresh(); });
    tokens_.push_back(model_->state.sink(redraw));
    tokens_.push_back(model_->primaryCallId.sink(redraw));
    tokens_.push_back(keypad_.forwardAttemptInProgressPublisher().sink(redraw));
    refresh();
}

MacCurrentCallView::~MacCurrentCallView() = default;

// Always makes a uikit::ImageButton, which refresh() relies on when it casts muteButton_ to change
// its image.
QAbstractButton* MacCurrentCallView::makeImageButton(const char* name, const QImage& image) {
    auto* button = new uikit::ImageButton(image);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QWidget* MacCurrentCallView::titled(QWidget* button, const std::string& title) {
    auto* wrapper = framework::callButtonTitle(button, text(title));
    // The name derives from the button's, so holdButton gives holdButtonItem; the button must be
    // named before it is passed in.
    wrapper->setObjectName(button->objectName() + QStringLiteral("Item"));
    // The titles in the small caption size, one size for all, whatever font
    // the panel shows the name in.
    wrapper->setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::footnote)));
    return wrapper;
}

// Runs at the end of each refresh() and on a change of parent, because button size and titles are
// read from the widget tree and can differ after either.
void MacCurrentCallView::applySizes() {
    const QSize size = framework::inCallActionButtonSize(this).toSize();
    for (QWidget* button : {static_cast<QWidget*>(hangUpButton_), static_cast<QWidget*>(acceptButton_),
                            static_cast<QWidget*>(holdButton_), static_cast<QWidget*>(muteButton_),
                            static_cast<QWidget*>(conferenceButton_), static_cast<QWidget*>(forwardButton_),
                            static_cast<QWidget*>(audioButton_)})
        button->setFixedSize(size);
    if (keypadButton_) keypadButton_->setFixedSize(size);
    for (auto* button : {wideHangUpButton_, wideAcceptButton_})
        if (button) button->setFixedHeight(size.height());
    // The cast holds only for wrappers made by titled(); another kind of widget in this list would
    // be undefined behaviour. The wrappers are brought up to date before their size hints are
    // added up below.
    for (QWidget* item : {holdItem_, muteItem_, conferenceItem_, forwardItem_, audioItem_, keypadItem_})
        if (item) static_cast<framework::MacCallButtonTitlteWrapper*>(item)->refresh();
    if (inline_) return;
    // The call window's row is as wide as all its titled buttons together,
    // shown or not, so that the window sized from it never clips a title
    // when hold comes back after the ringing.
    auto* layout = buttonRow_->layout();
    const QMargins margins = layout->contentsMargins();
    int width = margins.left() + margins.right();
    int count = 0;
    // Hang-up and accept are not counted, because refresh() hides both in this row when the panel
    // is not inline.
    for (QWidget* item : {holdItem_, muteItem_, conferenceItem_, forwardItem_, audioItem_, keypadItem_}) {
        if (!item) continue;
        width += item->sizeHint().width();
        ++count;
    }
    // Six items of 40 with margins 2 + 2 and spacing 6 need 4 + 240 + 5 × 6 = 274. A style may
    // report a negative spacing, which counts as 0.
    buttonRow_->setMinimumWidth(width + std::max(0, layout->spacing()) * std::max(0, count - 1));
}

bool MacCurrentCallView::event(QEvent* event) {
    // The base class handles the event first, and its answer is returned unchanged; the steps
    // below only add to it.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) applySizes();
    // Digits typed anywhere in the call window reach the pad's sending, not
    // a focused button nor another window's number field.
    if (!inline_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) && window() != this)
        window()->installEventFilter(this);
    return handled;
}

bool MacCurrentCallView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad modifier are left out on purpose of this test: * and # need Shift
        // on many keyboards. Ctrl+1 is not plain and goes on as a shortcut.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (const QString digit = numberPadDigit(key->text()); plain && !digit.isEmpty()) {
            sendNumberPadDigit(*model_, digit);
            // Returning true ends the delivery, so the digit is not also typed into a field or
            // used by a button.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MacCurrentCallView::numberPadPressed() {
    // numberPad_ is a QPointer and turns null by itself once the closed pad is deleted, so the
    // next press opens a new one.
    if (numberPad_) {
        numberPad_->close();
        return;
    }
    showNumberPad();
}

// A small window of its own beside the call window, which has no room for
// the twelve keys; it goes with the call window.
void MacCurrentCallView::showNumberPad() {
    const auto theme = framework::ThemeManager::shared().current();
    const auto m = CallViewController::padMetrics(width(), true);
    auto* pad = new QWidget(window(), Qt::Tool);
    pad->setAttribute(Qt::WA_DeleteOnClose);
    pad->setObjectName(QStringLiteral("callNumberPad"));
    pad->setWindowTitle(text(framework::L10n::keyboard()));
    pad->setAttribute(Qt::WA_StyledBackground);
    pad->setStyleSheet(QStringLiteral("#callNumberPad { background-color: %1; }")
                           .arg(uikit::toQColor(theme->callScreenDTMFBackgroundColor()).name(QColor::HexArgb)));
    // The keys hold the model weakly: an open pad does not keep it alive, and a key pressed after
    // its end does nothing.
    std::weak_ptr<CallHandlingViewModel> model = model_;
    addNumberPadKeys(pad, {m.bigPadding, m.buttonPadding, m.buttonSize}, uikit::toQColor(theme->callScreenDTMFButtonColor()),
                     [model](const QString& digit) {
                         if (auto target = model.lock()) sendNumberPadDigit(*target, digit);
                     });
    // The pad is a window of its own, so the filter on the call window does not see its keys.
    pad->installEventFilter(this);
    // The position below is worked out from the pad's width and height, so its size must be
    // settled first.
    pad->adjustSize();
    const QRect frame = window()->frameGeometry();
    QPoint at(frame.right() + 1, frame.top());
    if (QScreen* screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. With a screen of 0 to 1439, a
        // call window from 1001 to 1300 and a pad 200 wide, 1301 + 200 passes 1440, so the pad
        // goes to the left at 801.
        if (at.x() + pad->width() > room.right() + 1) at.setX(frame.left() - pad->width());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. A pad wider than the screen thus starts at the left edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - pad->width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - pad->height())));
    }
    pad->move(at);
    numberPad_ = pad;
    pad->show();
    setSelected(keypadButton_, true);
    // The pad is deleted however it is closed, by the button or by its own frame, so this one
    // connection clears the selection in each case. With this as context it ends with the view.
    connect(pad, &QObject::destroyed, this, [this] { setSelected(keypadButton_, false); });
}

void MacCurrentCallView::refresh() {
    // Works on one copy of the record, so all parts of a drawing show the same state.
    const auto state = model_->state.value();
    const bool named = !state.displayName.empty();
    nameRow_->setVisible(named);
    dashLabel_->setVisible(!named);
    nameLabel_->setText(text(state.displayName));
    nameLabel_->setToolTip(nameLabel_->text());
    durationLabel_->setText(text(state.durationLabel));

    hangUpButton_->setVisible(inline_);
    hangUpButton_->setEnabled(state.callActive);
    acceptButton_->setVisible(inline_ && state.showAnswerAndHoldButton);
    // Hold and accept take turns. While a call can be answered hold is hidden, and accept shows in
    // this row when inline, else in the wide row.
    holdItem_->setVisible(!state.showAnswerAndHoldButton);
    holdItem_->setEnabled(state.callActive);
    setSelected(holdButton_, state.isHold);
    static_cast<uikit::ImageButton*>(muteButton_)
        ->setImage((state.muteButtonActive ? framework::Asset::vlMuteOn44h : framework::Asset::vlMuteOff44h).image());
    muteItem_->setEnabled(state.callActive);
    setSelected(muteButton_, state.muteButtonActive);
    conferenceItem_->setEnabled(state.showConferenceButton);
    forwardItem_->setEnabled(state.callActive);
    if (keypadItem_) keypadItem_->setEnabled(state.callActive);
    // Selected only while a press would flip the attempt. Once another call makes the button open
    // the sheet, a running attempt is no longer shown.
    setSelected(forwardItem_, keypad_.forwardAttemptInProgress() && !state.showForwardCallButton);
    if (wideRow_) {
        wideHangUpButton_->setEnabled(state.callActive);
        wideAcceptButton_->setVisible(state.showAnswerAndHoldButton);
    }
    applySizes();
}

void MacCurrentCallView::forwardPressed() {
    qvlogging::LoggerProvider::shared()->info("forward button pressed.",
                                              qvlogging::LogSource("forwardButton", "MacCurrentCallView", __LINE__));
    if (model_->state.value().showForwardCallButton) {
        showForwardSheet();
        return;
    }
    // No refresh() here: the redraw is left to the subscription to the forward attempt made in the
    // constructor.
    keypad_.setForwardAttemptInProgress(!keypad_.forwardAttemptInProgress());
}

QMenu* MacCurrentCallView::showConferenceSheet() {
    // The menu's handler keeps a strong reference to this call, so it can still be compared after
    // the call has ended.
    const auto primary = model_->primaryCall();
    conferenceSheet_ = chooseCallMenu(
        model_->conferenceCandidates(),
        whileWidgetLives(this, [primary](MacCurrentCallView& view, std::shared_ptr<sip::Call> chosen) {
            view.chooseForConference(primary, chosen);
        }),
        false, this);
    conferenceSheet_->setObjectName(QStringLiteral("conferenceSheet"));
    popUpAt(conferenceSheet_, conferenceButton_);
    return conferenceSheet_;
}

QMenu* MacCurrentCallView::showForwardSheet() {
    const auto primary = model_->primaryCall();
    std::vector<std::shared_ptr<sip::Call>> others;
    // Without a primary call all calls are listed, but a choice then does nothing, as
    // chooseForForward() finds no matching primary.
    for (const auto& call : model_->calls())
        if (call != primary) others.push_back(call);
    forwardSheet_ = chooseCallMenu(
        others,
        whileWidgetLives(this, [primary](MacCurrentCallView& view, std::shared_ptr<sip::Call> chosen) {
            view.chooseForForward(primary, chosen);
        }),
        false, this);
    forwardSheet_->setObjectName(QStringLiteral("forwardSheet"));
    popUpAt(forwardSheet_, forwardButton_);
    return forwardSheet_;
}

// A choice counts only for the call that was primary when the sheet opened
// and only for another call than that one.
void MacCurrentCallView::chooseForConference(const std::shared_ptr<sip::Call>& sheetPrimary,
                                             const std::shared_ptr<sip::Call>& chosen) {
    const auto primary = model_->primaryCall();
    // If the sheet opened on call 1 and call 2 has become primary since, the first test stops; if
    // call 1 is still primary and was itself chosen, the second does.
    if (!sameCall(primary, sheetPrimary) || sameCall(primary, chosen)) return;
    CallOperations(model_->callManager()).unholdCallsAndAddCall(primary, chosen, nullptr);
}

void MacCurrentCallView::chooseForForward(const std::shared_ptr<sip::Call>& sheetPrimary,
                                          const std::shared_ptr<sip::Call>& chosen) {
    const auto primary = model_->primaryCall();
    if (!sameCall(primary, sheetPrimary) || sameCall(primary, chosen)) return;
    std::weak_ptr<CallHandlingViewModel> model = model_;
    // Made here from the model and copied into the work, so the background thread uses neither the
    // view nor the model.
    CallOperations operations(model_->callManager());
    services_.background([operations, primary, chosen, model]() mutable {
        // The result is not looked at: success and failure both lead to the same refresh.
        operations.transfer(primary, chosen, [model](sip::Result<void>) {
            // The weak pointer is locked only on the main queue. Locking it on the callback's
            // thread could make that thread the model's last owner and destroy the model there.
            platform::MainQueue::async([model] {
                if (auto target = model.lock()) target->requestRefresh(false);
            });
        });
    });
}

}  // namespace app
