/*
 * Builds the call bar: own status and dialling at the left, and at the right either the
 * application icon or a stack of call bubbles. Changes in the call model are gathered into one
 * queued refresh(), which switches between icon and bubbles and rebuilds the other calls' bubbles
 * when their list changed. The own-status button follows its publishers in the same queued way and
 * opens a status pop-over. Theme change events repaint both parts. prepareIcon() can run ahead of
 * the first bar to have its icon decoded on a pool thread.
 */
#include "app/Views/PEPAndConnectionStateInfoAndSetViewController.h"
#include "app/ViewController/Anruf/View/MacCallView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <future>
#include <utility>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/CallToSwitchTo.h"
#include "app/Views/OwnAvatarView.h"
#include "app/Service/PEPStateManager.h"
#include "app/ViewController/Anruf/QtView/Mac/CurrentPlainButtonStyle.h"
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"
#include "app/Views/ChatBubbleView.h"
#include "app/Views/ThemeObserved.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewModels/KeyPadViewModel.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "framework/Icons/IconImage.h"
#include "framework/Icons/IconInfo.h"
#include "framework/Keychain/QZKeychain.h"
#include "platform/GlobalQueue.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "framework/Views/CallButtonTitles.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/ThemeEnvironment.h"
#include "platform/MainQueue.h"
#include "uikit/LiteralText.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// A theme set in the widget's environment wins over the shared one. The result can still be empty,
// so callers test it.
framework::ThemeRef themeOf(const QWidget* widget) {
    auto theme = framework::environmentTheme(widget);
    return theme ? theme : framework::ThemeManager::shared().current();
}

// The alpha part is kept, so a translucent theme colour stays translucent in a style sheet.
QString callViewCss(const QColor& color) { return color.name(QColor::HexArgb); }

// Fills in just the services the caller left empty. The view later uses all four without checking,
// so each must be set when this returns.
ExpandedOwnStatusView::Services ownStatusDefaults(ExpandedOwnStatusView::Services services) {
    if (!services.displayName)
        services.displayName = []() -> std::optional<std::string> {
            // Read anew at each call, so that another account's name is picked up; without stored
            // login data there is no name.
            auto info = framework::QZKeychain::shared().authInfo();
            return info ? std::optional<std::string>(info->displayName) : std::nullopt;
        };
    if (!services.ownPepState) services.ownPepState = PEPStateManager::shared().ownPepState.publisher();
    if (!services.avatarStyle) services.avatarStyle = framework::SharedDefaults::shared().avatarStyle.publisher();
    if (!services.makePepInfoView)
        services.makePepInfoView = []() -> uikit::ViewController* {
            return new QVNavigationController(new PEPAndConnectionStateInfoAndSetViewController);
        };
    return services;
}

std::optional<framework::IconBitmap> iconPicture(const framework::IconInfo& icon) {
    return framework::image(icon, framework::IconSize{50, 50});
}

// The picture MacCallView::prepareIcon() started, until a bar takes it. Its
// 256-pixel source is decoded and scaled in about a millisecond and a half,
// on the main thread while the first window is built unless prepared.
std::optional<std::shared_future<std::optional<framework::IconBitmap>>>& preparedIconPicture() {
    // The two optionals mean different things: an empty outer one says that nothing was prepared,
    // an empty inner one that the icon could not be drawn.
    static std::optional<std::shared_future<std::optional<framework::IconBitmap>>> prepared;
    return prepared;
}

// The application icon, 50 points, in a circle.
QPixmap roundIcon() {
    QImage image;
    auto& prepared = preparedIconPicture();
    // get() waits if the pool thread is still at work. Without a preparation the icon is drawn
    // right here.
    const auto bitmap = prepared ? prepared->get() : iconPicture(framework::IconInfo::defaultIcon());
    // The prepared picture serves one bar; a later bar draws its own.
    prepared.reset();
    // A QImage made over a foreign buffer does not own it, so copy() gives it pixels independent
    // of `bitmap`. Rows are read as packed, 4 bytes a pixel: 50 pixels take 200 bytes.
    if (bitmap)
        image = QImage(reinterpret_cast<const uchar*>(bitmap->pixels.data()), bitmap->width, bitmap->height,
                       QImage::Format_ARGB32_Premultiplied)
                    .copy();
    QPixmap out(50, 50);
    // A new pixmap's content is undefined. Filling it also gives a proper transparent 50 by 50
    // result when there is no image.
    out.fill(Qt::transparent);
    if (image.isNull()) return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, 50, 50);
    // The clip must be set before drawing; it cuts the square image to the circle.
    painter.setClipPath(circle);
    painter.drawImage(QRect(0, 0, 50, 50), image);
    return out;
}

}  // namespace

// --- own status -----------------------------------------------------------------------

ExpandedOwnStatusView::ExpandedOwnStatusView(Services services, QWidget* parent)
    : QPushButton(parent), services_(ownStatusDefaults(std::move(services))),
      avatarStyle_(framework::SharedDefaults::shared().avatarStyle.wrappedValue()) {
    setObjectName(QStringLiteral("ExpandedOwnStatusView"));
    setFlat(true);
    setStyleSheet(QStringLiteral("QPushButton { border: 0; background: transparent; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 0);
    // The slot keeps the avatar's place and size in the row while makeAvatar() swaps the avatar
    // inside it.
    avatarSlot_ = new QWidget(this);
    const auto small = framework::AvatarConstants::smallSize();
    avatarSlot_->setFixedSize(static_cast<int>(small.width), static_cast<int>(small.height));
    new QHBoxLayout(avatarSlot_);
    avatarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(avatarSlot_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(7, 7, 7, 7);
    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    // Plain text keeps a name that contains markup from being rendered as rich text.
    nameLabel_->setTextFormat(Qt::PlainText);
    auto* presenceRow = new QHBoxLayout;
    presenceLabel_ = new QLabel(this);
    presenceLabel_->setObjectName(QStringLiteral("presenceLabel"));
    presenceLabel_->setTextFormat(Qt::PlainText);
    QFont caption = presenceLabel_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    presenceLabel_->setFont(caption);
    chevron_ = new QLabel(QStringLiteral("\u2304"), this);
    chevron_->setObjectName(QStringLiteral("chevron"));
    chevron_->setFont(caption);
    presenceRow->addWidget(presenceLabel_);
    presenceRow->addWidget(chevron_);
    presenceRow->addStretch();
    texts->addWidget(nameLabel_);
    texts->addLayout(presenceRow);
    row->addLayout(texts);
    // Both calls need the slot and the name label made above.
    makeAvatar();
    reloadDisplayName();

    auto showPepState = whileWidgetLives(this, [](ExpandedOwnStatusView& view, const dazererkit::PEPState& state) {
        // The state is stored before applyColors() runs, because the label's colour is computed
        // from it.
        view.ownPepState_ = state;
        view.presenceLabel_->setText(QString::fromStdString(state.message()));
        view.applyColors();
    });
    // The subscriber copies the state and queues the rest, so the labels are changed from the main
    // queue and not inside the publisher's call.
    tokens_.push_back(services_.ownPepState->subscribe([showPepState](const dazererkit::PEPState& state) {
        platform::MainQueue::async([showPepState, state]() mutable { showPepState(state); });
    }));
    auto showAvatarStyle = whileWidgetLives(this, [](ExpandedOwnStatusView& view, framework::AvatarStyle style) {
        // avatarStyle_ was read from the defaults at construction, so a publisher that first
        // repeats the current style does not cause a second avatar to be built.
        if (style == view.avatarStyle_) return;
        view.avatarStyle_ = style;
        view.makeAvatar();
    });
    tokens_.push_back(services_.avatarStyle->subscribe([showAvatarStyle](framework::AvatarStyle style) {
        platform::MainQueue::async([showAvatarStyle, style]() mutable { showAvatarStyle(style); });
    }));
    connect(this, &QPushButton::clicked, this, [this] { togglePopover(); });
    applyColors();
}

ExpandedOwnStatusView::~ExpandedOwnStatusView() = default;

// A push button sizes itself by its own text and icon, both unset here; the layout inside knows
// the real size.
QSize ExpandedOwnStatusView::sizeHint() const { return layout()->sizeHint(); }
QSize ExpandedOwnStatusView::minimumSizeHint() const { return layout()->minimumSize(); }

void ExpandedOwnStatusView::reloadDisplayName() {
    const QString name = QString::fromStdString(services_.displayName().value_or(std::string()));
    // paintEvent() comes through here, and a changed label asks for a new layout and repaint, so
    // an unchanged name is left alone.
    if (name != nameLabel_->text()) nameLabel_->setText(name);
}

// The name is read at every drawing: the bar is built before the first
// login and outlives a change of account. The keychain answers a stored
// item from its memory.
void ExpandedOwnStatusView::paintEvent(QPaintEvent* event) {
    reloadDisplayName();
    QPushButton::paintEvent(event);
}

void ExpandedOwnStatusView::makeAvatar() {
    // The avatar picks its drawing from the style when it is made.
    delete avatar_;
    avatar_ = new OwnAvatarView(QRect(QPoint(), avatarSlot_->size()), avatarSlot_);
    avatar_->setObjectName(QStringLiteral("ownAvatar"));
    // Clicks on the avatar must fall through to the button, which opens the pop-over.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatarSlot_->layout()->addWidget(avatar_);
}

void ExpandedOwnStatusView::applyColors() {
    auto theme = themeOf(this);
    // Without a theme the labels keep the colours they have.
    if (!theme) return;
    const QColor text = uikit::toQColor(theme->macCallViewTextColor());
    nameLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(callViewCss(text)));
    chevron_->setStyleSheet(QStringLiteral("color: %1;").arg(callViewCss(text)));
    presenceLabel_->setStyleSheet(
        QStringLiteral("color: %1;").arg(callViewCss(uikit::toQColor(framework::color(ownPepState_, *theme)))));
}

// The first click opens and the next one closes. A press outside the pop-over, which includes one
// on this button, may already have closed it before the click arrives; closedByClick_ tells that
// case apart.
void ExpandedOwnStatusView::togglePopover() {
    if (presented_) {
        if (auto* presentation = uikit::Presentation::of(presented_)) presentation->dismiss();
        presented_ = nullptr;
        return;
    }
    // The press that closed the popover from outside is this click: it closes, it does not reopen.
    if (closedByClick_.isValid() && closedByClick_.elapsed() < 400) return;
    auto* screen = services_.makePepInfoView();
    // A service may decline by returning null; then nothing opens and the state stays as it was.
    if (!screen) return;
    screen->setFixedWidth(kPopoverWidth);
    presented_ = screen;
    auto* presentation = uikit::Presentation::present(this, screen, uikit::Presentation::Style::popover, this);
    // A time left over from an earlier closing must not count for the pop-over just opened.
    closedByClick_.invalidate();
    // The button state at destruction separates a closing by a mouse press from other closings. If
    // the click follows 150 ms later it is swallowed; after 500 ms it opens the pop-over again.
    connect(presentation, &QObject::destroyed, this, whileWidgetLives(this, [](ExpandedOwnStatusView& view, QObject*) {
        if (QGuiApplication::mouseButtons() & Qt::LeftButton) view.closedByClick_.start();
    }));
}

bool ExpandedOwnStatusView::event(QEvent* event) {
    // The colours are written into the labels' style sheets and do not follow a theme by
    // themselves.
    if (event->type() == ThemeObserved::themeChangeEvent()) applyColors();
    return QPushButton::event(event);
}

// --- the bar --------------------------------------------------------------------------

void MacCallView::prepareIcon() {
    // A promise cannot be copied, so the queued job holds it through a shared pointer, which also
    // keeps it alive until the value is set.
    auto promise = std::make_shared<std::promise<std::optional<framework::IconBitmap>>>();
    // The future is stored before the job is queued: a bar built straight afterwards finds it and
    // waits instead of decoding a second time.
    preparedIconPicture() = promise->get_future().share();
    // The icon's name and title come from the text table, read here on the
    // main thread; the pool thread only decodes and paints.
    platform::GlobalQueue::async([promise, icon = framework::IconInfo::defaultIcon()] {
        promise->set_value(iconPicture(icon));
    });
}

// Each further bubble is 20 narrower than the one before: with a width of 260, index 0 gives 240
// and index 1 gives 220, down to kMinimumBubbleWidth.
double MacCallView::otherBubbleWidth(double bubleWidth, std::size_t index) {
    // From the thirteenth other call on the steps would go below zero.
    return std::max(kMinimumBubbleWidth, bubleWidth - static_cast<double>(index + 1) * 20);
}

// The keypad model is held by reference and must outlive the bar, while the call model is shared.
// The call model is used without a check and must not be null.
MacCallView::MacCallView(double bubleWidth, KeyPadViewModel& keypadViewModel,
                         std::shared_ptr<CallHandlingViewModel> callviewModel, double buttonSize, Services services,
                         QWidget* parent)
    : QWidget(parent), bubleWidth_(bubleWidth), keypadViewModel_(keypadViewModel),
      callviewModel_(std::move(callviewModel)), buttonSize_(buttonSize), services_(std::move(services)) {
    setObjectName(QStringLiteral("MacCallView"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 0);
    row->addSpacing(5);
    ownStatus_ = new ExpandedOwnStatusView(services_.ownStatus, this);
    row->addWidget(ownStatus_, 0, Qt::AlignVCenter);

    auto* dial = new QHBoxLayout;
    dial->setSpacing(3);
    numberField_ = new TextFieldWrapperView(keypadViewModel_, buttonSize_, this);
    numberField_->setFixedWidth(160);
    dial->addWidget(numberField_, 0, Qt::AlignVCenter);
    callButton_ = new QPushButton(this);
    callButton_->setObjectName(QStringLiteral("callButton"));
    // The button is half as wide again as it is high: a size of 30 gives 45 by 30.
    callButton_->setFixedSize(static_cast<int>(buttonSize_ * 1.5), static_cast<int>(buttonSize_));
    callButton_->setIcon(QIcon(QPixmap::fromImage(framework::Asset::vlCallOutgoing44h.image())));
    callButton_->setToolTip(QString::fromStdString(framework::L10n::phonenumber()));
    callButtonStyle(callButton_, false, CallButtonColors::accept());
    // The same call as Return in the number field. No text is passed, because the field has
    // already written each edit to the model.
    connect(callButton_, &QPushButton::clicked, this, [this] { keypadViewModel_.dial(); });
    dial->addSpacing(5);
    dial->addWidget(callButton_, 0, Qt::AlignVCenter);
    dial->addSpacing(5);
    row->addLayout(dial);
    // The stretch takes up the free width and pushes the call area or the icon to the right edge.
    row->addStretch(1);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("callArea"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // Horizontal scrolling is off, so the area must be wider than the widest bubble: a bubble of
    // 260 gives 294.
    scroll_->setFixedWidth(static_cast<int>(bubleWidth_ + 20 + 14));
    // The selector reaches the viewport and area_ inside it, so the bar's own background shows
    // through behind the bubbles.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    area_ = new QWidget;
    areaLayout_ = new QVBoxLayout(area_);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    areaLayout_->setSpacing(0);
    areaLayout_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll_->setWidget(area_);
    row->addWidget(scroll_);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("appIcon"));
    icon_->setPixmap(roundIcon());
    icon_->setFixedSize(50, 50);
    // Without a call the icon stands alone at the right: it says whose it is.
    icon_->setToolTip(QGuiApplication::applicationDisplayName());
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addSpacing(7);

    // The flag is cleared before refresh() runs, so a change raised during the refresh queues
    // another one instead of being lost.
    auto refreshQueued = whileWidgetLives(this, [](MacCallView& view) {
        view.refreshQueued_ = false;
        view.refresh();
    });
    auto redraw = whileWidgetLives(this, [refreshQueued](MacCallView& view, auto&&...) {
        // Several publishers can fire in one turn; the first queues a refresh and the rest stop
        // here. Queuing also matters when a click on another call's button changes the state:
        // refresh() deletes those buttons and must not do so inside the button's own click
        // handler.
        if (std::exchange(view.refreshQueued_, true)) return;
        platform::MainQueue::async(refreshQueued);
    });
    tokens_.push_back(callviewModel_->primaryCallId.subscribe(redraw));
    tokens_.push_back(callviewModel_->alwaysShowCall.subscribe(redraw));
    tokens_.push_back(callviewModel_->state.subscribe(redraw));
    applyBackground();
    // The first state is shown directly, without waiting for the queue. A queued refresh that
    // follows with the same calls leaves the bubbles as they are.
    refresh();
}

MacCallView::~MacCallView() = default;

void MacCallView::applyBackground() {
    auto theme = themeOf(this);
    if (!theme) return;
    QPalette colors = palette();
    // The window colour is what autoFillBackground paints, so setting it in the palette is enough
    // to recolour the bar.
    colors.setColor(QPalette::Window, uikit::toQColor(theme->macCallViewBackground()));
    setPalette(colors);
}

bool MacCallView::event(QEvent* event) {
    if (event->type() == ThemeObserved::themeChangeEvent()) {
        applyBackground();
        // The bubbles are asked to refresh themselves and are not rebuilt, so the call view inside
        // keeps its state.
        if (currentBubble_) currentBubble_->refresh();
        for (auto& bubble : otherBubbleViews_)
            if (bubble) bubble->refresh();
    }
    return QWidget::event(event);
}

// Brings the right side in line with the call model and can be run any number of times. With no
// call to show, every bubble is removed. Otherwise the current call's bubble is made once and
// kept, and the other bubbles are compared with the last list and rebuilt as a whole when it
// differs.
void MacCallView::refresh() {
    // alwaysShowCall keeps the call area open even without a primary call.
    const bool showCalls = callviewModel_->primaryCallId.value().has_value() || callviewModel_->alwaysShowCall.value();
    icon_->setVisible(!showCalls);
    scroll_->setVisible(showCalls);
    if (!showCalls) {
        delete currentBubble_;
        currentBubble_ = nullptr;
        // The call view lives inside the bubble just deleted, so this pointer must be cleared with
        // it.
        currentCallView_ = nullptr;
        for (auto& bubble : otherBubbleViews_) delete bubble.data();
        otherBubbleViews_.clear();
        otherBubbles_.clear();
        shownOthers_.clear();
        return;
    }
    if (!currentBubble_) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 2, 0, 2);
        framework::setInCallActionButtonSize(content, QSizeF(23, 23));
        // A supplied factory replaces the standard call view and receives the same parent widget.
        currentCallView_ = services_.makeCurrentCallView
                               ? services_.makeCurrentCallView(content)
                               : new MacCurrentCallView(callviewModel_, KeyPadViewModel::shared(), true, {}, content);
        layout->addWidget(currentCallView_);
        currentBubble_ = new ChatBubbleView({framework::BubbleItemAlignment::right, bubleWidth_, 10, 30, true, true, 1.0},
                                            content, area_);
        currentBubble_->setObjectName(QStringLiteral("currentCallBubble"));
        // No free space beside it: the area stacks the bubbles at its right.
        currentBubble_->setFixedWidth(static_cast<int>(bubleWidth_));
        // Position 0 keeps the current call on top; the other bubbles are appended below it.
        areaLayout_->insertWidget(0, currentBubble_, 0, Qt::AlignRight);
    }

    const auto primary = callviewModel_->primaryCall();
    std::vector<std::shared_ptr<sip::Call>> others;
    // Pairs each call with its title, in order, to notice a call that came, went, moved or was
    // renamed. The raw pointers serve for comparison and are not dereferenced.
    std::vector<std::pair<const sip::Call*, std::string>> shown;
    // Without a primary call no entry matches, so every call is listed as another one.
    for (const auto& call : callviewModel_->calls())
        if (call != primary) {
            others.push_back(call);
            shown.emplace_back(call.get(), callToSwitchToTitle(*call));
        }
    // The record changes every second while a call runs: the bubbles are
    // made again only when the other calls or their titles change.
    if (shown == shownOthers_ && otherBubbles_.size() == others.size()) return;
    shownOthers_ = shown;
    // The click lines sit inside the bubbles and go with them, so both lists are emptied together.
    for (auto& bubble : otherBubbleViews_) delete bubble.data();
    otherBubbleViews_.clear();
    otherBubbles_.clear();
    for (std::size_t i = 0; i < others.size(); ++i) {
        const auto call = others[i];
        const std::string title = shown[i].second;
        const double width = otherBubbleWidth(bubleWidth_, i);
        // The bubble draws the background; the button is its clickable line.
        auto* line = new QPushButton;
        line->setObjectName(QStringLiteral("otherCallBubble%1").arg(i));
        line->setFlat(true);
        // The line fits between the bubble's paddings on both sides; the lower bound of 0 keeps a
        // very narrow bubble from asking for a negative width.
        line->setFixedWidth(std::max(0, static_cast<int>(width) - 2 * ChatBubbleView::kContentPadding));
        const QString text = QString::fromStdString(framework::L10n::zumWechselnKlicken(title));
        // A push button reads "&" as a shortcut mark, so a title cannot be set on it as it stands.
        line->setText(uikit::literalText(text));
        line->setToolTip(text);
        line->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 0; text-align: left; }"));
        // The weak pointer keeps the button from holding an ended call alive. A click after the
        // call is gone switches nothing, but the log line is still written.
        std::weak_ptr<sip::Call> weak = call;
        connect(line, &QPushButton::clicked, this, [this, weak, title] {
            if (auto target = weak.lock()) callviewModel_->switchToCall(target);
            qvlogging::LoggerProvider::shared()->info("Switch " + title,
                                                      qvlogging::LogSource("body", "ViewController/Anruf/MacCallView", 0));
        });
        auto* bubble =
            new ChatBubbleView({framework::BubbleItemAlignment::right, width, 10, 20, false, true, 0.8}, line, area_);
        // With fixed widths and right alignment, the shrinking bubbles form steps along their left
        // edges.
        bubble->setFixedWidth(static_cast<int>(width));
        areaLayout_->addWidget(bubble, 0, Qt::AlignRight);
        // Both lists grow together, so index i means the same call in each; the early return above
        // relies on their length matching the list of calls.
        otherBubbleViews_.emplace_back(bubble);
        otherBubbles_.emplace_back(line);
    }
}

}  // namespace app
