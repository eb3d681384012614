/*
 * Draws the call screen from the model's state record and passes clicks back to the model or to
 * CallOperations. Each state change queues apply(), which sets texts and visibility and then
 * queues the restyling of the hold, speaker and mute buttons. Buttons are found by object name,
 * and their untinted image and highlight are kept on them as Qt properties. Switch, forward and
 * conference can open a menu of calls; the number pad is a child laid over the screen. While
 * shown, the screen is registered with the model as a timer observer, and hiding or destroying it
 * withdraws that.
 */
#include "app/ViewController/Anruf/QtView/CallViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/CallOperations.h"
#include "app/ViewController/Anruf/QtView/ChooseCallMenu.h"
#include "app/ViewController/Anruf/QtView/NumberPadKeys.h"
#include "app/ViewController/Anruf/QtView/VolumeViewController.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

constexpr int kScreenImageSize = 20;
// Names of the dynamic properties that hold a button's state. styleActionButton reads the image
// back and isHighlighted the flag, so a button can be restyled without a separate table.
const char* const kScreenHighlighted = "highlighted";
const char* const kScreenImage = "templateImage";

QString screenText(const std::string& value) { return QString::fromStdString(value); }

framework::ThemeRef screenTheme() { return framework::ThemeManager::shared().current(); }

// Reads the theme that is current at the call. Colours set in the constructor therefore stay as
// they were then, while those in styleActionButton are fetched anew each time a button is
// restyled.
QColor screenColor(framework::Color (framework::Theme::*member)() const) { return uikit::toQColor(((*screenTheme()).*member)()); }

// Includes the alpha channel, as #AARRGGBB, so a translucent theme colour stays translucent in a
// style sheet.
QString screenCss(const QColor& c) { return c.name(QColor::HexArgb); }

// Calls are compared by UUID, not by pointer. A null call equals nothing, not even another null,
// so the guards in the menu callbacks also stop when there is no primary call.
bool sameScreenCall(const std::shared_ptr<sip::Call>& a, const std::shared_ptr<sip::Call>& b) {
    return a && b && a->uuid() == b->uuid();
}

// The line number comes from the caller as __LINE__; taken in here it would be the same for each
// message.
void screenInfo(const std::string& line, int lineNumber) {
    qvlogging::LoggerProvider::shared()->info(line, qvlogging::LogSource("CallViewController", "CallViewController", lineNumber));
}

}  // namespace

// The desktop layout is chosen first, whatever the width. Otherwise 320 still counts as narrow and
// 321 gets the wide values. The braces fill the struct by position, so the order of the numbers
// must follow the fields of Metrics.
CallViewController::Metrics CallViewController::metrics(int rootWidth, bool desktop) {
    if (desktop) return {30, 3, 5, 10, 80, 56, 20, 5};
    if (rootWidth <= 320) return {50, 5, 25, 30, 80, 80, 30, 10};
    return {50, 7, 25, 50, 80, 80, 30, 25};
}

CallViewController::PadMetrics CallViewController::padMetrics(int rootWidth, bool desktop) {
    if (desktop) return {20, 5, 30, 25};
    if (rootWidth <= 320) return {35, 10, 50, 50};
    return {45, 20, 60, 50};
}

// The model must not be null: it is used here, in the event handlers and in the destructor without
// a check. A missing background service is replaced by the global queue, so later code can call it
// directly.
CallViewController::CallViewController(std::shared_ptr<CallHandlingViewModel> model, Services services, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), services_(std::move(services)) {
    setObjectName(QStringLiteral("CallViewController"));
    if (!services_.background) services_.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, screenColor(&framework::Theme::defaultBackgroundColor));
    setPalette(colors);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* dismiss = new QToolButton(this);
    dismiss->setObjectName(QStringLiteral("dismissButton"));
    dismiss->setAutoRaise(true);
    dismiss->setIcon(QIcon(QPixmap::fromImage(framework::maskWithColor(framework::Asset::vlChevronDown32h.image(),
                                                                        screenColor(&framework::Theme::quorvinGray)))));
    dismiss->setFixedHeight(45);
    dismiss->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    dismiss->setVisible(!services_.desktop);
    connect(dismiss, &QToolButton::clicked, this, [this] { dismissCallViewController(); });
    column->addWidget(dismiss);

    const QString nameColor = QStringLiteral("color: %1;").arg(screenCss(screenColor(&framework::Theme::callScreenNameAndDurationColor)));
    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    // A display name is shown literally; with the label's default format, text that looks like
    // markup would be rendered as rich text.
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setAlignment(Qt::AlignCenter);
    nameLabel_->setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::title1)));
    nameLabel_->setStyleSheet(nameColor);
    durationLabel_ = new QLabel(screenText(framework::L10n::duration()), this);
    durationLabel_->setObjectName(QStringLiteral("durationLabel"));
    durationLabel_->setAlignment(Qt::AlignCenter);
    durationLabel_->setStyleSheet(nameColor);
    column->addWidget(nameLabel_);
    column->addWidget(durationLabel_);

    // The grid reads hold, mute, speaker / add, keypad, volume / conference, switch, forward.
    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("actionGrid"));
    auto* cells = new QGridLayout(grid_);
    struct Action {
        const char* name;
        std::string title;
        framework::ImageAsset image;
        int row, column;
        std::function<void()> act;
    };
    // The first entry is the object name by which button() finds the widget later, so a name
    // changed here must change at each lookup too. The two numbers are row and column in the grid,
    // and the entries need not be in grid order.
    const Action actions[] = {
        {"holdButton", framework::L10n::holdCall(), framework::Asset::vlHoldAndAnswer44h, 0, 0, [this] { model_->toggleHold(); }},
        {"muteButton", framework::L10n::muteCall(), framework::Asset::vlMuteOff44h, 0, 1, [this] { model_->toggleMute(); }},
        {"speakerButton", framework::L10n::optionSpeaker(), framework::Asset::vlSpeakerUp44h, 0, 2,
         [this] { presentPopover(new MacAudioSelectViewController(services_.audioDevices), button("speakerButton")); }},
        {"volumeControlButton", framework::L10n::volume(), framework::Asset::vlVolume44h, 1, 2,
         [this] { presentPopover(new VolumeViewController(services_.audio, services_.desktop), button("volumeControlButton")); }},
        {"numberFieldButton", framework::L10n::keyboard(), framework::Asset::vlNumberfield44h, 1, 1,
         [this] { numberFieldButtonClicked(); }},
        {"addButton", framework::L10n::addCallButtonTitle(), framework::Asset::vlPlus44h, 1, 0,
         [this] { dismissCallViewController(); }},
        {"conferenceButton", framework::L10n::conference(), framework::Asset::vlConference44h, 2, 0,
         [this] { addCallToConference(); }},
        {"weiterleitungsButton", framework::L10n::holdAndAnswerCall(), framework::Asset::vlWeiterleitung44h, 2, 2,
         [this] { switchAndFinishCurrentCall(); }},
        {"switchAndHoldCallButton", framework::L10n::switchAndHoldCall(), framework::Asset::vlSwitchAndHold44h, 2, 1,
         [this] { switchAndHoldCurrentCall(); }},
    };
    for (const auto& action : actions) {
        auto* made = makeActionButton(action.name, action.title, action.image.image());
        connect(made, &QToolButton::clicked, this, action.act);
        cells->addWidget(made, action.row, action.column, Qt::AlignCenter);
    }
    button("addButton")->setVisible(!services_.desktop);
    // These three stay hidden until apply() reads from the state record that they are to be shown.
    for (const char* hidden : {"conferenceButton", "weiterleitungsButton", "switchAndHoldCallButton"}) button(hidden)->hide();
    column->addWidget(grid_, 0, Qt::AlignHCenter);
    column->addStretch();

    // The bottom bar: the visible call buttons share its width.
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("callButtonBar"));
    auto* bar = new QHBoxLayout(bar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    auto* finish = makeCallButton("finishCallButton", framework::Asset::vlHangup44h.image());
    finish->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: none; } QToolButton:pressed { background-color: %2; }")
                              .arg(screenCss(uikit::toQColor(framework::SystemColors::red())),
                                   screenCss(uikit::toQColor(framework::SystemColors::red().darker()))));
    connect(finish, &QToolButton::clicked, this, [this] {
        screenInfo("Did Press Finish Call Button in Velisto UI", __LINE__);
        model_->finishCall();
    });
    auto* hold = makeCallButton("answerAndHoldButton", framework::Asset::vlHoldAndAnswer44h.image());
    const auto green = screenTheme()->callButtonBackgroundColor();
    hold->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: none; } QToolButton:pressed { background-color: %2; }")
                            .arg(screenCss(uikit::toQColor(green)), screenCss(uikit::toQColor(green.darker()))));
    connect(hold, &QToolButton::clicked, this, [this] {
        screenInfo("Did Press Answer and Hold Call Button in Velisto UI", __LINE__);
        model_->answerAndHoldCall();
    });
    auto* decline = makeCallButton("answerAndDeclineButton", framework::Asset::vlAcceptCall44h.image());
    decline->setText(screenText(framework::L10n::answerAndDeclineCallButtonTitle()));
    decline->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: none; } QToolButton:pressed { background-color: %2; }")
                               .arg(screenCss(uikit::toQColor(framework::SystemColors::darkGray())),
                                    screenCss(uikit::toQColor(framework::SystemColors::darkGray().darker()))));
    connect(decline, &QToolButton::clicked, this, [this] {
        screenInfo("Did Press Answer and Decline Call Button in Velisto UI", __LINE__);
        model_->answerAndDeclineCall();
    });
    // Equal stretch, together with the ignored width hint from makeCallButton, splits the bar
    // evenly among the visible buttons: in a bar 300 pixels wide, one gets 300, two get 150 each
    // and three get 100 each.
    for (auto* call : {finish, hold, decline}) {
        bar->addWidget(call, 1);
        call->hide();  // until the first record is drawn
    }
    column->addWidget(bar_);
    // Must come after the labels, the grid and the bar exist, because it uses them all. The width
    // is not final yet; resizeEvent repeats the call with the real one.
    applyMetrics();

    // The record passed to the sink is ignored: apply() reads the model's state when its turn on
    // the main queue comes, so after several quick changes it draws the latest. The wrapper drops
    // the call if the screen is gone by then.
    auto apply = whileWidgetLives(this, [](CallViewController& screen) { screen.apply(); });
    tokens_.push_back(model_->state.sink([apply](const auto&) { platform::MainQueue::async(apply); }));
}

// The model knows this observer by the screen's address, which must not stay registered after
// destruction. hideEvent alone is not enough, since this class's override no longer runs once the
// base destructor hides the widget.
CallViewController::~CallViewController() {
    model_->setTimerObserver(this, std::nullopt);
    model_->updateTimerMode();
}

// Searches children at any depth, which is why it finds buttons that the layouts have moved into
// the grid or the bar. An unknown name gives null, and callers here use the result unchecked.
QToolButton* CallViewController::button(const char* name) const { return findChild<QToolButton*>(QString::fromLatin1(name)); }

// Null, or a button whose property was never set, counts as not highlighted.
bool CallViewController::isHighlighted(const QToolButton* button) { return button && button->property(kScreenHighlighted).toBool(); }

QToolButton* CallViewController::makeCallButton(const char* name, const QImage& image) {
    auto* made = new QToolButton(this);
    made->setObjectName(QString::fromLatin1(name));
    made->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    made->setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::subheadline)));
    // The width hint is ignored so that a long title does not take more of the bar than the other
    // buttons get.
    made->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QPalette colors = made->palette();
    colors.setColor(QPalette::ButtonText, screenColor(&framework::Theme::callButtonIconColor));
    made->setPalette(colors);
    made->setProperty(kScreenImage, image);
    made->setIcon(QIcon(QPixmap::fromImage(framework::maskWithColor(image, screenColor(&framework::Theme::callButtonIconColor)))));
    made->setIconSize(QSize(kScreenImageSize, kScreenImageSize));
    return made;
}

QToolButton* CallViewController::makeActionButton(const char* name, const std::string& title, const QImage& image) {
    auto* made = new QToolButton(this);
    made->setObjectName(QString::fromLatin1(name));
    made->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    made->setText(screenText(title));
    made->setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::caption2)));
    made->setIconSize(QSize(kScreenImageSize, kScreenImageSize));
    // Must be set before styleActionButton, which takes the icon from this property.
    made->setProperty(kScreenImage, image);
    styleActionButton(made, true);
    return made;
}

// Replaces the picture and keeps the look: the present highlight is read back and passed on
// inverted, as the `plain` argument. The new image has to be stored first, because the restyling
// draws from it.
void CallViewController::setImage(QToolButton* target, const QImage& image) {
    target->setProperty(kScreenImage, image);
    styleActionButton(target, !isHighlighted(target));
}

// Plain: the inactive tint on the inactive background. Highlighted: the
// active tint on the active background, rounded by a third of the height.
void CallViewController::styleActionButton(QToolButton* target, bool plain) {
    target->setProperty(kScreenHighlighted, !plain);
    const QColor tint = screenColor(plain ? &framework::Theme::callScreenIconTextColorInActive : &framework::Theme::callScreenIconTextColorActive);
    const QColor back = screenColor(plain ? &framework::Theme::callScreenIconBackgroundInColorActive
                                    : &framework::Theme::callScreenIconBackgroundColorActive);
    // Needs the final height, which applyMetrics fixes: a highlighted button 80 pixels high gets
    // 80 / 3 = 26.
    const int radius = plain ? 3 : target->height() / 3;
    target->setStyleSheet(QStringLiteral("QToolButton { color: %1; background-color: %2; border: none; border-radius: %3px; }")
                              .arg(screenCss(tint), screenCss(back))
                              .arg(radius));
    // The tint is applied to the stored original each time, never to the icon on show, so repeated
    // changes of look do not build on each other.
    target->setIcon(QIcon(QPixmap::fromImage(framework::maskWithColor(target->property(kScreenImage).value<QImage>(), tint))));
}

// Picks the sizes for the present width and sets them on the existing widgets, so it can run on
// each resize. The casts rely on the constructor having given the screen a vertical layout and
// grid_ a grid layout.
void CallViewController::applyMetrics() {
    const auto m = metrics(width(), services_.desktop);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(0);
    nameLabel_->setFixedHeight(m.nameLabelHeight);
    nameLabel_->setContentsMargins(10, 0, 10, 0);
    durationLabel_->setContentsMargins(0, m.callPadding, 0, m.bigPadding);
    auto* cells = static_cast<QGridLayout*>(grid_->layout());
    cells->setContentsMargins(m.edgePadding, 0, m.edgePadding, 0);
    cells->setHorizontalSpacing(m.padding);
    cells->setVerticalSpacing(m.bigPadding);
    // Adding the buttons to the layouts made them children of grid_ and bar_, so each search finds
    // its own group and the dismiss button is left alone.
    for (auto* action : grid_->findChildren<QToolButton*>()) action->setFixedSize(m.actionButtonWidth, m.actionButtonHeight);
    for (auto* call : bar_->findChildren<QToolButton*>()) call->setFixedHeight(m.bottomCallHeight);
}

void CallViewController::apply() {
    // A copy, so that the whole pass and the queued restyling below use one record even if the
    // model changes in between.
    const auto state = model_->state.value();
    nameLabel_->setText(screenText(state.displayName));
    durationLabel_->setText(screenText(state.durationLabel));
    updateAnswerButtons(state.showAnswerAndHoldButton, state.showAnswerAndDeclineButton);
    button("conferenceButton")->setVisible(state.showConferenceButton);
    button("weiterleitungsButton")->setVisible(state.showForwardCallButton);
    button("switchAndHoldCallButton")->setVisible(state.showSwitchCallsButton);
    auto* speaker = button("speakerButton");
    speaker->setText(screenText(state.speakerButtonName));
    // Storing the image changes nothing on screen yet; the icon is drawn from it by the queued
    // styleActionButton. The same holds for the mute image below.
    speaker->setProperty(kScreenImage, (state.speakerImage == SpeakerButtonImage::bluetooth ? framework::Asset::vlBluetooth44h
                                                                                       : framework::Asset::vlSpeaker44h)
                                     .image());
    button("muteButton")
        ->setProperty(kScreenImage, (state.muteButtonActive ? framework::Asset::vlMuteOn44h : framework::Asset::vlMuteOff44h).image());
    // The looks land after the labels and the bar of the same record. The
    // speaker button is highlighted while the speaker is not in use.
    platform::MainQueue::async(whileWidgetLives(this, [state](CallViewController& screen) {
        // The second argument means plain, hence the negation: a held call gives false and so a
        // highlighted button.
        screen.styleActionButton(screen.button("holdButton"), !state.isHold);
        screen.styleActionButton(screen.button("speakerButton"), state.speakerButtonActive);
        screen.styleActionButton(screen.button("muteButton"), !state.muteButtonActive);
    }));
}

// Finish is shown in every case. With both flags set there are three buttons and hold carries its
// title, to tell it from decline; with hold alone it shows just its icon, and any earlier title is
// cleared.
void CallViewController::updateAnswerButtons(bool answerAndHold, bool answerAndDecline) {
    button("finishCallButton")->show();
    auto* hold = button("answerAndHoldButton");
    hold->setVisible(answerAndHold);
    button("answerAndDeclineButton")->setVisible(answerAndDecline);
    hold->setText(answerAndDecline ? screenText(framework::L10n::answerAndHoldCallButtonTitle()) : QString());
}

// Does not hide the widget itself: it only sends the new presentation state, and the add button
// takes the same path.
void CallViewController::dismissCallViewController() {
    screenInfo("CVPS: set to callViewShouldNotBeShown", __LINE__);
    model_->presentationState.send(CallPresentationState::callViewShouldNotBeShown);
}

void CallViewController::presentPopover(QWidget* content, QToolButton* anchor) {
    popover_ = uikit::Presentation::present(this, content, uikit::Presentation::Style::popover, anchor);
}

// The choice comes from the menu later, when the model or the screen may be gone, so the callbacks
// passed in guard against that themselves.
QMenu* CallViewController::openSheet(const std::vector<std::shared_ptr<sip::Call>>& calls,
                                     std::function<void(std::shared_ptr<sip::Call>)> choose, QToolButton* anchor) {
    sheet_ = chooseCallMenu(calls, std::move(choose), true, this);
    popUpAt(sheet_, anchor);
    return sheet_;
}

namespace {

// Keeps the order of the calls. With a null primary nothing matches, so every call is returned.
std::vector<std::shared_ptr<sip::Call>> othersThan(const std::vector<std::shared_ptr<sip::Call>>& calls,
                                                   const std::shared_ptr<sip::Call>& primary) {
    std::vector<std::shared_ptr<sip::Call>> others;
    for (const auto& call : calls)
        if (!sameScreenCall(call, primary)) others.push_back(call);
    return others;
}

}  // namespace

QMenu* CallViewController::switchAndHoldCurrentCall() {
    const auto candidates = othersThan(model_->calls(), model_->primaryCall());
    // With calls A and B and A primary, B is the one candidate and is switched to at once, and
    // null is returned because no menu was opened. With A, B and C the menu offers B and C.
    if (candidates.size() == 1) {
        model_->switchToCall(candidates.front());
        return nullptr;
    }
    // The callback needs only the model, not the screen, and holds it weakly so that an open menu
    // does not keep it alive.
    std::weak_ptr<CallHandlingViewModel> model = model_;
    return openSheet(
        candidates,
        [model](std::shared_ptr<sip::Call> chosen) {
            if (auto target = model.lock()) target->switchToCall(chosen);
        },
        button("switchAndHoldCallButton"));
}

// Forward and conference act on the call that was primary when the sheet
// opened, and only while it still is and differs from the chosen call.
QMenu* CallViewController::switchAndFinishCurrentCall() {
    // Captured before the menu opens, to be compared with the primary call at the time of the
    // choice. If A was primary and B has become so meanwhile, the choice is dropped rather than
    // applied to B. Unlike switching, forwarding asks even when there is a single other call.
    const auto primary = model_->primaryCall();
    return openSheet(
        othersThan(model_->calls(), primary),
        whileWidgetLives(this, [primary](CallViewController& screen, std::shared_ptr<sip::Call> chosen) {
            if (!sameScreenCall(screen.model_->primaryCall(), primary) || sameScreenCall(primary, chosen)) return;
            std::weak_ptr<CallHandlingViewModel> model = screen.model_;
            CallOperations operations(screen.model_->callManager());
            // The work carries its own copies of the operations object and both calls and holds no
            // reference to the screen, so the screen may close while the transfer is under way.
            screen.services_.background([operations, primary, chosen, model]() mutable {
                operations.transfer(primary, chosen, [model](sip::Result<void>) {
                    // The refresh goes through the main queue, as the model is used from there,
                    // and is requested whether the transfer succeeded or failed.
                    platform::MainQueue::async([model] {
                        if (auto target = model.lock()) target->requestRefresh(false);
                    });
                });
            });
        }),
        button("weiterleitungsButton"));
}

QMenu* CallViewController::addCallToConference() {
    const auto primary = model_->primaryCall();
    return openSheet(
        model_->conferenceCandidates(),
        whileWidgetLives(this, [primary](CallViewController& screen, std::shared_ptr<sip::Call> chosen) {
            if (!sameScreenCall(screen.model_->primaryCall(), primary) || sameScreenCall(primary, chosen)) return;
            // Called straight from the menu callback, not through the background service as the
            // transfer is, and with no completion handler.
            CallOperations(screen.model_->callManager()).unholdCallsAndAddCall(primary, chosen, nullptr);
        }),
        button("conferenceButton"));
}

void CallViewController::numberFieldButtonClicked() {
    // The same four names are shown again in removeNumberPad; the two lists must stay alike, or a
    // button would remain hidden after the pad closes.
    for (const char* name : {"holdButton", "muteButton", "speakerButton", "numberFieldButton"}) button(name)->hide();
    // Queued, so the hidden buttons are drawn away first.
    platform::MainQueue::async(whileWidgetLives(this, [](CallViewController& screen) { screen.showNumberPad(); }));
}

void CallViewController::showNumberPad() {
    // Two clicks made before the queue runs lead to two calls; the second finds the pad open and
    // leaves it.
    if (pad_) return;
    const auto m = padMetrics(width(), services_.desktop);
    // The pad's colours are taken now, not followed while it is open.
    const QColor keyColor = screenColor(&framework::Theme::callScreenDTMFButtonColor);
    pad_ = new QWidget(this);
    pad_->setObjectName(QStringLiteral("numberPad"));
    pad_->setAttribute(Qt::WA_StyledBackground);
    // The selector limits the background and the rounding to the pad itself; without it the keys
    // inside would take them on too.
    pad_->setStyleSheet(QStringLiteral("#numberPad { background-color: %1; border-radius: 20px; }")
                            .arg(screenCss(screenColor(&framework::Theme::callScreenDTMFBackgroundColor))));
    addNumberPadKeys(pad_, {m.bigPadding, m.buttonPadding, m.buttonSize}, keyColor,
                     [this](const QString& digit) { numberFieldButtonPressed(digit); });
    // A child of the screen, not of the pad: it sits across the pad's corner, and as the pad's
    // child the part outside would be cut off.
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setText(QStringLiteral("x"));
    remove->setFixedSize(m.removeSize, m.removeSize);
    remove->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: none; border-radius: %2px; }")
                              .arg(screenCss(screenColor(&framework::Theme::callScreenDTMFCancelColor)))
                              .arg(m.removeSize / 2.0));
    connect(remove, &QToolButton::clicked, this, [this] { removeNumberPad(); });
    removeButton_ = remove;
    // Children added to a window already on show stay hidden until shown explicitly. The layout
    // comes after the keys are in place, since it uses the pad's size hint, and the close button
    // is raised last because it overlaps the pad.
    pad_->show();
    remove->show();
    layoutNumberPad();
    remove->raise();
}

// The pad in the middle of the screen, the close button centred on its
// top-left corner.
void CallViewController::layoutNumberPad() {
    // resizeEvent calls this whether or not a pad is open.
    if (!pad_) return;
    const QSize size = pad_->sizeHint();
    // On a screen of 400 by 600, a pad of 200 by 300 starts at (100, 150), and a close button of
    // 50 by 50 is then put at (75, 125).
    pad_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    if (removeButton_) removeButton_->move(pad_->geometry().topLeft() - QPoint(removeButton_->width() / 2, removeButton_->height() / 2));
}

void CallViewController::numberFieldButtonPressed(const QString& digit) {
    sendNumberPadDigit(*model_, digit);
}

void CallViewController::removeNumberPad() {
    for (const char* name : {"holdButton", "muteButton", "speakerButton", "numberFieldButton"}) button(name)->show();
    delete removeButton_.data();
    delete pad_.data();
}

void CallViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Called directly, so the texts and visible buttons are right when the screen appears; the
    // refresh requested next may bring a newer record through the sink.
    apply();
    model_->requestRefresh(false);
    // The fastest refresh while the screen is on show.
    model_->setTimerObserver(this, CallHandlingViewModel::TimerMode::short_);
    model_->updateTimerMode();
}

void CallViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Undoes the registration made in showEvent. updateTimerMode has to follow, so that the model
    // chooses its mode without this screen.
    model_->setTimerObserver(this, std::nullopt);
    model_->updateTimerMode();
}

void CallViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can cross the 320 limit and change the sizes. An open pad is only centred again;
    // its key sizes stay those chosen when it was opened.
    applyMetrics();
    layoutNumberPad();
}

}  // namespace app
