#pragma once
// What the call-forwarding screen does with the rules, without the screen:
// it loads the rules, applies a change of the call editor (normal or busy
// action of one rule) or of the parallel-call editor, saves the whole list
// and shows the failure alerts. The screen itself only rebuilds its
// sections and pops the editor, through RedirectionScreenLink.
//
// A change is applied to a copy of the rules, and only that copy is sent:
// `redirections` changes only when the server took the list (or by a
// load), so a refused change never rides along with a later save. A change
// that would forward to, or ring in parallel, no number is refused with an
// alert and nothing is sent.
//
// Threads: the results are handled on the main queue; the screen is held
// weakly and a closed screen is not touched.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/Redirection.h"
#include "platform/Lifetime.h"

namespace app {

class AlertPresenterLink;
class QVServiceManager;
class ServiceForwarding;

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

    // What the call editor hands back; an absent value leaves the field.
    // `position` is the index in `redirections` of the rule the editor was
    // opened on; without it (or when it no longer names a rule of that
    // kind) the first rule of the kind is changed.
    struct CallChange {
        bool isIntern = false;
        bool isBusy = false;
        std::optional<Redirection::Action> action;
        std::optional<std::string> redirectNumber;
        std::optional<RedirectDelay> currentDeley;
        std::optional<std::size_t> position;
    };
    struct ParallelCallChange {
        bool isIntern = false;
        std::optional<std::string> parallelCallNumber;
        bool isParallelCallActive = false;
        std::optional<std::size_t> position;
    };

    // Whether a choice of the editors lacks the number it needs.
    static bool lacksNumber(std::optional<Redirection::Action> action, const std::optional<std::string>& number);
    static bool lacksNumber(bool parallelCallActive, const std::optional<std::string>& number);

    RedirectionEditorModel(std::shared_ptr<QVServiceManager> service, std::weak_ptr<RedirectionScreenLink> screen,
                           std::shared_ptr<AlertPresenterLink> alerts);

    // The screen's copy of the rules (main queue only).
    std::vector<Redirection::Ptr> redirections;

    void load();
    // Applies the change to a copy of the rules and saves that copy; false
    // (nothing sent) without a rule of that kind or when a number is
    // missing, which shows the empty-number alert.
    bool apply(const CallChange& change);
    bool apply(const ParallelCallChange& change);
    // Saves the rules as they are.
    void save();

private:
    Redirection::Ptr ruleFor(bool isIntern) const;
    // The index of the rule a change addresses, if any.
    std::optional<std::size_t> indexFor(bool isIntern, std::optional<std::size_t> position) const;
    // A copy of the rules, each rule its own object.
    std::vector<Redirection::Ptr> copyOfRules() const;
    bool refuseWithoutNumber(const Redirection& rule, bool busy, bool parallel);
    void save(std::vector<Redirection::Ptr> rules);

    std::shared_ptr<ServiceForwarding> service_;
    std::weak_ptr<RedirectionScreenLink> screen_;
    std::shared_ptr<AlertPresenterLink> alerts_;
    platform::Lifetime lifetime_;  // last: the answers it guards end first
};

}  // namespace app
