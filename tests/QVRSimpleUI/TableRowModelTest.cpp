/*
 * Checks the row and section models and the builder functions that assemble them, without showing
 * a table. Rows are shared objects whose with... calls change the row in place and return it, so a
 * chain configures one row. The rows(...) and sections(...) functions flatten mixed entries, such
 * as single rows, lists, optional blocks and loops, into one list in written order. Cell colours
 * come from the global Appearance at the moment a row is made, so a test that alters them has to
 * restore them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVRSimpleUI/Appearance.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "QVRSimpleUI/QVSimpleTableViewRow.h"
#include "QVRSimpleUI/QVSimpleTableViewSection.h"

namespace qvrsimpleui {
namespace {

using Type = QVSimpleTableViewRowType;

// Pins the defaults that a caller relies on when it sets nothing. Optional properties start
// without a value, which keeps "not set" apart from an explicit choice, and the colours equal the
// current Appearance.
TEST(TableRow, NewRowHasItsInitialValues) {
    auto row = QVSimpleTableViewRow::make();
    EXPECT_EQ(row->title(), "");
    EXPECT_EQ(row->detailText(), "");
    EXPECT_EQ(row->type(), Type::default_);
    EXPECT_FALSE(row->isOn());
    EXPECT_EQ(row->textNumberOfLines(), 0);
    EXPECT_EQ(row->textfieldTextAlignment(), TextAlignment::right);
    EXPECT_EQ(row->autocapitalizationType(), TextAutocapitalizationType::sentences);
    EXPECT_EQ(row->autocorretionType(), TextAutocorrectionType::default_);
    EXPECT_EQ(row->returnKeyType(), ReturnKeyType::default_);
    EXPECT_EQ(row->imageRenderMode(), ImageRenderingMode::alwaysTemplate);
    EXPECT_FALSE(row->userInteractionEnabled().has_value());
    EXPECT_FALSE(row->accessoryType().has_value());
    EXPECT_TRUE(row->menuActions().empty());
    EXPECT_FALSE(row->didSelectBlock());
    EXPECT_FALSE(row->didChangeBoolValue());
    EXPECT_FALSE(row->returnKeyBlock());
    EXPECT_FALSE(row->itemSelector());
    EXPECT_FALSE(row->groupReload().has_value());
    EXPECT_EQ(row->backgroundColor(), Appearance::cellBackgroundColor());
    EXPECT_EQ(row->titleColor(), Appearance::cellTextColor());
    EXPECT_EQ(row->detailTextColor(), Appearance::cellHintColor());
    EXPECT_EQ(row->placeHolderColor(), Appearance::cellHintColor());

    auto titled = QVSimpleTableViewRow::make("Name", "Detail", Type::detail);
    EXPECT_EQ(titled->title(), "Name");
    EXPECT_EQ(titled->detailText(), "Detail");
    EXPECT_EQ(titled->type(), Type::detail);
}

// Comparing raw pointers shows that a builder call returns the very row it was called on and not a
// changed copy.
TEST(TableRow, BuildersReturnTheSameRowAndLastCallWins) {
    auto row = QVSimpleTableViewRow::make();
    EXPECT_EQ(row->withTitle("a").get(), row.get());
    EXPECT_EQ(row->withType(Type::switch_)->isOn(true)->withSpinner(true).get(), row.get());
    EXPECT_EQ(row->type(), Type::switch_);
    EXPECT_TRUE(row->isOn());

    // Passing no value does not keep the earlier text: it overrides "x" and leaves an empty
    // string.
    row->withDetailText("x")->withDetailText(std::nullopt);
    EXPECT_EQ(row->detailText(), "");
    row->withCurrentEditTextFieldValue("typed")->withCurrentEditTextFieldValue(std::nullopt);
    EXPECT_EQ(row->editText(), "");
}

// Actions are keyed by selector name, so adding "copy:" twice leaves one entry that runs the
// second closure. Setting the whole map discards what was there and does not merge, so "copy:" is
// gone afterwards.
TEST(TableRow, MenuActionsReplaceBySelectorAndAsAWhole) {
    std::vector<std::string> ran;
    auto row = QVSimpleTableViewRow::make()
                   ->withMenuAction("copy:", [&] { ran.push_back("first"); })
                   ->withMenuAction("copy:", [&] { ran.push_back("second"); });
    ASSERT_EQ(row->menuActions().size(), 1u);
    row->menuActions().at("copy:")();
    EXPECT_EQ(ran, std::vector<std::string>{"second"});

    row->withMenuActions({{"paste:", [] {}}, {"delete:", [] {}}});
    EXPECT_EQ(row->menuActions().size(), 2u);
    EXPECT_EQ(row->menuActions().count("copy:"), 0u);
}

TEST(TableRow, ColoursAreCopiedFromTheAppearanceWhenTheRowIsMade) {
    const QColor saved = Appearance::cellBackgroundColor();
    auto before = QVSimpleTableViewRow::make();
    // The accessor returns a reference to the global colour, so this assignment affects rows made
    // from here on. The row made before keeps its copy.
    Appearance::cellBackgroundColor() = QColor(10, 20, 30);
    auto after = QVSimpleTableViewRow::make();
    EXPECT_EQ(before->backgroundColor(), saved);
    EXPECT_EQ(after->backgroundColor(), QColor(10, 20, 30));
    // Put back for later tests in the same process, which compare new rows with the Appearance.
    Appearance::cellBackgroundColor() = saved;
}

TEST(TableRow, HoldingKeepsAnObjectAliveAsLongAsTheRow) {
    auto held = std::make_shared<int>(5);
    std::weak_ptr<int> watch = held;
    auto row = QVSimpleTableViewRow::make()->holding(held);
    // Gives up the test's own reference, so the row is the last owner and the weak pointer shows
    // exactly how long it keeps the object.
    held.reset();
    EXPECT_FALSE(watch.expired());
    row.reset();
    EXPECT_TRUE(watch.expired());
}

// The hash is the zero-based position in the enum: default_ is 0 and radio is 8. Inserting or
// reordering cases before radio would break this.
TEST(TableRowType, HashIsTheCasePosition) {
    EXPECT_EQ(std::hash<Type>()(Type::default_), 0u);
    EXPECT_EQ(std::hash<Type>()(Type::radio), 8u);
}

// Appends to out instead of replacing it, and passes the rows through unchanged.
RowList titles(const RowList& rows, std::vector<std::string>& out) {
    for (const auto& r : rows) out.push_back(r->title());
    return rows;
}

std::vector<std::string> titlesOf(const RowList& rows) {
    std::vector<std::string> out;
    titles(rows, out);
    return out;
}

QVSimpleTableViewRow::Ptr row(const std::string& title) { return QVSimpleTableViewRow::make(title, Type::default_); }

// Each kind of entry is checked for what it adds and where. A block without a value and a loop
// over nothing add no rows and leave no gap, so "a" and "c" end up side by side when the condition
// between them is false.
TEST(RowBuilder, BlocksKeepTheWrittenOrder) {
    struct Case {
        const char* name;
        RowList rows;
        std::vector<std::string> expected;
    };
    const bool no = false;
    const std::vector<std::string> three{"x", "y", "z"};
    const std::vector<std::string> none;
    // Makes one list per value and joins them, as a loop in a block would: x, y and z become three
    // one-row lists and then a single list of three.
    auto loop = [](const std::vector<std::string>& values) {
        std::vector<RowList> lists;
        for (const auto& v : values) lists.push_back(rows(row(v)));
        return QVRowBuilder::buildArray(lists);
    };
    const std::vector<Case> cases{
        {"empty block", rows(), {}},
        {"false condition drops its rows",
         rows(row("a"), QVRowBuilder::buildOptional(no ? std::optional(rows(row("b"))) : std::nullopt), row("c")),
         {"a", "c"}},
        {"either branch unchanged", rows(QVRowBuilder::buildEither(rows(row("b1"), row("b2")))), {"b1", "b2"}},
        {"loop over three values", rows(row("a"), loop(three), row("b")), {"a", "x", "y", "z", "b"}},
        {"loop over nothing", rows(row("a"), loop(none)), {"a"}},
        {"list entry", rows(row("a"), RowList{row("l1"), row("l2")}, row("b")), {"a", "l1", "l2", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(titlesOf(c.rows), c.expected) << c.name;
}

// A selector may stand directly among the entries and is wrapped in a default row with no title.
// Each pass makes a new selector from the generic one, so the two rows both start at "A" but do
// not share later selections.
TEST(RowBuilder, SelectorEntryMakesAPlainRowWithAFreshSelector) {
    auto selector = GenericItemSelector<std::string>::make({"A", "B"}, std::string("A"), "List", std::nullopt,
                                                           false, false, [](const std::string&) {});
    const RowList first = rows(selector);
    const RowList second = rows(selector);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->title(), "");
    EXPECT_EQ(first[0]->type(), Type::default_);
    ASSERT_TRUE(first[0]->itemSelector());
    EXPECT_EQ(first[0]->itemSelector()->selectedItemIdentifier(), "A");
    EXPECT_NE(first[0]->itemSelector().get(), second[0]->itemSelector().get());
}

// A second withRows call discards the rows of the first. The sections compared below differ in
// their rows, one holding "c" and the other none, yet count as equal; changing editable is enough
// to make them unequal.
TEST(Section, WithRowsReplacesAndEqualityIgnoresRows) {
    auto section = QVSimpleTableViewSection::make()->withTitle("T")->withFooter("F");
    section->withRows([] { return rows(row("a"), row("b")); });
    section->withRows([] { return rows(row("c")); });
    EXPECT_EQ(titlesOf(section->rows), std::vector<std::string>{"c"});
    EXPECT_TRUE(QVSimpleTableViewSection::make()->withRows([] { return rows(); })->rows.empty());

    auto other = QVSimpleTableViewSection::make()->withTitle("T")->withFooter("F");
    EXPECT_TRUE(*section == *other);
    other->editable = true;
    EXPECT_FALSE(*section == *other);
}

// The optional block contributes its section in place, between "1" and "3", so section "2" is
// found at index 1.
TEST(SectionBuilder, ConcatenatesSectionsInOrder) {
    const bool yes = true;
    auto list = sections(QVSimpleTableViewSection::make()->withTitle("1"),
                         QVSectionBuilder::buildOptional(
                             yes ? std::optional(sections(QVSimpleTableViewSection::make()->withTitle("2")))
                                 : std::nullopt),
                         QVSimpleTableViewSection::make()->withTitle("3"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->title, "2");
    EXPECT_TRUE(sections().empty());
}

}  // namespace
}  // namespace qvrsimpleui
