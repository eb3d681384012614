#include "app/ViewController/Settings/View/LogViewer/LogView.h"

#include <QLineEdit>
#include <QListView>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ViewController/Settings/View/LogViewer/LogLineDelegate.h"
#include "app/ViewController/Settings/View/LogViewer/LogLinesModel.h"
#include "app/ViewController/Settings/View/LogViewer/LogViewModel.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

constexpr int kLayoutBatchRows = 2000;

}  // namespace

LogView::LogView(std::unique_ptr<LogViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QToolBar(this);
    filterField_ = new QLineEdit(toolbar);
    filterField_->setObjectName(QStringLiteral("LogFilterField"));
    filterField_->setPlaceholderText(QString::fromStdString(framework::L10n::displayFilter()));
    filterField_->setAccessibleName(filterField_->placeholderText());
    filterField_->setClearButtonEnabled(true);
    toolbar->addWidget(filterField_);
    layout->addWidget(toolbar);

    linesModel_ = new LogLinesModel(*viewModel_, this);
    lineList_ = new QListView(this);
    lineList_->setObjectName(QStringLiteral("LogLineList"));
    // Every row is one text line of the same font: the view lays out by the
    // first row's height instead of measuring each of a long file's lines.
    lineList_->setUniformItemSizes(true);
    // Lays out the rows in batches between frames: a filter matching most
    // of a 200 000-line file paints its first rows at once and the
    // scroll range grows while the rest is laid out, so typing stays fluid.
    lineList_->setLayoutMode(QListView::Batched);
    lineList_->setBatchSize(kLayoutBatchRows);
    lineList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lineList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lineList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lineList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lineList_->setModel(linesModel_);
    lineList_->setItemDelegate(new LogLineDelegate(lineList_));
    layout->addWidget(lineList_, 1);

    connect(filterField_, &QLineEdit::textChanged, this, [this](const QString& text) { viewModel_->setFilter(text); });
}

// The item model refers to the view model: it goes first.
LogView::~LogView() {
    delete lineList_;
    delete linesModel_;
}

}  // namespace app
