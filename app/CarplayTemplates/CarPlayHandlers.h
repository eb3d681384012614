#pragma once
// The four tabs of the car display and the scene delegate that puts them in
// a tab bar: speed dial, recent calls, messages and favourites. Each
// handler builds its list template once per connection; recent calls and
// messages follow their sources for as long as the handler lives, speed
// dial and favourites are snapshots.
//
// Threads: the car display calls everything on the main thread; values of
// the call history and the timeline list reach the templates through the
// main queue; a badge value is applied on the thread that publishes it.

#include <memory>
#include <vector>

#include "app/CarplayTemplates/CarPlayServices.h"
#include "platform/Cancellable.h"

namespace app {

class CarPlayCallHistoryHandler : public std::enable_shared_from_this<CarPlayCallHistoryHandler> {
public:
    explicit CarPlayCallHistoryHandler(CarPlayServices services) : services_(std::move(services)) {}
    virtual ~CarPlayCallHistoryHandler() = default;
    virtual std::shared_ptr<CPListTemplate> template_();
    virtual std::shared_ptr<CPListItem> callListItem(const CallItem::Ptr& callItem);
    static void refreshBadgeCounts(const CarPlayServices& services);

    std::vector<platform::Cancellable> token;
    std::shared_ptr<CPInterfaceController> interfaceController;

private:
    void select(const std::string& number, const CallItem::Ptr& call, std::function<void()> completion);
    CarPlayServices services_;
};

class CarPlayContactListHandler : public std::enable_shared_from_this<CarPlayContactListHandler> {
public:
    CarPlayContactListHandler(CarPlayServices services, CPListLimits limits)
        : maximumItemsReload(limits.maximumItemCount), services_(std::move(services)), limits_(limits) {}
    virtual ~CarPlayContactListHandler() = default;
    virtual std::shared_ptr<CPListTemplate> moreTemplate(const std::vector<std::shared_ptr<CPListItem>>& items);
    virtual std::vector<std::shared_ptr<CPListTemplateItem>> pagedItems(
        const std::vector<std::shared_ptr<CPListItem>>& items, std::int64_t limit);
    virtual std::shared_ptr<CPListTemplate> template_();
    std::shared_ptr<CPListItem> listItemForContactWithShowing(const std::shared_ptr<framework::Contact>& contact);

    // The section of a sort string: its first letter upper-cased ("Ä", "Ö",
    // "Ü" as "A", "O", "U"), "#" outside "A" to "Z"; none when empty.
    static std::optional<std::string> sectionKey(const std::string& sortString);

    std::shared_ptr<CPInterfaceController> interfaceController;
    std::int64_t maximumItemsReload;
    // The platform's limits as the car display reports them now.
    void setLimits(CPListLimits limits) { limits_ = limits; }

private:
    CarPlayServices services_;
    CPListLimits limits_;
};

class CarPlayKurzwahlHandler {
public:
    explicit CarPlayKurzwahlHandler(CarPlayServices services) : services_(std::move(services)) {}
    virtual ~CarPlayKurzwahlHandler() = default;
    virtual std::shared_ptr<CPListTemplate> template_();

private:
    CarPlayServices services_;
};

class CarPlayMessagingHandler : public std::enable_shared_from_this<CarPlayMessagingHandler> {
public:
    explicit CarPlayMessagingHandler(CarPlayServices services) : services_(std::move(services)) {}
    virtual ~CarPlayMessagingHandler() = default;
    virtual std::shared_ptr<CPListTemplate> template_();

    std::optional<platform::Cancellable> timelineToken;
    std::vector<platform::Cancellable> token;

    // Applies a badge's count of new messages to an entry.
    static void apply(CPMessageListItem& item, std::int64_t messages);

private:
    void applyTimelines(CPListTemplate& list, const std::optional<std::vector<CarPlayTimeline>>& timelines);
    CarPlayServices services_;
};

class CarPlaySceneDelegate {
public:
    CarPlaySceneDelegate(CarPlayServices services, CPListLimits limits);
    void didConnect(std::shared_ptr<CPInterfaceController> controller);
    void sceneDidBecomeActive();

    std::shared_ptr<CPInterfaceController> interfaceController;
    std::shared_ptr<CarPlayMessagingHandler> messageingHandler;
    std::shared_ptr<CarPlayCallHistoryHandler> callHistoryHandler;
    std::shared_ptr<CarPlayKurzwahlHandler> kurzwahlHandler;
    std::shared_ptr<CarPlayContactListHandler> contactListHandler;

private:
    CarPlayServices services_;
};

}  // namespace app
