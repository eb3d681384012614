#pragma once
// The conversation screen of one contact: the contact's timeline (calls,
// chat messages, voicemails) as a list of bubbles, oldest first, over the
// input bar.
//
// - The list follows the timeline's published bubbles: a new list is shown
//   at once and scrolls to the bottom when the newest bubble changed; the
//   first layout scrolls to the bottom once; coming back to the foreground
//   reloads the messages from the store.
// - Sending: the bar's text goes to the partner, encrypted when the
//   conversation encrypts (never when the edition switches encryption off);
//   the stored draft is then cleared. Leaving the screen or the program
//   going to the background stores the field's text as the draft; opening
//   the screen puts the stored draft back into the field.
// - Attachments from the bar (pictures, documents, voice messages, pasted
//   images) go to the partner without text, only with chat attachments
//   switched on and a conversation that encrypts.
// - Encryption: a lock (closed or open) at the right of the bar while
//   there is a conversation; the menu command toggles the wish and shows a
//   check mark while the conversation encrypts; the bar's controls follow.
// - Read marks: opening marks calls and incoming messages read (not
//   voicemails); each incoming message shown while in the foreground gets
//   its read receipt.
// - Window: while shown, its window's scene carries the contact's
//   conversation activity (a request for it brings that window forward);
//   leaving clears it.
// - Older messages: showing the second row loads one page (up to 100) of
//   older messages from the store off the main thread and keeps that row's
//   bubble at the top; one load at a time; the header with its spinner
//   hides after a load until the first row is shown again. A list too short
//   to scroll loads older pages until it fills the view.
// Everything that touches the conversation or the list runs on the main
// thread; only store reads and writes run on the global queue.

#include <QPointer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/ViewController/CommandValidation.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "app/ViewController/Conversation/View/ConversationServices.h"
#include "app/Views/TextInputAccessoryView.h"
#include "platform/Cancellable.h"

namespace app {

class PersonalTimelineViewController : public BubbleCollectionViewController,
                                       public TextInputAccessoryViewDelegate,
                                       public CommandValidation {
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;
    static constexpr double kLoadingHeaderHeight = 55;

    explicit PersonalTimelineViewController(FilterablePersonalTimeline::Ptr timeline, QWidget* parent = nullptr);
    ~PersonalTimelineViewController() override;

    const FilterablePersonalTimeline::Ptr& timeline() const { return timeline_; }
    // The tab bar stays hidden while this screen is on a stack.
    bool hidesBottomBarWhenPushed() const { return true; }
    TimelineConversationRef conversation() const;
    // The number the call button dials: the contact's default number, else
    // its first, else the number of the timeline's first call.
    std::optional<std::string> callTarget() const;

    TextInputAccessoryView* chatInputAccessoryView();
    // The lock shown at the right of the navigation bar, or null.
    QToolButton* lockIndicator() const { return lockIndicator_; }
    bool isUpdatingList() const { return isUpdatingList_; }
    bool didRefreshOnce() const { return didRefreshOnce_; }
    bool firstLaunch() const { return firstLaunch_; }

    // Shows the timeline's current bubbles; scrolls to the newest when asked.
    void updateDatasource(bool scrollToBottomAfterReloading);
    void reloadMessagesFromService(bool scrollToBottomAfterReloading);
    void scrollToLastItem();
    void send(const std::optional<std::string>& text);
    // Stores the draft: the given text, or the bar's when none is given.
    void persistMessageDraft(const std::optional<std::string>& value = std::nullopt);
    void updateUITiedToEncryption();
    void loadMoreData(const std::shared_ptr<framework::BubbleItem>& requestingItem);
    void reloadAfterAction(BubbleCollectionViewController& list, const framework::MessageAction& action) override;

    // TextInputAccessoryViewDelegate
    void send(const std::string& text) override { send(std::optional<std::string>(text)); }
    void startCall() override;
    void inputDidGrowBeyondOneLine() override { scrollToLastItem(); }
    // Sent only with chat attachments switched on and a conversation that
    // encrypts; otherwise dropped.
    void send(const LocalAttachmentDescriptor& attachment) override;
    // Shows the screen over this one (the voice message recorder).
    void present(QWidget* screen) override;
    // The screen shown over this one, or null.
    QWidget* presentedScreen() const { return presented_; }

    // Commands: toggleChatEncryption, showContactDetail; delete never.
    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override;
    std::optional<bool> commandState(const std::string& action) const override;

    // uikit::CollectionViewDataSource: a row coming on screen runs the
    // paging check and the read receipt.
    uikit::CollectionViewCell* cellForItem(uikit::CollectionView& list, int row) override;
    uikit::CollectionViewCell* headerView(uikit::CollectionView& list) override;
    // A row off screen keeps its known height or the smallest bubble's
    // until it comes into view: a conversation of thousands of messages
    // opens at its newest without measuring every bubble first.
    double estimatedHeightForItem(uikit::CollectionView& list, int row) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void resizeEvent(QResizeEvent* event) override;
    double loadingHeaderHeight() override { return didRefreshOnce_ ? 0 : kLoadingHeaderHeight; }

private:
    void setUpdatingList(bool value);
    void layoutInputBar();
    void markTimelineRead();
    void willDisplay(int row);
    bool updateConversation(const ConversationServices::MessageList& page);
    // The current bubbles shown, the rows kept where they draw the same;
    // then done(true).
    void showCurrentBubbles(std::function<void(bool)> done);
    // When the rows show the timeline's own list as it stands now but for
    // rows holding another copy of their message: those rows.
    std::optional<std::vector<int>> rowsOfOtherCopiesInTimelineList() const;
    // Puts the shown bubbles of messages in `list` in place of new ones.
    void keepShownBubbles(FilterablePersonalTimeline::BubbleList& list) const;
    void scrollToCurrentItem(const std::shared_ptr<framework::BubbleItem>& item, bool shouldRefreshUI);
    void loadWhileTheListFits();
    void loadWhileTheSecondRowShows();
    // The bubbles of the timeline's calls and voicemails and of the
    // conversation's messages as they stand now, under the current filter's
    // type (see shownFilter).
    FilterablePersonalTimeline::BubbleList currentBubbles() const;
    // The same with the given messages in place of the conversation's.
    FilterablePersonalTimeline::BubbleList bubblesWith(const framework::UserConversationModel::MessageList& messages) const;
    // The timeline's filter without its missed-only state: opening the
    // screen reads what it shows, and under that state each message would
    // leave the screen as it is read.
    PersonalTimelineFilter shownFilter() const;
    // Starts one load of older messages for the bubble that asked.
    void startLoadFrom(const std::shared_ptr<framework::BubbleItem>& item);
    void finishLoad(const std::shared_ptr<framework::BubbleItem>& requestingItem, std::optional<bool> changed);
    void buildTitleView();
    // The encryption state's redraws, following `conversation` (none: nothing).
    void followConversation(const TimelineConversationRef& conversation);
    // The timeline went to another contact: title, conversation and list again.
    void contactChanged();

    FilterablePersonalTimeline::Ptr timeline_;
    TextInputAccessoryView* inputBar_ = nullptr;
    QPointer<QToolButton> lockIndicator_;
    QPointer<QWidget> presented_;
    QPointer<LoadingIndicatorCell> loadingView_;
    bool isUpdatingList_ = false;
    bool didRefreshOnce_ = false;
    // While a loaded page is placed: rows shown at the old offset on the
    // way do not count as the user reaching the top.
    bool placingLoadedPage_ = false;
    // The last load of older messages found none.
    bool nothingOlderStored_ = false;
    bool firstLaunch_ = false;
    // A list update is queued, and whether it scrolls to the end after it.
    bool datasourceUpdateQueued_ = false;
    bool scrollAfterQueuedUpdate_ = false;
    // The conversation whose stored draft the field was given.
    std::optional<std::string> draftShownFor_;
    std::vector<platform::Cancellable> disposables_;
    std::vector<platform::Cancellable> appearanceObservers_;
    std::vector<platform::Cancellable> conversationObservers_;
};

}  // namespace app
