/*
 * Builds the favourites tab as a snapshot, grouped by first letter and cut to the number of items
 * the car display accepts. template_() groups the contacts, shares the item limit out among the
 * sections and lets pagedItems() cut each one. What does not fit sits behind a "more" row, whose
 * page comes from moreTemplate() and is cut by pagedItems() again, so long sections unfold page by
 * page. Choosing a contact pushes its page. The handler must be owned by a shared_ptr, because the
 * rows hold it weakly.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "app/CarplayTemplates/CarPlayHandlers.h"
#include "framework/L10n/L10n.h"

namespace app {

std::optional<std::string> CarPlayContactListHandler::sectionKey(const std::string& sortString) {
    if (sortString.empty()) return std::nullopt;
    // Read as unsigned, because a UTF-8 lead byte such as 0xC3 would be negative where char is
    // signed, and would then pass the ASCII test below.
    const auto first = static_cast<unsigned char>(sortString[0]);
    char letter = 0;
    if (first < 0x80) {
        letter = static_cast<char>(first);
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    } else if (sortString.size() >= 2 && first == 0xC3) {
        // The umlauts file under their base letter, in either case.
        switch (static_cast<unsigned char>(sortString[1])) {
            // These are second bytes of two-byte UTF-8 letters: C3 84 is "Ä" and C3 A4 is "ä", so
            // both give "A". Other letters after C3, such as "é", leave letter at 0 and end up
            // under "#".
            case 0x84: case 0xA4: letter = 'A'; break;
            case 0x96: case 0xB6: letter = 'O'; break;
            case 0x9C: case 0xBC: letter = 'U'; break;
            default: break;
        }
    }
    if (letter >= 'A' && letter <= 'Z') return std::string(1, letter);
    return std::string("#");
}

std::shared_ptr<CPListTemplate> CarPlayContactListHandler::template_() {
    std::map<std::string, std::vector<std::shared_ptr<framework::Contact>>> grouped;
    for (const auto& contact : services_.favourites()) {
        if (!contact) continue;
        // A contact whose sort string is empty has no key and is left out of the list.
        if (auto key = sectionKey(contact->sortString())) grouped[*key].push_back(contact);
    }
    // std::map orders by plain text: "#" before "A".
    std::vector<std::pair<std::string, std::vector<std::shared_ptr<framework::Contact>>>> sections(grouped.begin(),
                                                                                                   grouped.end());
    const std::int64_t maximumItemCount = limits_.maximumItemCount;
    const std::int64_t maximumSectionCount = limits_.maximumSectionCount;
    if (maximumItemCount < static_cast<std::int64_t>(sections.size())) {
        std::vector<std::shared_ptr<framework::Contact>> merged;
        // The contacts are taken from grouped, which still has the four groups, since sections is
        // a copy. The fixed order puts "#" last here, although it sorts before "A" in the map.
        for (const char* key : {"X", "Y", "Z", "#"}) {
            auto found = grouped.find(key);
            if (found != grouped.end()) merged.insert(merged.end(), found->second.begin(), found->second.end());
        }
        // The single groups go before the merged one is appended, otherwise their contacts would
        // be listed twice.
        std::erase_if(sections, [](const auto& s) { return s.first == "X" || s.first == "Y" || s.first == "Z" || s.first == "#"; });
        if (!merged.empty()) sections.emplace_back("XYZ#", std::move(merged));
    }
    // Without favourites one empty section remains, which also keeps the division below from
    // dividing by zero.
    if (sections.empty()) sections.emplace_back("#", std::vector<std::shared_ptr<framework::Contact>>{});
    const auto count = static_cast<std::int64_t>(sections.size());
    // Rounded down so that the sections together stay within the limit: 12 items over 5 sections
    // give 2.4, so 2 each. With more sections than items the share would be 0, as with 12 over 24,
    // and is raised to 1.
    const std::int64_t perSection =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(static_cast<double>(maximumItemCount) / static_cast<double>(count))));
    services_.trackEvent("CP_MaxItems_" + std::to_string(maximumItemCount) + "_maxSections_" +
                         std::to_string(maximumSectionCount));
    services_.trackEvent("CP_CALC_" + std::to_string(perSection) + "_" + std::to_string(count) + "_maxSections_" +
                         std::to_string(maximumSectionCount));
    services_.logger->info("Template Max: " + std::to_string(perSection));
    services_.logger->info("Generating Contact Template with Maximunm Values " + std::to_string(maximumItemCount) +
                           " Items. " + std::to_string(maximumSectionCount) + " Sections.");
    std::vector<CPListSection> listSections;
    for (const auto& [key, contacts] : sections) {
        std::vector<std::shared_ptr<CPListItem>> entries;
        for (const auto& contact : contacts) entries.push_back(listItemForContactWithShowing(contact));
        listSections.push_back(CPListSection{pagedItems(entries, perSection), key, key});
    }
    services_.logger->info("for template contactlist " + std::to_string(listSections.size()) + " sections.");
    auto list = std::make_shared<CPListTemplate>(framework::L10n::favorites(), std::move(listSections));
    list->tabImage = CPImage{"tabbar_contacts_25h", false};
    list->tabTitle = framework::L10n::favorites();
    return list;
}

// Returns the items unchanged when they fit, otherwise the first limit - 1 and a "more" row that
// takes the last place. With a limit of 3, 3 items are shown as they are, while 5 items become 2
// and "more", which leads to the other 3.
std::vector<std::shared_ptr<CPListTemplateItem>> CarPlayContactListHandler::pagedItems(
    const std::vector<std::shared_ptr<CPListItem>>& items, std::int64_t limit) {
    // Keeps limit - 1 from going negative in the cut below. At a limit of 1, a longer list shows
    // nothing but the "more" row.
    limit = std::max<std::int64_t>(limit, 1);
    std::vector<std::shared_ptr<CPListTemplateItem>> page;
    if (static_cast<std::int64_t>(items.size()) <= limit) {
        page.assign(items.begin(), items.end());
        return page;
    }
    const auto shown = static_cast<std::size_t>(limit - 1);
    page.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(shown));
    auto more = std::make_shared<CPListItem>(framework::L10n::more(), std::nullopt);
    more->accessoryType = CPListItem::AccessoryType::disclosureIndicator;
    std::weak_ptr<CarPlayContactListHandler> weak = weak_from_this();
    // The closure holds the whole item vector, so rows not yet shown stay alive until they are
    // needed. The next page is built when the row is chosen, not in advance.
    more->handler = [weak, items, shown](CPListItem&, std::function<void()> completion) {
        auto self = weak.lock();
        if (!self || !self->interfaceController) return completion();
        std::vector<std::shared_ptr<CPListItem>> rest(items.begin() + static_cast<std::ptrdiff_t>(shown), items.end());
        self->interfaceController->pushTemplate(self->moreTemplate(rest), true,
                                                [completion = std::move(completion)](bool) { completion(); });
    };
    page.push_back(std::move(more));
    return page;
}

// Shows the remaining items in one section without title or index, so the page can use the full
// reload limit instead of a section's share. With a reload limit of 12, 29 remaining items show as
// 11 and "more", then 11 and "more", then 7.
std::shared_ptr<CPListTemplate> CarPlayContactListHandler::moreTemplate(const std::vector<std::shared_ptr<CPListItem>>& items) {
    return std::make_shared<CPListTemplate>(std::nullopt,
                                            std::vector<CPListSection>{CPListSection{pagedItems(items, maximumItemsReload), {}, {}}});
}

std::shared_ptr<CPListItem> CarPlayContactListHandler::listItemForContactWithShowing(
    const std::shared_ptr<framework::Contact>& contact) {
    auto item = std::make_shared<CPListItem>(contact->displayName(), std::nullopt);
    item->accessoryType = CPListItem::AccessoryType::disclosureIndicator;
    std::weak_ptr<CarPlayContactListHandler> weakSelf = weak_from_this();
    // The row does not keep the contact alive. If the object is gone by the time the row is
    // chosen, it is looked up again by the identifier captured beside it.
    std::weak_ptr<framework::Contact> weakContact = contact;
    item->handler = [weakSelf, weakContact, identifier = contact->uniqueIdentifier()](CPListItem&,
                                                                                       std::function<void()> completion) {
        auto self = weakSelf.lock();
        if (!self) {
            return completion();
        }
        auto found = weakContact.lock();
        if (!found) found = self->services_.contactForIdentifier(identifier);
        // Neither the object nor the lookup gave a contact, so there is no page to push and the
        // selection just ends.
        if (!found) {
            self->services_.logger->error("missing");
            return completion();
        }
        self->services_.logger->info("push contact detail");
        if (!self->interfaceController) return completion();
        self->interfaceController->pushTemplate(contactTemplate(*found, self->services_), true,
                                                [completion = std::move(completion)](bool) { completion(); });
    };
    return item;
}

}  // namespace app
