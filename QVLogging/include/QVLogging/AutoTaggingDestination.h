#pragma once
// Stands between a tagged logger and its parent: each line reaches the
// parent's destinations with the tag added. Its own level stays at debug, so
// verbose lines on a tagged logger go nowhere unless that level is lowered.

#include <QVLogging/Destination.h>
#include <QVLogging/Tag.h>

#include <memory>

namespace qvlogging {

class AutoTaggingDestination final : public Destination {
public:
    AutoTaggingDestination(Tag tag, std::shared_ptr<Logger> parent);

    const Tag& tag() const { return tag_; }
    const std::shared_ptr<Logger>& parent() const { return parent_; }

    void process(const LogDetails& details) override;
    void flush() override;

protected:
    void output(const LogDetails&, std::string_view) override {}

private:
    const Tag tag_;
    const std::shared_ptr<Logger> parent_;
};

}  // namespace qvlogging
