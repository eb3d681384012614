/*
 * Decides for each request where a screen goes: into a registered tab, onto the requesting
 * screen's own stack, or modally over it. A conversation passes from showDetail(), which brings
 * the call to the main thread, to showDetailOnMain(), which first offers it to SceneCoordinator,
 * and then to present(), which picks the place. Screens given to present() are handed on or
 * deleted there, so the caller must not delete them. The tab bar and its navigation controllers
 * are held weakly, so tabTarget() looks them up anew for each request.
 */
#include "app/ViewController/NavigationCoordinator.h"

#include <functional>

#include "QVLogging/LoggerProvider.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/ContactUserActivity.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

qvlogging::Logger& coordinatorLog() { return *qvlogging::LoggerProvider::shared(); }

// Depth-first in child order: is `screen` one of `root`'s children, or a
// child of a child?
bool coordinatorContains(const uikit::ViewController& root, const uikit::ViewController* screen) {
    // `root` itself is not compared, which is why present() checks the tab bar controller
    // separately.
    for (auto* child : root.childViewControllers())
        if (child == screen || coordinatorContains(*child, screen)) return true;
    return false;
}

// The requesting screen keeps the request: its own stack, else modally.
void coordinatorFallback(uikit::ViewController& from, uikit::ViewController* screen,
                         const std::vector<uikit::ViewController*>& additional) {
    if (auto* navigation = navigationControllerOf(from)) {
        navigation->pushViewController(screen);
        for (auto* next : additional) navigation->pushViewController(next);
        return;
    }
    from.present(screen);
    for (auto* next : additional) delete next;  // not shown without a stack
}

}  // namespace

std::string NavigationCoordinator::name(NavigationType type) {
    switch (type) {
        case NavigationType::verlauf: return "verlauf";
        case NavigationType::keypad: return "keypad";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Null when the tab bar is gone, when nothing is registered for the type, or when the registered
// controller has been destroyed; callers treat these alike.
QVNavigationController* NavigationCoordinator::tabTarget(NavigationType navigationType) const {
    if (!tabbarController) return nullptr;
    auto found = preferedElementsInTabbarController.find(navigationType);
    if (found == preferedElementsInTabbarController.end()) return nullptr;
    return found->second.data();
}

std::string NavigationCoordinator::describeRegistrations() const {
    std::string text = "[";
    bool first = true;
    for (const auto& [type, navigation] : preferedElementsInTabbarController) {
        if (!first) text += ", ";
        first = false;
        // The result reads like "[verlauf: someName(live), keypad: nil]", where nil marks an entry
        // whose controller no longer exists.
        text += name(type) + ": " + (navigation ? navigation->objectName().toStdString() + "(live)" : "nil");
    }
    return text + "]";
}

void NavigationCoordinator::showElement(NavigationType navigationType) {
    auto* target = tabTarget(navigationType);
    if (!target) {
        coordinatorLog().error("Cannot show element with type " + name(navigationType) + " " + describeRegistrations());
        return;
    }
    if (tabbarController->selectedViewController() != target) tabbarController->setSelectedViewController(target);
}

void NavigationCoordinator::present(uikit::ViewController* viewController, uikit::ViewController* from,
                                    NavigationType navigationType, std::vector<uikit::ViewController*> additional) {
    if (!viewController) return;
    auto* target = tabTarget(navigationType);
    // A request from inside the tab bar's own screens stays where the user is: the tab is not
    // switched and `navigationType` has no further effect.
    if (target && from &&
        (from == tabbarController.data() || coordinatorContains(*tabbarController, from))) {
        coordinatorFallback(*from, viewController, additional);
        return;
    }
    if (target) {
        if (tabbarController->selectedViewController() != target) tabbarController->setSelectedViewController(target);
        // One screen is popped before the push, so a stack of list and conversation A becomes list
        // and conversation B.
        target->popViewController();
        target->pushViewController(viewController);
        for (auto* next : additional) target->pushViewController(next);
        return;
    }
    if (from) {
        coordinatorFallback(*from, viewController, additional);
        return;
    }
    // With neither a tab nor a requesting screen there is no place to show anything. Ownership has
    // passed to this method, so the screens are deleted here.
    coordinatorLog().severe("Cannot Present now");
    delete viewController;
    for (auto* next : additional) delete next;
}

void NavigationCoordinator::showDetail(const FilterablePersonalTimeline::Ptr& timeline, unsigned options,
                                       bool showContactDetail, uikit::ViewController* from) {
    if (platform::MainQueue::isMainThread()) return showDetailOnMain(timeline, options, showContactDetail, from);
    // No result to wait for: posting keeps a caller that the main thread
    // waits on from deadlocking.
    std::weak_ptr<NavigationCoordinator> weakSelf = weak_from_this();
    QPointer<uikit::ViewController> weakFrom(from);
    // `weakFrom` is null both when no screen was given and when the given one has since been
    // destroyed. This flag tells them apart: the first request still runs, the second is dropped.
    const bool hadFrom = from != nullptr;
    platform::MainQueue::async([weakSelf, timeline, options, showContactDetail, weakFrom, hadFrom] {
        // The locked pointer keeps the coordinator alive until showDetailOnMain() has returned.
        auto self = weakSelf.lock();
        if (!self || (hadFrom && !weakFrom)) return;
        self->showDetailOnMain(timeline, options, showContactDetail, weakFrom.data());
    });
}

void NavigationCoordinator::showDetailOnMain(const FilterablePersonalTimeline::Ptr& timeline, unsigned options,
                                             bool showContactDetail, uikit::ViewController* from) {
    if (!timeline || !timeline->contact()) return;
    // When a scene takes the request, no screens are built at all.
    if (SceneCoordinator::activateScene(openDetailUserActivity(*timeline->contact()), options)) return;

    auto* conversation = makePersonalTimelineViewController(timeline);
    std::vector<uikit::ViewController*> additional;
    // Pushed after the conversation and so on top of it; if the requesting screen has no stack,
    // coordinatorFallback() deletes it. Unlike shared_from_this(), weak_from_this().lock() yields
    // null instead of throwing when no shared pointer owns the coordinator.
    if (showContactDetail) additional.push_back(makeContactDetailTableViewController(timeline->personalTimeline(), weak_from_this().lock()));
    present(conversation, from, NavigationType::verlauf, std::move(additional));
}

}  // namespace app
