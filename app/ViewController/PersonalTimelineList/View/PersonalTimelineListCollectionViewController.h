#pragma once
// The history tab: one bubble per contact, newest activity first, each the
// contact's filterable timeline under the list's filter.
//
// - Filter: the list model's `currentFilter` is the only one. The filter
//   button's menu (checkable actions), the filter bar's two segment rows
//   and the menu bar's commands all write it and all follow it.
// - Refresh (the menu bar's refresh command): the presence of every user is
//   read again and calls and voicemails are loaded; the refreshing ends
//   with the next list or after 60 s. A manual refresh moves the setting
//   `lastHistorieShown` to a newer list date; showing the screen loads but
//   never moves it.
// - Choosing the tab again jumps to the next contact with unread entries,
//   wrapping to the top.
// - Every bubble about to be shown is registered with the mark manager;
//   leaving the tab (or going to the background) marks their missed calls.
// Main thread.

#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Models/PersonalTimeline/PersonalTimelineListViewModel.h"
#include "app/Service/TimelineMarkManager.h"
#include <QLabel>

#include "app/ViewController/CommandValidating.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "platform/Cancellable.h"

namespace app {

class NavigationCoordinator;

class PersonalTimelineListCollectionViewController : public BubbleCollectionViewController, public CommandValidating {
    Q_OBJECT
public:
    struct Services {
        // The service layer's timeline lists (none: the shared manager's cache).
        std::optional<platform::Publisher<PersonalTimelineListViewModel::TimelineList>> timelines;
        // Loads calls and voicemails and makes the timelines; `done` once.
        std::function<void(std::function<void()> done)> loadTimelines;
        // Reads the presence of every user again (from a background queue).
        std::function<void()> reloadPresence;
        // What the mark manager reaches (none: the process's set).
        std::shared_ptr<PersonalTimelineServices> markServices;
        // True while the call history could not be loaded (none: the shared
        // manager's); the list then says so above its rows.
        std::optional<platform::Publisher<bool>> loadFailed;
    };
    static constexpr std::uint8_t kLoadOptions = 7;
    static constexpr std::chrono::seconds kRefreshTimeout{60};

    explicit PersonalTimelineListCollectionViewController(std::shared_ptr<NavigationCoordinator> navigationCoordinator,
                                                          Services services = {}, QWidget* parent = nullptr);
    ~PersonalTimelineListCollectionViewController() override;

    const std::shared_ptr<NavigationCoordinator>& navigationCoordinator() const { return navigationCoordinator_; }
    const std::shared_ptr<TimelineMarkManager>& personalTimelineMarkManager() const { return markManager_; }
    const PersonalTimelineListViewModel::Ptr& viewModel() const { return viewModel_; }
    int lastAutoScrollPosition() const { return lastAutoScrollPosition_; }
    // Whether a refresh is running (until its list or its 60 s).
    bool isRefreshing() const { return refreshing_; }
    // The sentence that the call history could not be loaded; shown while
    // the last load failed.
    QLabel* loadFailedLabel() const { return loadFailedLabel_; }

    // The filter button's menu, built from the current filter.
    QMenu* updateFilterMenu();
    // The next row with an unread badge after `row`, wrapping to row 0.
    std::optional<int> indexPathOfNextUnreadItem(int row) const;
    void restoreAutoScrollPosition();
    void scheduleReload();
    void reload();
    // The bare chat address of a chat notification's sender: "xmpp" of the
    // user info, its "from" without the resource; none when missing.
    static std::optional<std::string> conversationUserId(const std::map<std::string, std::string>& userInfo);

    // Menu-bar commands (selectFilterBy..., refreshCommand:) and their check state.
    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override;
    // On or off for the filter commands, none for any other.
    std::optional<bool> validateCommand(const std::string& action) const override;

    QToolButton* filterBarButtonItem() override;
    uikit::CollectionViewCell* cellForItem(uikit::CollectionView& list, int row) override;
    // Rows are measured when they come on screen; until then a row stands at
    // the height its bubble was measured at this width, or at the smallest
    // bubble's height.
    double estimatedHeightForItem(uikit::CollectionView& list, int row) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void setupFilterView() override;
    void resizeEvent(QResizeEvent* event) override;
    // The view model hands over its list newest first and sorts it again
    // whenever a date moves: sorting here once more read every contact's
    // date under its lock on each filter change.
    void sortBubbleItems() override {}

private:
    void setFilter(std::optional<PersonalTimelineFilterByState> state, std::optional<PersonalTimelineFilterByType> type);
    void endRefreshing() { refreshing_ = false; }

    std::shared_ptr<NavigationCoordinator> navigationCoordinator_;
    Services services_;
    std::shared_ptr<TimelineMarkManager> markManager_;
    PersonalTimelineListViewModel::Ptr viewModel_;
    int lastAutoScrollPosition_ = 0;
    platform::Cancellable listObservationToken_;
    platform::Cancellable updateToken_;
    std::uint64_t resetTimerGeneration_ = 0;  // a newer refresh stops the older timer
    bool refreshing_ = false;
    QLabel* loadFailedLabel_ = nullptr;
    platform::Cancellable loadFailedToken_;
    std::function<void(PersonalTimelineFilterByState)> updateStateRow_;
    std::function<void(PersonalTimelineFilterByType)> updateTypeRow_;
};

}  // namespace app
