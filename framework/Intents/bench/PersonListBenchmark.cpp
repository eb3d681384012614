// The person list the send-message intent reads and the contact export
// writes, at a company phone book's size: the read of a saved list and the
// export of participants (two numbers each), in microseconds a person.
//
//   <build>/framework/framework_person_list_benchmark [--export-only] [persons ...]
//
// --export-only leaves out the read, for a profile of the export alone.
// Each size runs three times; the median and the range are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Participant.h"
#include "framework/Intents/PersonManager.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Fills each entry with a handle, name parts and an identifier, so that a read has to restore more
// than a display name. The index goes into each of them, which keeps entries distinct: i = 5 gives
// "Colleague 5" with the number "+49 30 7000005".
std::vector<framework::INPerson> savedPersons(int count) {
    std::vector<framework::INPerson> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        framework::INPerson p;
        p.displayName = "Colleague " + std::to_string(i);
        p.personHandle = framework::INPersonHandle{"+49 30 " + std::to_string(7000000 + i),
                                                   framework::INPersonHandleType::phoneNumber,
                                                   std::string(framework::INPersonHandleLabel::work)};
        framework::PersonNameComponents names;
        names.givenName = "Colleague";
        names.familyName = std::to_string(i);
        p.nameComponents = names;
        p.contactIdentifier = "Partipant-" + std::to_string(i);
        list.push_back(std::move(p));
    }
    return list;
}

// Two numbers per participant make two exported persons, so persons / 2 participants are built:
// 8000 gives 4000. An odd size rounds down, 8001 also giving 4000.
std::vector<std::shared_ptr<framework::Contact>> participants(int persons) {
    using framework::PhoneNumber;
    using framework::VelistoHandleLabel;
    std::vector<std::shared_ptr<framework::Contact>> out;
    out.reserve(persons / 2);
    for (int i = 0; i < persons / 2; ++i) {
        // One short number and one long mobile number each, both derived from the index so that no
        // two participants share a number.
        auto p = framework::Participant::make(
            1000 + i,
            {PhoneNumber::phone(std::to_string(2000 + i), VelistoHandleLabel::simple(framework::RawLabel::work)),
             PhoneNumber::phone("+49 171 " + std::to_string(5000000 + i),
                                VelistoHandleLabel::simple(framework::RawLabel::mobile))},
            "");
        p->setText(framework::Participant::Field::firstName, "Colleague");
        p->setText(framework::Participant::Field::lastName, "Number " + std::to_string(i));
        out.push_back(std::move(p));
    }
    return out;
}

struct Figures {
    double median, low, high;
};

// Takes a copy because sorting reorders the runs. The vector must not be empty, since front() and
// back() need an element; with three runs the index 3 / 2 = 1 picks the middle one.
Figures figures(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front(), runs.back()};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    bool read = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--export-only")
            read = false;
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {8000, 80000};
    // The process id in the name keeps two benchmarks running at once out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("person-list-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Has to come before the first save or read below; the same folder is deleted at the end.
    framework::PersonManager::setContainerForTesting(folder);
    // Fetched once, outside the loops, so that looking up the writer is not part of any timed run.
    const auto writer = framework::ContactMappingService::processOptions().personListWriter;
    for (const int count : sizes) {
        std::vector<double> reads, exported;
        // Stays empty with --export-only, so a profile does not show the building of a list nobody
        // reads.
        const auto saved = read ? savedPersons(count) : std::vector<framework::INPerson>{};
        const auto contacts = participants(count);
        for (int run = 0; run < 3; ++run) {
            if (read) {
                // Saved before the clock starts: only the read back is timed.
                framework::PersonManager::saveList(saved);
                const auto start = Clock::now();
                const auto list = framework::PersonManager::personList();
                reads.push_back(secondsSince(start));
                // Compares the number of entries only, not their content; it stops a failed or
                // short read from being reported as a fast one.
                if (!list || list->size() != saved.size()) {
                    std::fprintf(stderr, "the saved list did not read back\n");
                    return 1;
                }
            }
            const auto start = Clock::now();
            writer(contacts);
            exported.push_back(secondsSince(start));
        }
        const auto e = figures(exported);
        // Taken from the contacts really built, not from count, so that an odd size does not
        // distort the time per person.
        const double persons = 2.0 * double(contacts.size());
        if (read) {
            const auto r = figures(reads);
            // Seconds times 1e6 over the size: a median of 0.016 s for 8000 persons prints as 2.00
            // us/person.
            std::printf("%d persons: read %.3f s [%.3f-%.3f] (%.2f us/person); ", count, r.median, r.low, r.high,
                        1e6 * r.median / count);
        }
        std::printf("export of %.0f persons %.2f us/person [%.2f-%.2f]\n", persons, 1e6 * e.median / persons,
                    1e6 * e.low / persons, 1e6 * e.high / persons);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
