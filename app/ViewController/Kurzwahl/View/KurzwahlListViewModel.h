#pragma once
// The speed-dial keys of the signed-in user for the speed-dial grid: every
// key in the server's order, the shown list after the scope filter and the
// caption search, the text of the last failed load or save, and the
// operations that reload the list (cache or server) and store a new order.
//
// - The keys come from the speed-dial service's published list (the source
//   of truth, republished after every load or save anywhere).
// - A new order is only taken while every key is shown (scope `all`, no
//   search text): the positions the grid hands over are those of the shown
//   list. The order is applied to copies of the keys, so the list the
//   service published stays as the server sent it until the server answers.
// - Load and save failures only set errorMessage; the shown list stays, also
//   when the failed reload this model asked for leaves the service's list
//   absent. loadFailed says the last reload failed, until keys come again.
// Main thread; service completions hop to the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/Kurzwahl/View/KurzwahlItemProtocol.h"
#include "framework/ServerSettings/QVServiceManagerError.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace app {

class NavigationCoordinator;
class QVServiceManager;

class KurzwahlListViewModel : public std::enable_shared_from_this<KurzwahlListViewModel> {
public:
    using Keys = std::vector<framework::Kurzwahl::Ptr>;
    using Done = std::function<void(std::optional<framework::QVServiceManagerError>)>;

    // What the model asks of the program; program() uses the service object.
    struct Services {
        std::function<std::optional<Keys>()> lastCachedKurzwahl;
        std::function<platform::Publisher<std::optional<Keys>>()> lastCachedKurzwahlPublisher;
        // Cache-or-server load (five days); `force` always asks the server.
        std::function<void(bool force, Done)> load;
        std::function<void(const Keys&, Done)> save;
        std::function<bool()> isChatDisabled;
        std::shared_ptr<const KurzwahlItemSources> items;
        static Services program(std::shared_ptr<QVServiceManager> manager = nullptr);
    };

    static std::shared_ptr<KurzwahlListViewModel> make(std::shared_ptr<NavigationCoordinator> navigationCoordinator,
                                                       Services services = Services::program());
    KurzwahlListViewModel(std::shared_ptr<NavigationCoordinator> navigationCoordinator, Services services);

    platform::CurrentValueSubject<std::vector<KurzwahlItemRef>> currentListElements{{}};
    platform::CurrentValueSubject<std::optional<std::string>> errorMessage{std::nullopt};
    platform::CurrentValueSubject<bool> loadFailed{false};
    KurwahlFilter filterState = KurwahlFilter::all;
    std::string searchString;

    const std::shared_ptr<NavigationCoordinator>& navigationCoordinator() const { return navigationCoordinator_; }
    // Every key as an item, in the list's order.
    const std::vector<KurzwahlKeyItem>& unfiltered() const { return *unfiltered_; }
    std::vector<KurwahlFilter> availableFilterOptions() const;

    void updateCurrentList();
    void reloadDataFromServer(bool userInteraction);
    // Whether the shown list is the whole list (a drag may reorder it).
    bool canReorder() const;
    // Moves the shown key at `from` to `to` and stores the order; false
    // (nothing changes) while keys are hidden or for a position outside.
    bool reorder(std::size_t from, std::size_t to);
    void saveCurrentOrderAndReload();

private:
    void start();
    void setKeys(const std::optional<Keys>& keys);
    bool passes(const KurzwahlItemProtocol& item) const;
    std::function<void(std::optional<framework::QVServiceManagerError>)> errorHandler(const char* logPrefix);

    std::shared_ptr<NavigationCoordinator> navigationCoordinator_;
    Services services_;
    // One block for the whole list, not an allocation per key: a shown
    // item's reference shares the block (a grid of 72 000 keys).
    std::shared_ptr<const std::vector<KurzwahlKeyItem>> unfiltered_ =
        std::make_shared<const std::vector<KurzwahlKeyItem>>();
    // Reloads asked for and not answered yet.
    int reloading_ = 0;
    std::vector<platform::Cancellable> observationTokens_;
};

}  // namespace app
