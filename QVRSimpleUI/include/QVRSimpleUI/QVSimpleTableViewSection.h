#pragma once
// One section of a table screen: header title, footer text, rows top to
// bottom and whether its rows may be edited (deleted). Sections are shared
// objects (held by Ptr) whose builders return the same section. Equality
// compares title, footer and the editable flag, never the rows. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewRow.h"

namespace qvrsimpleui {

using RowList = std::vector<QVSimpleTableViewRow::Ptr>;

class QVSimpleTableViewSection : public std::enable_shared_from_this<QVSimpleTableViewSection> {
public:
    using Ptr = std::shared_ptr<QVSimpleTableViewSection>;

    static Ptr make() { return Ptr(new QVSimpleTableViewSection()); }

    std::string title;
    std::string footerText;
    RowList rows;
    bool editable = false;

    Ptr withTitle(std::string v) {
        title = std::move(v);
        return shared_from_this();
    }
    Ptr withFooter(std::string v) {
        footerText = std::move(v);
        return shared_from_this();
    }
    // Evaluates the block once, now, and replaces the rows with its result.
    Ptr withRows(const std::function<RowList()>& block) {
        rows = block ? block() : RowList();
        return shared_from_this();
    }

    bool operator==(const QVSimpleTableViewSection& other) const {
        return title == other.title && footerText == other.footerText && editable == other.editable;
    }

private:
    QVSimpleTableViewSection() = default;
};

using SectionList = std::vector<QVSimpleTableViewSection::Ptr>;

}  // namespace qvrsimpleui
