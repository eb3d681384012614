/*
 * Draws a round avatar: a two-part ring around a picture, call frames or initials, with an
 * optional chat badge at the corner. OLDAvatarView holds the button that paints and forwards to
 * it. Setting a data source shows its content at once and then subscribes to its state; deliveries
 * hop to the main queue before they touch widgets. Picture and initials exclude each other, and
 * painting reads colours and arcs that other methods have stored.
 */
#include "framework/Views/OLDAvatarView.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cstdio>

#include "QVLogging/LoggerProvider.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/ThemeObservationStore.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace framework {

namespace {

// Degrees between the horizontal and the end of an arc, so the ring stays open for 40 degrees on
// the left and on the right.
constexpr double kOpenDegree = 20;
const QMarginsF kStateImageInsets(3, 3, 3, 3);

// Adds a transparent border in points: 20 by 20 with insets of 3 becomes 26 by 26, which at a
// ratio of 2 is a canvas of 52 pixels a side.
QImage paddedImage(const QImage& image, const QMarginsF& insets) {
    if (image.isNull()) return image;
    const double scale = image.devicePixelRatio();
    QImage canvas(QSizeF((image.deviceIndependentSize().width() + insets.left() + insets.right()) * scale,
                         (image.deviceIndependentSize().height() + insets.top() + insets.bottom()) * scale)
                      .toSize(),
                  QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return image;
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage(QPointF(insets.left(), insets.top()), image);
    painter.end();
    return canvas;
}

// The frames of a presence state: four ringing frames, one on-phone icon, or none.
std::optional<std::vector<uikit::Image>> images(AvatarStateInfo::AvatarState state) {
    using S = AvatarStateInfo::AvatarState;
    // The count of frames steers updateContent(): four are animated, one stands still, and no
    // vector means picture or initials.
    if (state == S::ringing) {
        std::vector<uikit::Image> frames;
        for (const auto& asset : {Asset::vlCallIncoming330h, Asset::vlCallIncoming230h, Asset::vlCallIncoming130h,
                                  Asset::vlCallIncoming030h})
            frames.push_back(uikit::Image{paddedImage(asset.image(), kStateImageInsets), uikit::RenderingMode::alwaysTemplate});
        return frames;
    }
    if (state == S::onPhone)
        return std::vector<uikit::Image>{
            uikit::Image{paddedImage(Asset::vlCallIncoming330h.image(), kStateImageInsets),
                         uikit::RenderingMode::alwaysTemplate}};
    return std::nullopt;
}

QImage decoded(const ImageRef& image) {
    // A null image is the cue for updateContent() to fall back to the initials.
    if (!image || image->bytes.empty()) return QImage();
    return QImage::fromData(image->bytes.data(), static_cast<int>(image->bytes.size()));
}

}  // namespace

std::optional<uikit::Image> chatStateImage(AvatarStateInfo::ChatState state) {
    using C = AvatarStateInfo::ChatState;
    switch (state) {
        case C::available: return uikit::Image{Asset::vlChatstatusAvailable.image(), uikit::RenderingMode::alwaysTemplate};
        case C::away: return uikit::Image{Asset::vlChatstatusAway.image(), uikit::RenderingMode::alwaysTemplate};
        case C::dnd: return uikit::Image{Asset::vlChatstatusDnd.image(), uikit::RenderingMode::alwaysTemplate};
        case C::no: break;
    }
    return std::nullopt;
}

// Draws the ring, the picture or frames, and the initials; follows the
// theme and, with a data source, the person's state.
class AvatarViewButton : public QAbstractButton, public ThemeObservationStore {
public:
    // Without a width from the caller the ring is 2.5 wide in the Mac idiom and 4 elsewhere.
    explicit AvatarViewButton(std::optional<double> lineWidth)
        : lineWidth_(lineWidth.value_or(AvatarConstants::isMacIdiom() ? 2.5 : 4)),
          avatarImageView_(new uikit::ImageView(this)) {
        const AvatarSize size = AvatarConstants::defaultSize();
        setGeometry(0, 0, static_cast<int>(size.width), static_cast<int>(size.height));
        avatarImageView_->setContentMode(uikit::ContentMode::aspectFill);
        avatarImageView_->raise();
        // The picture covers the button's middle, so it lets mouse events through for clicked to
        // fire there too.
        avatarImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleFont_ = uikit::toQFont(Font::preferred(TextStyle::caption2));
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (didSelectBlock) didSelectBlock();
        });
        // A guarded pointer turns null when the button is destroyed, so a late theme delivery does
        // nothing.
        QPointer<AvatarViewButton> self(this);
        themeObservationTokens.push_back(themePublisher().subscribe([self](const ThemeRef& theme) {
            if (self && theme) self->applyTheme(*theme);
        }));
        dataSource = nullptr;
        reset();
        didSelectBlock = nullptr;
    }

    void applyTheme(const Theme& theme) {
        // Kept in fields because paintEvent() has no theme at hand; adjustVisibility() passes them
        // on to the image view.
        defaultBackgroundColor_ = uikit::toQColor(theme.avatarTextBackroundColor());
        defaultTextColor_ = uikit::toQColor(theme.avatarTextColor());
        adjustVisibility();
        update();
    }

    // Chooses by the frames: none shows the picture or, without one, the initials; one shows a
    // still icon; more run as an animation. The title is set just for initials, since paintEvent()
    // would otherwise draw it beneath the picture.
    void updateContent(const AvatarDataSourceRef& source, const std::optional<std::vector<uikit::Image>>& frames,
                       const Theme& theme) {
        if (!frames) {
            const QImage picture = source ? decoded(source->avatarImage()) : QImage();
            if (!picture.isNull()) {
                avatarImageView_->setAnimationImages({});
                avatarImageView_->setImage(uikit::Image{picture, uikit::RenderingMode::original});
                title_.reset();
            } else {
                avatarImageView_->setImage({});
                title_ = source ? source->initials() : std::nullopt;
            }
            avatarImageView_->stopAnimating();
        } else if (frames->size() == 1) {
            avatarImageView_->setAnimationImages({});
            avatarImageView_->setImage(frames->front());
            avatarImageView_->stopAnimating();
            title_.reset();
        } else {
            avatarImageView_->setImage({});
            std::vector<uikit::Image> tintedFrames;
            // Animation frames are tinted here and marked original; the single icon stays a
            // template and takes its tint from adjustVisibility().
            const QColor tint = uikit::toQColor(theme.avatarTextColor());
            for (const auto& frame : *frames)
                tintedFrames.push_back(uikit::Image{maskWithColor(frame.image, tint), uikit::RenderingMode::original});
            avatarImageView_->setAnimationImages(std::move(tintedFrames));
            avatarImageView_->setAnimationDuration(1);
            avatarImageView_->startAnimating();
            title_.reset();
        }
        // Without a source the ring is gray. After a state delivery showState() sets it again from
        // the delivered state.
        const QColor ring =
            !dataSource ? QColor(Qt::gray) : uikit::toQColor(color(dataSource->statePublisher().value().state, theme));
        setRingColor(ring);
        adjustVisibility();
    }

    // Combining state and theme means that a change of either runs showState() again, which also
    // tints running frames anew. The source is held weakly, so this subscription doesn't keep it
    // alive.
    void observeStatePublisher(const AvatarDataSourceRef& source) {
        QPointer<AvatarViewButton> self(this);
        std::weak_ptr<AvatarDataSource> weakSource = source;
        stateCancellableToken = source->statePublisher()
                                    .publisher()
                                    .combineLatest(themePublisher())
                                    .subscribe([self, weakSource](const std::pair<AvatarStateInfo, ThemeRef>& pair) {
                                        platform::MainQueue::async([self, weakSource, pair] {
                                            // The button may go between the delivery and this
                                            // task, so the pointer is tested here and not at the
                                            // subscription.
                                            if (!self) return;
                                            self->showState(weakSource.lock(), pair.first, *pair.second);
                                        });
                                    });
    }

    void showState(const AvatarDataSourceRef& source, const AvatarStateInfo& state, const Theme& theme) {
        // With the source gone the content stays as it was, and just the ring follows the state.
        if (source)
            updateContent(source, images(state.state), theme);
        else
            qvlogging::LoggerProvider::shared()->error("NO DATASOURCE");
        setRingColor(uikit::toQColor(color(state.state, theme)));
    }

    void reset() {
        avatarImageView_->setImage({});
        title_.reset();
        setRingColor(Qt::gray);
        stateCancellableToken = platform::Cancellable();
        update();
    }

    void adjustVisibility() {
        const bool shown = avatarImageView_->hasImage() || !avatarImageView_->animationImages().empty();
        // The override beats the theme's colour and is kept in background_ for paintEvent().
        const QColor background = overrideBackgroundColor.value_or(defaultBackgroundColor_);
        // Hidden when it has neither image nor frames, which leaves the initials painted below it
        // in view.
        avatarImageView_->setVisible(shown);
        if (shown) {
            avatarImageView_->setBackgroundColor(background);
            avatarImageView_->setTintColor(defaultTextColor_);
        }
        background_ = background;
        update();
    }

    void setRingColor(const QColor& color) {
        upperColor_ = color;
        lowerColor_ = color;
        update();
    }

    double radius() const { return std::min(width(), height()) / 2.0; }
    // A stroke is centred on its path, so half the line is taken off: 50 wide with a line of 4
    // gives 25 - 2 = 23, and the stroke covers 21 to 25.
    double ringRadius() const { return radius() - lineWidth_ / 2; }

    AvatarDataSourceRef dataSource;
    std::function<void()> didSelectBlock;
    std::optional<QColor> overrideBackgroundColor;
    platform::Cancellable stateCancellableToken;

    double lineWidth_;
    uikit::ImageView* avatarImageView_;
    QPainterPath lowerArc_, upperArc_;
    QColor lowerColor_, upperColor_;
    QColor defaultBackgroundColor_, defaultTextColor_, background_;
    std::optional<std::string> title_;
    QFont titleFont_;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        // Arcs, image frame and corner radius depend on the size, and paintEvent() strokes the
        // arcs as stored here.
        layoutRing();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double r = radius();
        QPainterPath clip;
        // Half the smaller side as radius makes a square widget a circle; the clip also bounds the
        // text and the ring.
        clip.addRoundedRect(QRectF(rect()), r, r);
        painter.setClipPath(clip);
        painter.fillPath(clip, background_);
        if (title_ && !title_->empty()) {
            // Three units are kept free on both sides, so a width of 50 leaves 44 for the text.
            const QRectF area = QRectF(rect()).adjusted(3, 0, -3, 0);
            // The font is a copy, so shrinking it doesn't carry over to the next paint.
            QFont font = titleFont_;
            const QString text = QString::fromStdString(*title_);
            // Shrinks the font until the initials fit the width.
            while (font.pointSizeF() > 4 && QFontMetricsF(font).horizontalAdvance(text) > area.width())
                font.setPointSizeF(font.pointSizeF() - 0.5);
            painter.setFont(font);
            painter.setPen(defaultTextColor_);
            painter.drawText(area, Qt::AlignCenter, text);
        }
        QPen pen(lowerColor_, lineWidth_, Qt::SolidLine, Qt::FlatCap);
        painter.strokePath(lowerArc_, pen);
        pen.setColor(upperColor_);
        painter.strokePath(upperArc_, pen);
    }

private:
    void layoutRing() {
        const double r = radius();
        const double R = ringRadius();
        const QRectF circle(r - R, r - R, 2 * R, 2 * R);
        // Qt counts angles counter-clockwise with y up: the lower arc runs
        // through 270° (the bottom), the upper through 90° (the top).
        lowerArc_ = QPainterPath();
        lowerArc_.arcMoveTo(circle, -kOpenDegree);
        // Runs from -20 by -140 to -160 degrees, through the bottom at -90; the upper arc mirrors
        // it from 20 to 160.
        lowerArc_.arcTo(circle, -kOpenDegree, -(180 - 2 * kOpenDegree));
        upperArc_ = QPainterPath();
        upperArc_.arcMoveTo(circle, kOpenDegree);
        upperArc_.arcTo(circle, kOpenDegree, 180 - 2 * kOpenDegree);
        // The image fills the ring's inside: 50 wide with a line of 4 gives inner = 21, a frame of
        // 42 by 42 at 4, 4 and a corner radius of 21, which is a circle.
        const double inner = r - lineWidth_;
        avatarImageView_->setGeometry(QRectF(lineWidth_, lineWidth_, 2 * inner, 2 * inner).toRect());
        avatarImageView_->setCornerRadius(inner);
    }
};

OLDAvatarView::OLDAvatarView(bool showChatState, std::optional<double> lineWidth)
    : showChatState_(showChatState), avatar_(new AvatarViewButton(lineWidth)) {
    const AvatarSize size = AvatarConstants::defaultSize();
    resize(static_cast<int>(size.width), static_cast<int>(size.height));
    addFullsceen(this, avatar_, QMarginsF(0, 0, 0, 0));
    chatBadgeView_ = new BadgeImageView(1, &Theme::clear, std::nullopt, Qt::white);
    chatBadgeView_->add(this, BadgeImageView::Position::topRight, 20, EdgeInsets{4, 0, 0, 8});
}

OLDAvatarView::~OLDAvatarView() {
    // The badge is a sibling; it goes with this view.
    delete chatBadgeView_.data();
}

AvatarDataSourceRef OLDAvatarView::dataSource() const { return avatar_->dataSource; }

void OLDAvatarView::setDataSource(AvatarDataSourceRef dataSource) {
    avatar_->dataSource = std::move(dataSource);
    if (!avatar_->dataSource) {
        avatar_->reset();
        clearChatBadge();
        return;
    }
    const ThemeRef theme = ThemeManager::shared().current();
    // Shows picture or initials straight away, because the state frames arrive later through the
    // main queue.
    avatar_->updateContent(avatar_->dataSource, std::nullopt, *theme);
    avatar_->observeStatePublisher(avatar_->dataSource);
    observeStatePublisher(avatar_->dataSource);
}

std::function<void()> OLDAvatarView::didSelectBlock() const { return avatar_->didSelectBlock; }
void OLDAvatarView::setDidSelectBlock(std::function<void()> block) { avatar_->didSelectBlock = std::move(block); }
std::optional<QColor> OLDAvatarView::overrideBackgroundColor() const { return avatar_->overrideBackgroundColor; }
// Stores the colour; it becomes visible with the next adjustVisibility().
void OLDAvatarView::setOverrideBackgroundColor(std::optional<QColor> color) {
    avatar_->overrideBackgroundColor = std::move(color);
}

void OLDAvatarView::setColor(const QColor& color) { avatar_->setRingColor(color); }
void OLDAvatarView::adjustVisibility() { avatar_->adjustVisibility(); }

void OLDAvatarView::clearChatBadge() {
    // Drops the state token too, since a badge still following the source could be filled again.
    stateCancellableToken_ = platform::Cancellable();
    if (!chatBadgeView_) return;
    chatBadgeView_->setImage({});
    chatBadgeView_->setBackgroundColor(Qt::transparent);
}

void OLDAvatarView::observeStatePublisher(const AvatarDataSourceRef& dataSource) {
    if (!showChatState_) return;
    // Identifies the source in the log; snprintf cuts the text to the buffer's size.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(dataSource.get()));
    qvlogging::LoggerProvider::shared()->info(std::string("observe status AvatarDataSource ") + address);
    QPointer<OLDAvatarView> self(this);
    // Equal states in a row are dropped, so a repeated state doesn't set the badge again.
    stateCancellableToken_ =
        dataSource->statePublisher().publisher().removeDuplicates().subscribe([self](const AvatarStateInfo& state) {
            platform::MainQueue::async([self, state] {
                if (!self || !self->chatBadgeView_) return;
                self->chatBadgeView_->setImage(chatStateImage(state.chatState).value_or(uikit::Image{}));
                self->chatBadgeView_->setBackgroundColor(uikit::toQColor(color(state.chatState)));
            });
        });
}

double OLDAvatarView::lineWidth() const { return avatar_->lineWidth_; }
double OLDAvatarView::ringRadius() const { return avatar_->ringRadius(); }
QRectF OLDAvatarView::imageFrame() const { return QRectF(avatar_->avatarImageView_->geometry()); }
double OLDAvatarView::imageCornerRadius() const { return avatar_->avatarImageView_->cornerRadius(); }
double OLDAvatarView::buttonCornerRadius() const { return avatar_->radius(); }
QColor OLDAvatarView::upperRingColor() const { return avatar_->upperColor_; }
QColor OLDAvatarView::lowerRingColor() const { return avatar_->lowerColor_; }
// The reference leads to the button's own path, which layoutRing() replaces at a resize.
const QPainterPath& OLDAvatarView::upperArc() const { return avatar_->upperArc_; }
const QPainterPath& OLDAvatarView::lowerArc() const { return avatar_->lowerArc_; }
QString OLDAvatarView::title() const {
    // No title and an empty title both read as an empty string.
    return avatar_->title_ ? QString::fromStdString(*avatar_->title_) : QString();
}
QColor OLDAvatarView::titleColor() const { return avatar_->defaultTextColor_; }
const uikit::ImageView& OLDAvatarView::imageView() const { return *avatar_->avatarImageView_; }
QColor OLDAvatarView::backgroundColor() const { return avatar_->background_; }

}  // namespace framework
