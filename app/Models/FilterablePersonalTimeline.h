#pragma once
// The filtered view of one contact's timeline that the conversation screen
// and the timeline list show. One per timeline while the timeline or the
// view is held elsewhere, made on first use.
//
// The view keeps the current filter and, under it, the newest entry
// (`mostRecentEvent`) and its date (`lastDate`, the distant past without
// one), and the badge. They are computed and published on the main queue:
// new entries and counts published on another thread reach them when the
// main queue runs (the latest of each only); setting the filter (main
// thread) recomputes them at once, so the caller reads the new values. A
// new view starts from the timeline's current entries and counts.
// `lastDate` is published (current value on subscription, then every
// change).
//
// `uiList` is what passes the filter as bubbles, oldest first: the calls,
// the conversation's messages, then the voicemails, sorted together by date
// with a stable sort (entries without a date last, in that order). It is published on the main queue,
// after the call that changed the entries or the filter has returned.
//
// Threads: the filter is set on the main thread; the getters answer on any
// (the table and the view take their own locks).

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "app/Models/PersonalTimeline.h"
#include "app/Models/PersonalTimeline/PersonalTimelineFilter.h"
#include "framework/DazErer/BubbleItem.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "framework/UserDefaults/Date.h"
#include "platform/CurrentValueSubject.h"

namespace app {

// One entry of a timeline: a call, a chat message or a voicemail.
struct TimelineEvent {
    using Date = std::chrono::system_clock::time_point;
    std::variant<CallItem::Ptr, std::shared_ptr<framework::VelistoMessageModel>, QVVoiceMail::Ptr> entry;
    // The call's date, the message's creation date, the voicemail's time.
    std::optional<Date> date() const;
};

// A whole contact as one bubble of the history list: the newest entry
// under the filter gives its date, colours and detail line; its title is
// the contact's name, its badge the unread count of the filtered type,
// its actions come from the makers the program installs
// (TimelineBubbleActions).
class FilterablePersonalTimeline : public framework::BubbleItem,
                                   public std::enable_shared_from_this<FilterablePersonalTimeline> {
public:
    using Ptr = std::shared_ptr<FilterablePersonalTimeline>;
    using BubbleList = std::vector<std::shared_ptr<framework::BubbleItem>>;

    explicit FilterablePersonalTimeline(PersonalTimeline::Ptr timeline);
    ~FilterablePersonalTimeline();
    FilterablePersonalTimeline(const FilterablePersonalTimeline&) = delete;
    FilterablePersonalTimeline& operator=(const FilterablePersonalTimeline&) = delete;

    // The filterable timeline kept for `timeline` (made and kept on first use;
    // let go once neither it nor its timeline is held outside the table).
    static Ptr cached(const PersonalTimeline::Ptr& timeline);
    // Lets go of the kept views that neither a holder outside the table nor
    // their timeline's holders can reach (a list calls it once it has let go
    // of the views of its previous timelines).
    static void releaseUnheldViews();

    const PersonalTimeline::Ptr& personalTimeline() const { return personalTimeline_; }
    std::shared_ptr<framework::Contact> contact() const { return personalTimeline_->contact(); }

    PersonalTimelineFilter currentFilter() const;
    // Publishes the filter, then filters the entries again.
    void setCurrentFilter(PersonalTimelineFilter filter);
    platform::Publisher<PersonalTimelineFilter> currentFilterPublisher() const;

    // The newest entry under the current filter; with equal dates calls
    // come before messages before voicemails, so the later kind counts as
    // newer. An entry without a date counts as the oldest.
    std::optional<TimelineEvent> mostRecentEvent() const;
    // The bubbles under the current filter (main thread), and their
    // publisher: the current list at once, then every new one.
    BubbleList uiList() const;
    platform::Publisher<BubbleList> uiListPublisher() const;
    // The bubbles of a timeline's entries under a filter, in the order above.
    static BubbleList calculateUIList(const PersonalTimeline::Entries& events, PersonalTimelineFilter filter,
                                      const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& messages = {});
    // Message bubbles of an older page (messages that come before every
    // message of `list` in the conversation) put into `list`, a list in the
    // order above, where calculateUIList would put them; their rows in the
    // new list, ascending. Costs a halving search per bubble, not a sort.
    static std::vector<std::size_t> insertOlderMessages(BubbleList& list, BubbleList older);
    framework::Date lastDate() const;
    platform::Publisher<framework::Date> lastDatePublisher() const;
    // Every change of any view's `lastDate` (a new view's first date too),
    // on the thread that made it, right after `lastDatePublisher` had it,
    // or, while a DateChangeBatch lives on that thread, all of them in one
    // list as it ends: one subscription serves a list of thousands of views.
    // `view` only names the view (compare it with views held; it may be
    // gone by then). The list is valid during the call only.
    struct LastDateChange {
        const FilterablePersonalTimeline* view = nullptr;
        framework::Date date;
    };
    using LastDateChanges = std::span<const LastDateChange>;
    static platform::Publisher<LastDateChanges> lastDateChangesPublisher();
    // For a list re-filtering thousands of views on one thread: their date
    // changes go out together when it ends, not one send each. One inside
    // another on the same thread adds nothing; the outer one sends.
    class DateChangeBatch {
    public:
        DateChangeBatch();
        ~DateChangeBatch();
        DateChangeBatch(const DateChangeBatch&) = delete;
        DateChangeBatch& operator=(const DateChangeBatch&) = delete;

    private:
        std::vector<LastDateChange> changes_;
        bool gathering_ = false;
    };

    // In one step: the filter set when it differs, then the date and
    // whether an entry passes it (for lists of many timelines, which log
    // the re-filter themselves: no line per view).
    struct Filtered {
        framework::Date lastDate;
        bool hasMostRecentEvent = false;
    };
    Filtered applyFilter(PersonalTimelineFilter filter);
    // Hints only (main thread), for a list re-filtering thousands of
    // timelines one after the other: asks the processor to fetch what
    // applyFilter reads, one stage after the other a few timelines apart,
    // each reading what the one before has fetched: the view, its state,
    // the lists that points to, the entries in them.
    enum class PrefetchStage { view, state, lists, entries };
    void prefetchForFilter(PrefetchStage stage) const;

    // The unread count for the current type filter (the state filter plays
    // no part), kept from the timeline's counts.
    std::int64_t badgeValue() const;
    // The number the contact is best called on: the contact's default
    // number, its internal one, the internal number of the PBX participant
    // the contact index finds for it, its first one, the first call's number.
    std::optional<std::string> callTargets() const;
    // The number the copy and call actions use: the newest entry's display
    // number when it is a call, else callTargets().
    std::optional<std::string> actionNumber() const;
    // Marks every call (on the server), message (read receipts) and
    // voicemail of the timeline read, one kind after the other; then, on
    // the main queue, the badges are recomputed and `done` runs.
    void markAllTimelineEntriesRead(std::function<void()> done);

    // framework::BubbleItem
    std::string uniqueIdentifier() const override;
    std::optional<Date> date() const override;
    bool showDate() const override;
    framework::BubbleItemAlignment alignment() const override;
    framework::ThemeColorPath color() const override;
    std::optional<std::string> title() const override;
    framework::BubbleDetailContent detailContent() const override;
    framework::ImageRef statusImage() const override;
    framework::ThemeColorPath statusImageColor() const override;
    std::vector<std::shared_ptr<framework::MessageAction>> actions() const override;
    bool isEqual(const framework::BubbleItem& other) const override;
    platform::CurrentValueSubject<int64_t> badgeCount() const override;
    bool showChatStateLabel() const override;

private:
    struct Core;
    PersonalTimeline::Ptr personalTimeline_;
    std::shared_ptr<Core> core_;
};

// Whether an entry passes a filter: the type selects calls, messages or
// voicemails; the missed state keeps missed calls, incoming messages not
// yet read and unread voicemails.
bool passes(const TimelineEvent& event, PersonalTimelineFilter filter);

}  // namespace app
