#pragma once
// What the call-forwarding screen does with the rules, without the screen:
// it loads the rules, applies a change of the call editor (normal or busy
// action of one rule) or of the parallel-call editor, saves the whole list
// and shows the failure alerts. The screen itself only rebuilds its
// sections and pops the editor, through RedirectionScreenLink.
//
// Threads: the results are handled on the main queue; the screen is held
// weakly and a closed screen is not touched.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/Redirection.h"

namespace app {

class AlertPresenterLink;
class QVServiceManager;

class RedirectionScreenLink {
public:
    virtual ~RedirectionScreenLink() = default;
    // Rebuilds the sections from the model's `redirections`.
    virtual void reloadSections() = 0;
    // Pops the open editor from the navigation stack.
    virtual void popEditor() = 0;
};

class RedirectionEditorModel {
public:
    static constexpr const char* kLoadErrorTitle = "Error Loading Redirections";

    // What the call editor hands back; an absent value leaves the field.
    struct CallChange {
        bool isIntern = false;
        bool isBusy = false;
        std::optional<Redirection::Action> action;
        std::optional<std::string> redirectNumber;
        std::optional<RedirectDelay> currentDeley;
    };
    struct ParallelCallChange {
        bool isIntern = false;
        std::optional<std::string> parallelCallNumber;
        bool isParallelCallActive = false;
    };

    RedirectionEditorModel(std::shared_ptr<QVServiceManager> service, std::weak_ptr<RedirectionScreenLink> screen,
                           std::shared_ptr<AlertPresenterLink> alerts);

    // The screen's copy of the rules (main queue only).
    std::vector<Redirection::Ptr> redirections;

    void load();
    // Applies the change to the first rule of the same kind (internal or
    // external) and saves the whole list; without such a rule nothing is saved.
    void apply(const CallChange& change);
    void apply(const ParallelCallChange& change);
    void save();

private:
    Redirection::Ptr ruleFor(bool isIntern) const;

    std::shared_ptr<QVServiceManager> service_;
    std::weak_ptr<RedirectionScreenLink> screen_;
    std::shared_ptr<AlertPresenterLink> alerts_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace app
