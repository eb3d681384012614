#pragma once
// The call-centre screen: seven cards with the totals over all of the
// user's queues, the five agent-status buttons acting on all queues, and
// below them the queue table (the compact list when the window is
// compact), or, when the server does not offer the queues, a text naming
// the lowest server release that does.
//
// - While it is on screen the view counts itself into its model (which
//   reloads every 10 s while any view is counted); hiding it or destroying
//   it while shown counts it out.
// - The model's error shows as an alert, titled by its kind; dismissing it
//   clears the error. An error the model clears closes it.
// - The cards of the times show hours, minutes and seconds; a count no
//   clock can show reads as unknown.
// Follows the theme of its environment (wrap it in ThemeObserved).
// Main thread.

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "app/Views/KeyedLabel.h"
#include "app/ViewController/Queue/Model/QueueManagerViewModel.h"
#include "app/ViewController/Queue/Model/QueueValueFormat.h"
#include "app/ViewController/Queue/View/CompactOptionQueueTable.h"
#include "app/ViewController/Queue/View/QueueTable.h"
#include "app/ViewController/Queue/View/TransitionButton.h"
#include "platform/Cancellable.h"
#include "uikit/ViewController.h"

namespace app {

// A card's value text: the decimal figure, or for `duration` the time
// (L10n.unknown when it cannot be shown), the latter logged at info as the
// seconds, " -> " and the text.
std::string queueValueText(std::int64_t figure, QueueValueFormat format, qvlogging::Logger& logger);
// A keyed label of one of the model's totals: its card title and value.
KeyedLabel* makeKeyedLabel(const QueueManagerViewModel& model, QueueManagerViewModel::Total total,
                           QueueValueFormat format, QWidget* parent = nullptr);

// The cards: W is the width the summary offers less the cards' own padding
// (3 points on each side of a card, twice in the two columns); the top card
// is W wide, the two columns' cards (W - 10) / 2, each with its padding.
class QueueSummary : public QWidget {
    Q_OBJECT
public:
    struct Card {
        QueueManagerViewModel::Total total;
        QueueValueFormat format;
        KeyedLabel* label;
    };
    explicit QueueSummary(std::shared_ptr<QueueManagerViewModel> model, QWidget* parent = nullptr);
    const std::array<Card, 7>& cards() const { return cards_; }
    KeyedLabel* card(QueueManagerViewModel::Total total) const;
    // The fixed widths last applied (top card, column cards).
    std::pair<double, double> cardWidths() const { return widths_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyStyles(bool force);

    std::shared_ptr<QueueManagerViewModel> model_;
    std::array<Card, 7> cards_;
    QWidget* top_;
    QWidget* columns_;
    std::pair<double, double> widths_{-1, -1};
    std::vector<platform::Cancellable> subscriptions_;
};

class QueueManagerView : public QWidget {
    Q_OBJECT
public:
    explicit QueueManagerView(std::shared_ptr<QueueManagerViewModel> model, QWidget* parent = nullptr);
    ~QueueManagerView() override;

    const std::shared_ptr<QueueManagerViewModel>& model() const { return model_; }
    void setHorizontalSizeClass(uikit::UserInterfaceSizeClass sizeClass);
    uikit::UserInterfaceSizeClass horizontalSizeClass() const { return sizeClass_; }

    QueueSummary* summary() const { return summary_; }
    MultiQueueButtonView* buttons() const { return buttons_; }
    // The one shown below the header, the others null.
    QueueTable* table() const { return table_; }
    CompactOptionQueueTable* compactList() const { return compactList_; }
    QLabel* unavailableText() const { return unavailableText_; }
    QMessageBox* alert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuildContent();
    void showError(const std::optional<QueueManagerViewError>& error);
    void countOut();

    std::shared_ptr<QueueManagerViewModel> model_;
    uikit::UserInterfaceSizeClass sizeClass_ = uikit::UserInterfaceSizeClass::unspecified;
    bool counted_ = false;
    bool available_ = true;
    QWidget* header_;
    QueueSummary* summary_;
    MultiQueueButtonView* buttons_;
    QWidget* content_;
    QPointer<QueueTable> table_;
    QPointer<CompactOptionQueueTable> compactList_;
    QPointer<QLabel> unavailableText_;
    QPointer<QMessageBox> alert_;
    std::optional<std::string> alertId_;
    std::vector<platform::Cancellable> subscriptions_;
};

}  // namespace app
