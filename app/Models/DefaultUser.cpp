/*
 * Builds placeholder contacts in one go: make fills name, identifier and numbers before anyone
 * else holds the object, so only the sort string, which can be replaced later, needs a lock.
 */
#include "app/Models/DefaultUser.h"

namespace app {

// Given name "Anna" and family name "Berg" give "AnnaBerg"; absent parts add nothing, so without
// any part the result is empty.
std::string joinedName(const framework::PersonNameComponents& components) {
    std::string joined;
    for (const auto* part : {&components.namePrefix, &components.givenName, &components.middleName,
                             &components.familyName, &components.nickname, &components.nameSuffix}) {
        if (*part) joined += **part;
    }
    return joined;
}

std::shared_ptr<DefaultUser> DefaultUser::make(framework::PersonNameComponents components,
                                               const std::vector<std::string>& phoneHandles) {
    auto user = std::make_shared<DefaultUser>();
    // Has to read the components before the next line moves them away.
    user->identifier_ = joinedName(components);
    user->components_ = std::move(components);
    // Runs after components_ is set, so nameComponents() already answers with the final name.
    user->calculateSortString();
    if (phoneHandles.empty()) {
        if (auto number = framework::PhoneNumber::generatePhoneNumber(user->displayName())) {
            user->numbers_.push_back(std::move(number));
        }
    } else {
        for (const auto& handle : phoneHandles) {
            user->numbers_.push_back(framework::PhoneNumber::phone(handle, framework::VelistoHandleLabel::unknown()));
        }
    }
    return user;
}

std::string DefaultUser::sortString() const {
    std::lock_guard lock(sortMutex_);
    return sortString_;
}

void DefaultUser::setSortString(std::string sortString) {
    std::lock_guard lock(sortMutex_);
    sortString_ = std::move(sortString);
}

}  // namespace app
