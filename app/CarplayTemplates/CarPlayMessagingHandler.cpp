/*
 * Builds the messages tab and keeps it current on two levels. A new timeline list arrives through
 * the main queue and makes applyTimelines() rebuild the whole section, while a changed badge count
 * updates just its own entry through apply(). The first subscription is held in timelineToken,
 * those of the badges in token, which is renewed with each rebuild. The handler must be owned by a
 * shared_ptr for list updates to reach it.
 */
#include <algorithm>

#include "app/CarplayTemplates/CarPlayHandlers.h"
#include "framework/L10n/L10n.h"

namespace app {

std::shared_ptr<CPListTemplate> CarPlayMessagingHandler::template_() {
    auto list = std::make_shared<CPListTemplate>(std::nullopt, std::vector<CPListSection>{});
    std::weak_ptr<CarPlayMessagingHandler> weak = weak_from_this();
    auto mainQueue = services_.mainQueue;
    timelineToken = services_.timelineList.subscribe(
        [weak, list, mainQueue](const std::optional<std::vector<CarPlayTimeline>>& timelines) {
            mainQueue([weak, list, timelines] {
                if (auto self = weak.lock()) self->applyTimelines(*list, timelines);
            });
        });
    list->tabImage = CPImage{"vl_chat_30h", false};
    list->tabTitle = framework::L10n::messages();
    return list;
}

void CarPlayMessagingHandler::applyTimelines(CPListTemplate& list,
                                             const std::optional<std::vector<CarPlayTimeline>>& timelines) {
    // The badge subscriptions belong to the entries about to be replaced, so they go first.
    // Otherwise they would pile up with each new timeline list.
    token.clear();
    std::vector<CarPlayTimeline> kept;
    if (timelines) {
        // An entry needs a user id, at least one message and a contact. The later code relies on
        // this when it dereferences the id and the contact unchecked.
        for (const auto& timeline : *timelines)
            if (timeline.conversationUserId && timeline.messageCount > 0 && timeline.contact) kept.push_back(timeline);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CarPlayTimeline& a, const CarPlayTimeline& b) { return a.latestMessageDate < b.latestMessageDate; });
    // Puts the newest conversation first. Because the stable sort is turned around, equal dates
    // end up in reverse of their incoming order: A at 1, B at 2 and C at 2 become C, B, A.
    std::reverse(kept.begin(), kept.end());
    CPListSection section;
    for (const auto& timeline : kept) {
        // A timeline without a badge counts as read and gets no subscription below.
        const std::int64_t messages = timeline.newMessages ? timeline.newMessages->value() : 0;
        auto item = std::make_shared<CPMessageListItem>(
            *timeline.conversationUserId, timeline.contact->displayName(),
            CPMessageListItemLeadingConfiguration{std::nullopt,
                                                  services_.avatar ? services_.avatar(*timeline.contact) : std::nullopt,
                                                  messages != 0});
        if (timeline.newMessages) {
            // Held weakly, so that a subscription does not keep an entry alive that the list has
            // dropped.
            std::weak_ptr<CPMessageListItem> weakItem = item;
            token.push_back(timeline.newMessages->publisher().subscribe([weakItem](std::int64_t count) {
                if (auto entry = weakItem.lock()) apply(*entry, count);
            }));
        }
        section.items.push_back(std::move(item));
    }
    list.updateSections({std::move(section)});
}

void CarPlayMessagingHandler::apply(CPMessageListItem& item, std::int64_t messages) {
    const bool unread = messages != 0;
    // The configuration is replaced only when the unread mark flips, and its image is carried
    // over. Going from 2 to 3 messages changes just the detail text.
    if (item.leadingConfiguration.unread != unread) {
        item.leadingConfiguration = CPMessageListItemLeadingConfiguration{item.leadingConfiguration.leadingItem,
                                                                          item.leadingConfiguration.leadingImage, unread};
    }
    if (messages == 0) {
        // Removes the text of an earlier count, so a conversation that has been read does not go
        // on announcing new messages.
        item.detailText.reset();
    } else if (messages == 1) {
        item.detailText = framework::L10n::numberNewMessageSingular();
    } else {
        item.detailText = framework::L10n::numberNewMessagePlural(messages);
    }
}

}  // namespace app
