#pragma once
// Colleagues in the process's shared contact index, as a colleagues' list
// from the PBX would put them there: the tests that follow an entry to the
// colleague its number belongs to now.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/PhoneNumber.h"
#include "framework/Contacts/VelistoHandleLabel.h"

namespace apptest {

// A colleague with work numbers, known by their last name.
inline framework::Participant::Ptr colleague(std::int64_t id, const std::string& lastName,
                                             const std::vector<std::string>& numbers) {
    std::vector<framework::PhoneNumber::Ptr> phones;
    for (const auto& number : numbers)
        phones.push_back(
            framework::PhoneNumber::phone(number, framework::VelistoHandleLabel::simple(framework::RawLabel::work)));
    auto participant = framework::Participant::make(id, phones, "");
    participant->setText(framework::Participant::Field::lastName, lastName);
    return participant;
}

// The shared index holds these colleagues (and no others) once its work,
// the rebuild of its maps included, is done.
inline void indexHolds(const std::vector<framework::Participant::Ptr>& colleagues) {
    auto& index = framework::ContactMappingService::shared();
    index.append(colleagues);
    index.waitUntilIdle();
}

}  // namespace apptest
