// The contact list with 10 000 contacts (5 000 from the address book, 5 000
// from the PBX's phone book): a rebuild of the sections and the sorted list
// followed by the local filter for "an" and the copy the view shows, beside
// a QSortFilterProxyModel over a QStandardItemModel of the same names that
// sorts and filters the same way. Then the contacts tab itself on the
// offscreen platform, drawn into an image: opened on all of them (loaded,
// sectioned, laid out and painted) and one page down with its paint, beside
// a plain QListView over a QStandardItemModel of the same names that opens,
// draws and scrolls the same way, with the heap each shown list holds once
// every page was drawn. The ratios follow the table; the frame budget is
// 16 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <cstdlib>

#include "ListBenchDrawing.h"
#include "PeerRatioReporter.h"
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/ViewController/Kontakte/Model/ContactListModel.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace contact_list_bench {

namespace {

struct BenchContacts {
    std::vector<framework::LocalContact::Ptr> locals;
    std::vector<framework::VelistoFavorit::Ptr> favourites;
    std::vector<QString> names;
};

const BenchContacts& benchContacts() {
    static const BenchContacts contacts = [] {
        static const char* given[] = {"Anna", "Jonas", "Lea", "Mia", "Noah", "Ben", "Emma", "\xC3\x96zil", "Zoe",
                                      "\xC3\x84nne", "Paul", "Hanna", "Finn", "Lina", "Elias", "Clara", "Jan", "Ida",
                                      "Tom", "Nele"};
        static const char* family[] = {"M\xC3\xBCller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
                                       "Becker", "Schulz", "Hoffmann", "Koch", "Richter", "Klein", "Wolf",
                                       "Schr\xC3\xB6" "der", "Neumann", "Schwarz", "Braun", "Zimmermann", "Kr\xC3\xBCger",
                                       "Hartmann", "Lange", "Werner", "Krause", "Lehmann"};
        BenchContacts made;
        for (int i = 0; i < 10000; ++i) {
            const std::string first = given[i % 20];
            const std::string last = std::string(family[(i / 20) % 25]) + std::to_string(i / 500);
            if (i % 2 == 0) {
                framework::AddressBookRecord record;
                record.identifier = "vcard-" + std::to_string(i);
                record.name.givenName = first;
                record.name.familyName = last;
                record.organization = i % 7 == 0 ? "Anlagenbau GmbH" : "";
                made.locals.push_back(framework::LocalContact::make(record));
                made.names.push_back(QString::fromStdString(made.locals.back()->displayName()));
            } else {
                auto favourite = framework::VelistoFavorit::make(std::to_string(i));
                favourite->setText(framework::VelistoFavorit::Field::firstName, first);
                favourite->setText(framework::VelistoFavorit::Field::lastName, last);
                favourite->fillNameComponents();
                made.favourites.push_back(favourite);
                made.names.push_back(QString::fromStdString(favourite->displayName()));
            }
        }
        return made;
    }();
    return contacts;
}

uikit::MainQueueDrainer& drainer() {
    static uikit::MainQueueDrainer queue;
    return queue;
}

void benchSetup() {
    static bool done = [] {
        static auto folder = testsupport::TempDir::create("contactbench");
        if (!folder) std::abort();
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
        drainer();
        framework::SharedDefaults::shared().currentTabInContacts.setWrappedValue(0);
        return true;
    }();
    (void)done;
}

app::ContactListServices listServices() {
    const auto& contacts = benchContacts();
    app::ContactListServices services;
    services.loadAddressBook = [&](bool, auto done) { done(contacts.locals, true); };
    services.loadFavoriten = [&](bool, auto done) {
        done(framework::CacheResult<app::ElementList<framework::VelistoFavorit>>{std::chrono::system_clock::now(),
                                                                                 contacts.favourites});
    };
    services.searchFavoriten = [](const std::string&, auto) {};
    services.hasValidCredentials = [] { return false; };
    return services;
}

void BM_ContactListRebuildAndFilter(benchmark::State& state) {
    benchSetup();
    auto model = app::ContactListModel::make(listServices());
    model->loadContacts(false);
    drainer().drain();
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
}
BENCHMARK(BM_ContactListRebuildAndFilter)->Unit(benchmark::kMillisecond);

void BM_QtProxyOverTheSameNames(benchmark::State& state) {
    benchSetup();
    const auto& contacts = benchContacts();
    QStandardItemModel source;
    for (const auto& name : contacts.names) source.appendRow(new QStandardItem(name));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    for (auto _ : state) {
        proxy.setFilterFixedString(QString());
        proxy.sort(-1);
        proxy.sort(0);
        proxy.setFilterFixedString(QStringLiteral("an"));
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    state.counters["hits"] = static_cast<double>(proxy.rowCount());
}
BENCHMARK(BM_QtProxyOverTheSameNames)->Unit(benchmark::kMillisecond);

// The contacts tab in a window of the program's size.
struct ContactsTab {
    QMainWindow window;
    app::ContactListTableViewController* screen;
    ContactsTab() {
        app::ContactListTableViewController::Services services;
        services.list = listServices();
        services.personalTimeline = [](const std::shared_ptr<framework::Contact>& contact) {
            return std::make_shared<app::PersonalTimeline>(contact);
        };
        screen = new app::ContactListTableViewController(nullptr, services);
        window.setCentralWidget(screen);
        window.resize(420, 720);
        window.show();
        drainer().drain();
        QApplication::processEvents();
        drainer().drain();
        apptest::paintFrame(window);
    }
};

// The same names in a plain view of the same size, shown and drawn.
struct PlainContacts {
    QStandardItemModel model;
    QListView view;
    // With `ownTexts` each row holds a copy of its name (for the heap).
    explicit PlainContacts(bool ownTexts = false) {
        for (const auto& name : benchContacts().names)
            model.appendRow(new QStandardItem(ownTexts ? apptest::ownText(name) : name));
        view.setUniformItemSizes(true);
        view.resize(420, 720);
        view.setModel(&model);
        view.show();
        QApplication::processEvents();
        apptest::paintFrame(view);
    }
};

void BM_ContactsTabOpen(benchmark::State& state) {
    benchSetup();
    benchContacts();
    for (auto _ : state) {
        ContactsTab tab;
        if (tab.screen->itemModel()->rowCount() < static_cast<int>(benchContacts().names.size()))
            state.SkipWithError("not every contact is listed");
        state.PauseTiming();
        tab.window.close();
        state.ResumeTiming();
    }
}

void BM_PlainListViewOpen(benchmark::State& state) {
    benchSetup();
    benchContacts();
    for (auto _ : state) PlainContacts plain;
}

// Page down over the whole list; "screenMiB" is the heap the shown tab
// holds beyond the contacts once every page was drawn.
void BM_ContactsTabPageDown(benchmark::State& state) {
    benchSetup();
    benchContacts();
    const double before = apptest::heapInUseMiB();
    ContactsTab tab;
    apptest::pageDownWholeList(state, *tab.screen->listView(), tab.window, before);
}

void BM_PlainListViewPageDown(benchmark::State& state) {
    benchSetup();
    benchContacts();
    apptest::plainPageDownWholeList<PlainContacts>(state);
}

BENCHMARK(BM_ContactsTabOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsTabPageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewPageDown)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    return apptest::runBesidePeers(argc, argv,
                                   {{"rebuild and filter", "BM_ContactListRebuildAndFilter", "BM_QtProxyOverTheSameNames"},
                                    {"contacts tab opened and drawn", "BM_ContactsTabOpen", "BM_PlainListViewOpen"},
                                    {"page down drawn", "BM_ContactsTabPageDown", "BM_PlainListViewPageDown"}});
}

}  // namespace contact_list_bench
