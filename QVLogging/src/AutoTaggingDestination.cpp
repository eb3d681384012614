/*
 * Passes each record on to a parent logger as a copy with one more tag, asking for the parent's
 * level first so that disabled records cost no copy; without a parent, nothing happens.
 */
#include "QVLogging/AutoTaggingDestination.h"

#include "QVLogging/Logger.h"

namespace qvlogging {

AutoTaggingDestination::AutoTaggingDestination(Tag tag, std::shared_ptr<Logger> parent)
    : Destination(std::string()), tag_(std::move(tag)), parent_(std::move(parent)) {}

void AutoTaggingDestination::process(const LogDetails& details) {
    if (!parent_ || !parent_->isEnabledFor(details.level)) return;
    LogDetails tagged = details;
    tagged.userInfo.addTag(tag_.name);
    parent_->deliver(std::move(tagged));
}

void AutoTaggingDestination::flush() {
    if (parent_) parent_->flush();
}

}  // namespace qvlogging
