/*
 * Builds the call-centre screen from a header with the total cards and the all-queues buttons, and
 * a content area holding one of three widgets: the table, the compact list or a text. The model
 * drives it through subscriptions: the totals refresh the cards, the list feeds the buttons,
 * availability rebuilds the content area and the error opens or closes the alert. Dismissing the
 * alert sends an empty error back to the model. Show and hide events pair the model's
 * viewAppeared() and viewDisappeared() through one flag, which the destructor settles too.
 */
#include "app/ViewController/Queue/View/QueueManagerView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "VIDodidOvar/Endpoint.h"
#include "app/Views/ThemeObserved.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewController/Queue/View/CompactOptionQueueTable.h"
#include "app/ViewController/Queue/View/QueueTable.h"
#include "app/ViewController/Queue/View/TransitionButton.h"
#include "framework/L10n/L10n.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

using Model = QueueManagerViewModel;

// The longest error text an alert shows.
constexpr int kAlertTextLimit = 400;

// Pairs a pointer to one of the model's total members with the way its figure is printed, so that
// labels and subscriptions can be made in one loop.
struct CardSpec {
    Model::Total total;
    QueueValueFormat format;
};
// Top card, then the left column, then the right one.
constexpr std::array<CardSpec, 7> kCards{{
    {&Model::sumActiveQueues, QueueValueFormat::number},
    {&Model::sumTotalCalls, QueueValueFormat::number},
    {&Model::sumAgentsPaused, QueueValueFormat::number},
    {&Model::sumAgentsReworking, QueueValueFormat::number},
    {&Model::sumTotalCallsInSeconds, QueueValueFormat::duration},
    {&Model::sumTotalPauseSeconds, QueueValueFormat::duration},
    {&Model::sumTotalReworkingSeconds, QueueValueFormat::duration},
}};

const std::string& alertTitle(QueueManagerViewError::Case kind) {
    using framework::L10n;
    switch (kind) {
        case QueueManagerViewError::Case::transition: return L10n::callCenterTransitionErrorTitle();
        case QueueManagerViewError::Case::invalidServerVersion: return L10n::invalidServerVersionTitle();
        case QueueManagerViewError::Case::loading: return L10n::callCenterLoadingErrorTitle();
    }
    // Reached only by a value that is none of the enumerators. With no default case in the switch,
    // compilers can warn when a new kind gets no title.
    return L10n::error();
}

// The header takes the full width it is offered, up to its maximum.
class QueueHeader : public QWidget {
public:
    using QWidget::QWidget;
    // The outer layout places the header with an alignment, and an aligned widget gets at most its
    // hinted width. Hinting the maximum makes it 540 wide in an 800 wide window, and 400 in a 400
    // wide one.
    QSize sizeHint() const override { return {maximumWidth(), QWidget::sizeHint().height()}; }
};

}  // namespace

std::string queueValueText(std::int64_t figure, QueueValueFormat format, qvlogging::Logger& logger) {
    // Counts leave here, so they are never logged.
    if (format == QueueValueFormat::number) return std::to_string(figure);
    const auto seconds = static_cast<double>(figure);
    auto text = positionalDuration(seconds).value_or(framework::L10n::unknown());
    logger.info(keyedLabelLogText(seconds, text), qvlogging::LogSource("init(model:keyPath:format:)", "KeyedLabel", __LINE__));
    return text;
}

// Reads the total once; the label does not follow later changes, so a caller that wants them must
// subscribe, as QueueSummary does. Without a parent the label belongs to the caller until a layout
// adopts it.
KeyedLabel* makeKeyedLabel(const QueueManagerViewModel& model, QueueManagerViewModel::Total total,
                           QueueValueFormat format, QWidget* parent) {
    auto* label = new KeyedLabel(QueueManagerViewModel::title(total),
                                 queueValueText((model.*total).value(), format, *qvlogging::LoggerProvider::shared()),
                                 parent);
    return label;
}

// --- the cards ---------------------------------------------------------------------

QueueSummary::QueueSummary(std::shared_ptr<QueueManagerViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), top_(new QWidget(this)), columns_(new QWidget(this)) {
    setObjectName(QStringLiteral("QueueSummary"));
    // The summary takes the width it is offered and lays its cards out in it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* topLayout = new QVBoxLayout(top_);
    topLayout->setContentsMargins(0, 0, 0, 5);
    auto* columnsLayout = new QHBoxLayout(columns_);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(10);
    columnsLayout->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columnsLayout->addLayout(left);
    columnsLayout->addLayout(right);
    layout->addWidget(top_);
    layout->addWidget(columns_);

    // The index decides the place: 0 goes on top, 1 to 3 into the left column, 4 to 6 into the
    // right one. Reordering kCards therefore moves cards on screen and changes their object names.
    for (std::size_t i = 0; i < kCards.size(); ++i) {
        // Made without a parent: adding it to a layout below makes it a child of top_ or columns_,
        // and applyStyles() styles the cards through those two containers.
        auto* label = makeKeyedLabel(*model_, kCards[i].total, kCards[i].format);
        label->setObjectName(QString::fromStdString("card" + std::to_string(i)));
        cards_[i] = Card{kCards[i].total, kCards[i].format, label};
        if (i == 0) topLayout->addWidget(label, 0, Qt::AlignHCenter);
        else (i <= 3 ? left : right)->addWidget(label, 0, Qt::AlignHCenter);
        QPointer<KeyedLabel> target(label);
        const auto format = kCards[i].format;
        bool first = true;
        // Each subscription owns its copy of `first`, which the mutable lambda clears on the first
        // call. The QPointer turns null when the label is deleted, so a late figure is dropped.
        subscriptions_.push_back((*model_.*kCards[i].total).subscribe([target, format, first](std::int64_t figure) mutable {
            // The label was made with the current figure.
            if (std::exchange(first, false) || !target) return;
            target->setValue(queueValueText(figure, format, *qvlogging::LoggerProvider::shared()));
        }));
    }
}

// Compares member pointers, and gives null for a total that has no card.
KeyedLabel* QueueSummary::card(QueueManagerViewModel::Total total) const {
    for (const auto& card : cards_)
        if (card.total == total) return card.label;
    return nullptr;
}

// Derives both card widths from the summary's width. At 500, the header's 540 less its margins,
// the top card gets 488 and each column card (488 - 10) / 2 = 239; the columns then fill 239 + 239
// + 10 + 12 = 500. `force` restyles at unchanged widths, which a theme change needs.
void QueueSummary::applyStyles(bool force) {
    // The cards' own padding (3 on each side of every card) stays inside
    // the summary: the two columns take W + 12 with their spacing.
    const double width = this->width() - 12;
    // Before a usable layout the width can be too small for any card; the last applied widths then
    // stay.
    if (width <= 0) return;
    const std::pair<double, double> widths{width, (width - 10) * 0.5};
    // Ends the work when a resize changed only the height. The initial -1 pair never matches, as
    // the width is positive here, so the first usable size is always applied.
    if (widths == widths_ && !force) return;
    widths_ = widths;
    const auto theme = framework::environmentTheme(this);
    KeyedLabelStyleModifier{AnyKeyedLabelStyle(CardStyleKeyedLabelStyle(widths.first, theme))}.apply(top_);
    KeyedLabelStyleModifier{AnyKeyedLabelStyle(CardStyleKeyedLabelStyle(widths.second, theme))}.apply(columns_);
    // Restyled cards can need another height, so the parent layout has to ask for the size hint
    // again.
    updateGeometry();
}

void QueueSummary::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyStyles(false);
}

bool QueueSummary::event(QEvent* event) {
    if (event->type() == ThemeObserved::themeChangeEvent()) applyStyles(true);
    return QWidget::event(event);
}

// --- the screen ----------------------------------------------------------------------

QueueManagerView::QueueManagerView(std::shared_ptr<QueueManagerViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("QueueManagerView"));
    setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    header_ = new QueueHeader(this);
    header_->setObjectName(QStringLiteral("header"));
    // Leaves 500 for the cards and buttons between the side margins of 20.
    header_->setMaximumWidth(500 + 2 * 20);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(20, 20, 20, 20);
    summary_ = new QueueSummary(model_, header_);
    buttons_ = new MultiQueueButtonView(header_);
    buttons_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    headerLayout->addWidget(summary_);
    headerLayout->addWidget(buttons_);
    auto* filler = new QHBoxLayout;
    filler->addStretch(1);
    headerLayout->addLayout(filler);
    outer->addWidget(header_, 0, Qt::AlignLeft);

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the content area the height the header does not need. The area itself
    // stays; rebuildContent() swaps what is in it.
    outer->addWidget(content_, 1);

    // The subscriptions come last because their handlers use the buttons, the content area and the
    // alert, which must be ready should a value arrive during subscribe().
    subscriptions_.push_back(model_->list.subscribe(whileWidgetLives(
        this, [](QueueManagerView& view, const std::vector<QueueInfo>& list) { view.buttons_->setInfos(list); })));
    subscriptions_.push_back(model_->available.subscribe(whileWidgetLives(this, [](QueueManagerView& view, bool available) {
        // An unchanged value is skipped only once something is shown. The first value must build
        // the content even when it equals the initial true.
        if (view.available_ == available && (view.table_ || view.compactList_ || view.unavailableText_)) return;
        view.available_ = available;
        view.rebuildContent();
    })));
    subscriptions_.push_back(model_->error.subscribe(whileWidgetLives(
        this, [](QueueManagerView& view, const std::optional<QueueManagerViewError>& error) { view.showError(error); })));
}

QueueManagerView::~QueueManagerView() {
    // The order matters: first no model value may reach the view any more, then the alert is
    // disconnected so that its deletion cannot run the finished handler and clear the model's
    // error. Counting out here covers a view destroyed while shown, since the QWidget destructor
    // no longer reaches this class's hideEvent().
    subscriptions_.clear();
    if (alert_) {
        alert_->disconnect(this);
        delete alert_.data();
    }
    countOut();
}

// Only `compact` selects the list and centres the header; every other class, the initial
// unspecified one included, gets the table and a left-aligned header.
void QueueManagerView::setHorizontalSizeClass(uikit::UserInterfaceSizeClass sizeClass) {
    if (sizeClass == sizeClass_) return;
    sizeClass_ = sizeClass;
    const bool compact = sizeClass == uikit::UserInterfaceSizeClass::compact;
    layout()->setAlignment(header_, compact ? Qt::AlignHCenter : Qt::AlignLeft);
    rebuildContent();
}

// Leaves exactly one of the three widgets alive. A widget of the right kind is kept, so repeated
// calls do not lose its state.
void QueueManagerView::rebuildContent() {
    const bool compact = sizeClass_ == uikit::UserInterfaceSizeClass::compact;
    auto* layout = content_->layout();
    // Deleting a widget takes it out of its layout and sets its QPointer to null, which the checks
    // below and the accessors rely on.
    auto drop = [](auto& pointer) {
        if (pointer) delete pointer.data();
    };
    // Missing availability wins over the size class.
    if (!available_) {
        drop(table_);
        drop(compactList_);
        if (!unavailableText_) {
            // The text naming the lowest server release that offers the queues.
            unavailableText_ = new QLabel(
                QString::fromStdString(QueueManagerViewError::invalidServerVersion().errorDescription()), content_);
            unavailableText_->setObjectName(QStringLiteral("unavailableText"));
            unavailableText_->setWordWrap(true);
            unavailableText_->setMargin(20);
            unavailableText_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            layout->addWidget(unavailableText_);
        }
        return;
    }
    drop(unavailableText_);
    if (compact) {
        drop(table_);
        if (!compactList_) {
            compactList_ = new CompactOptionQueueTable(model_, content_);
            layout->addWidget(compactList_);
        }
        // Runs for a kept list as well as for a new one.
        compactList_->setHorizontalSizeClass(sizeClass_);
        return;
    }
    drop(compactList_);
    if (!table_) {
        table_ = new QueueTable(model_, vidodidovar::isMacIdiom(), content_);
        layout->addWidget(table_);
    }
}

void QueueManagerView::showError(const std::optional<QueueManagerViewError>& error) {
    if (!error) {
        alertId_.reset();
        if (alert_) {
            // Closed because the error went: no dismissal to report.
            alert_->disconnect(this);
            alert_->close();
            // Closing already schedules the deletion through WA_DeleteOnClose; a second request is
            // harmless.
            alert_->deleteLater();
            // The deletion is deferred, so the pointer would stay set for now and a new error
            // would be written into the closing box.
            alert_ = nullptr;
        }
        return;
    }
    // The same error arriving again leaves the open alert alone. One with another id reuses the
    // box and replaces its texts.
    if (alert_ && alertId_ == error->id()) return;
    alertId_ = error->id();
    if (!alert_) {
        alert_ = new QMessageBox(this);
        alert_->setObjectName(QStringLiteral("queueAlert"));
        alert_->setIcon(QMessageBox::NoIcon);
        alert_->setStandardButtons(QMessageBox::Ok);
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        // Both members are reset before the empty error is sent, so the showError() call it leads
        // to finds no alert to close. The same error can then be shown again later.
        connect(alert_, &QMessageBox::finished, this, whileWidgetLives(this, [](QueueManagerView& view, int) {
            view.alertId_.reset();
            view.alert_ = nullptr;
            view.model_->error.send(std::nullopt);
        }));
    }
    alert_->setWindowTitle(QString::fromStdString(alertTitle(error->kind())));
    // The title is repeated as the main text, which keeps it visible on macOS, where message boxes
    // show no window title.
    alert_->setText(QString::fromStdString(alertTitle(error->kind())));
    alert_->setInformativeText(oneLineText(error->errorDescription(), kAlertTextLimit));
    // Returns at once; the answer comes through the finished signal.
    alert_->open();
}

// The flag makes this safe to call from both hideEvent() and the destructor: the model hears one
// viewDisappeared() for each viewAppeared().
void QueueManagerView::countOut() {
    if (!counted_) return;
    counted_ = false;
    model_->viewDisappeared();
}

void QueueManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They change no count, so a minimised view stays counted.
    if (event->spontaneous() || counted_) return;
    counted_ = true;
    model_->viewAppeared();
}

void QueueManagerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) countOut();
}

void QueueManagerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a theme nothing is filled and the parent's background shows.
    if (auto theme = framework::environmentTheme(this)) painter.fillRect(rect(), uikit::toQColor(theme->defaultBackgroundColor()));
}

bool QueueManagerView::event(QEvent* event) {
    // Only the view's own background needs the repaint here; the summary and the table handle the
    // event themselves.
    if (event->type() == ThemeObserved::themeChangeEvent()) update();
    return QWidget::event(event);
}

}  // namespace app
