#pragma once
// Turns a block of row entries into the ordered row list of one section,
// and a block of sections into a screen's section list.
//
// A block is written as rows(entry, entry, ...) or sections(...): each entry
// is converted when the block is evaluated, in the order written, and the
// lists are concatenated. Conditions and loops are written inside the block
// with buildOptional/buildEither and buildArray (or a lambda returning a
// RowList). Row entries: a row, a row list, an item selector (a new row
// carrying a fresh shared selector), and any type for which a toRows(entry)
// function is found by argument-dependent lookup (the setting-bound rows).
// Every evaluation makes new rows for converted entries.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/QVSimpleTableViewSection.h"

namespace qvrsimpleui {

template <class Element>
struct ListBuilder {
    using List = std::vector<Element>;
    template <class... Lists>
    static List buildBlock(Lists&&... lists) {
        List out;
        (out.insert(out.end(), lists.begin(), lists.end()), ...);
        return out;
    }
    static List buildOptional(std::optional<List> list) { return list ? std::move(*list) : List(); }
    static List buildEither(List list) { return list; }
    static List buildArray(const std::vector<List>& lists) {
        List out;
        for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
        return out;
    }
    static List buildLimitedAvailability(List list) { return list; }
    static List buildFinalResult(List list) { return list; }
};

struct QVRowBuilder : ListBuilder<QVSimpleTableViewRow::Ptr> {
    static RowList buildExpression(QVSimpleTableViewRow::Ptr row) { return {std::move(row)}; }
    static RowList buildExpression(RowList rows) { return rows; }
    template <class V>
    static RowList buildExpression(const std::shared_ptr<GenericItemSelector<V>>& selector) {
        return {QVSimpleTableViewRow::make()->withSelector(selector)};
    }
    template <class Entry>
    static RowList buildExpression(const Entry& entry) {
        return toRows(entry);
    }
};

// Accepts sections only as entries; lists come in only as the results of
// conditions and loops (buildOptional, buildEither, buildArray).
struct QVSectionBuilder : ListBuilder<QVSimpleTableViewSection::Ptr> {
    static SectionList buildExpression(QVSimpleTableViewSection::Ptr section) { return {std::move(section)}; }
    static SectionList component(QVSimpleTableViewSection::Ptr section) { return buildExpression(std::move(section)); }
    static SectionList component(SectionList built) { return built; }
};

template <class... Entries>
RowList rows(Entries&&... entries) {
    return QVRowBuilder::buildFinalResult(
        QVRowBuilder::buildBlock(QVRowBuilder::buildExpression(std::forward<Entries>(entries))...));
}

template <class... Entries>
SectionList sections(Entries&&... entries) {
    return QVSectionBuilder::buildFinalResult(
        QVSectionBuilder::buildBlock(QVSectionBuilder::component(std::forward<Entries>(entries))...));
}

}  // namespace qvrsimpleui
