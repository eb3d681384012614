// The contact list with 10 000 contacts (5 000 from the address book, 5 000
// from the PBX's phone book): a rebuild of the sections and the sorted list
// followed by the local filter for "an" and the copy the view shows, beside
// a QSortFilterProxyModel over a QStandardItemModel of the same names that
// sorts and filters the same way. The frame budget is 16 ms.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include "app/ViewController/Kontakte/ContactListItemModel.h"
#include "app/ViewController/Kontakte/ContactListModel.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"

namespace {

// The same 10 000 people twice: as contact objects for the list model, and as display names in
// creation order for the Qt proxy.
struct BenchContacts {
    std::vector<framework::LocalContact::Ptr> locals;
    std::vector<framework::VelistoFavorit::Ptr> favourites;
    std::vector<QString> names;
};

// Built once, on the first call, and shared by both benchmarks. The call stands before the timing
// loops, so making the contacts is not measured, and the static object outlives the callbacks that
// refer to it.
const BenchContacts& benchContacts() {
    static const BenchContacts contacts = [] {
        static const char* given[] = {"Anna", "Jonas", "Lea", "Mia", "Noah", "Ben", "Emma", "\xC3\x96zil", "Zoe",
                                      "\xC3\x84nne", "Paul", "Hanna", "Finn", "Lina", "Elias", "Clara", "Jan", "Ida",
                                      "Tom", "Nele"};
        // One name is split into two literals because a hex escape takes as many hex digits as
        // follow: without the break, the "de" of "der" would be read as part of \xB6.
        static const char* family[] = {"M\xC3\xBCller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
                                       "Becker", "Schulz", "Hoffmann", "Koch", "Richter", "Klein", "Wolf",
                                       "Schr\xC3\xB6" "der", "Neumann", "Schwarz", "Braun", "Zimmermann", "Kr\xC3\xBCger",
                                       "Hartmann", "Lange", "Werner", "Krause", "Lehmann"};
        BenchContacts made;
        for (int i = 0; i < 10000; ++i) {
            const std::string first = given[i % 20];
            // 20 given names times 25 family names give 500 pairs, and the suffix i / 500 keeps
            // the rounds apart, so each full name occurs once. i = 523 gives given[3], family[26 %
            // 25 = 1] and suffix 1: "Mia Schmidt1".
            const std::string last = std::string(family[(i / 20) % 25]) + std::to_string(i / 500);
            if (i % 2 == 0) {
                framework::AddressBookRecord record;
                record.identifier = "vcard-" + std::to_string(i);
                record.name.givenName = first;
                record.name.familyName = last;
                // Only even i get here, so the organization is set for multiples of 14.
                record.organization = i % 7 == 0 ? "Anlagenbau GmbH" : "";
                made.locals.push_back(framework::LocalContact::make(record));
                made.names.push_back(QString::fromStdString(made.locals.back()->displayName()));
            } else {
                auto favourite = framework::VelistoFavorit::make(std::to_string(i));
                favourite->firstName = first;
                favourite->lastName = last;
                favourite->fillNameComponents();
                made.favourites.push_back(favourite);
                made.names.push_back(QString::fromStdString(favourite->displayName()));
            }
        }
        return made;
    }();
    return contacts;
}

void BM_ContactListRebuildAndFilter(benchmark::State& state) {
    const auto& contacts = benchContacts();
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::MainQueue::install(loop);
    app::ContactListServices services;
    // Both loaders answer at once from the prepared lists, so no file or network access enters the
    // run.
    services.loadAddressBook = [&](bool, auto done) { done(contacts.locals, true); };
    services.loadFavoriten = [&](bool, auto done) {
        done(framework::CacheResult<app::ElementList<framework::VelistoFavorit>>{std::chrono::system_clock::now(),
                                                                                 contacts.favourites});
    };
    // Never answers, so the hits come from the local filter alone.
    services.searchFavoriten = [](const std::string&, auto) {};
    auto model = app::ContactListModel::make(services);
    model->loadContacts(false);
    // Works off what loading has queued, before the search text is set and the timing starts.
    loop->runPending();
    model->setSearchActive(true);
    model->setSearchText("an");
    app::ContactListItemModel shown;
    for (auto _ : state) {
        model->rebuildContactList();
        shown.reload(*model, true, model->searchQuery());
        benchmark::DoNotOptimize(shown.rowCount());
    }
    state.counters["sections"] = static_cast<double>(model->sections().size());
    state.counters["hits"] = static_cast<double>(model->filteredContacts().size());
    platform::MainQueue::uninstall();
}
BENCHMARK(BM_ContactListRebuildAndFilter)->Unit(benchmark::kMillisecond);

void BM_QtProxyOverTheSameNames(benchmark::State& state) {
    const auto& contacts = benchContacts();
    QStandardItemModel source;
    for (const auto& name : contacts.names) source.appendRow(new QStandardItem(name));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    for (auto _ : state) {
        // Clears the filter and returns to source order first. Otherwise the second round would
        // find sorting and filter already in place, and the proxy would have next to nothing to
        // do.
        proxy.setFilterFixedString(QString());
        proxy.sort(-1);
        proxy.sort(0);
        proxy.setFilterFixedString(QStringLiteral("an"));
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    state.counters["hits"] = static_cast<double>(proxy.rowCount());
}
BENCHMARK(BM_QtProxyOverTheSameNames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when it is constructed.
    // No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
