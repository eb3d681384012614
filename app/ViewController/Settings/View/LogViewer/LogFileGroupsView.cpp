/*
 * Shows log files as a tree of groups beside the lines of one chosen file. The constructor builds
 * the tree from the group list and stores in each file row its positions in that list. When the
 * tree's current row changes, open() uses those positions to find the path and replaces the line
 * view. openLogFileViewer wraps the whole in a window of its own.
 */
#include "app/ViewController/Settings/View/LogViewer/LogFileGroupsView.h"

#include <QHeaderView>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/HostingController.h"
#include "app/ViewController/Settings/View/LogViewer/LogView.h"
#include "app/ViewController/Settings/View/LogViewer/LogViewModel.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

// Tree rows of files carry their group's and file's positions.
constexpr int kLogTreeGroupRole = Qt::UserRole + 1;
constexpr int kLogTreeFileRole = Qt::UserRole + 2;

}  // namespace

std::string LogFileGroupsView::fileLabel(const std::filesystem::path& url, const std::string& groupTitle) {
    std::string label = url.filename().string();
    // An empty title would be found at every search without erasing anything, so the loop below
    // would never end.
    if (groupTitle.empty()) return label;
    // With the title "Calls", the file "Calls_2.log" is listed as "_2.log". Each search resumes at
    // the cut, not at the start: for the title "ab", "aabb" becomes "ab" and stays so, because the
    // search goes on from position 1.
    std::string removed = label;
    for (auto at = removed.find(groupTitle); at != std::string::npos; at = removed.find(groupTitle, at))
        removed.erase(at, groupTitle.size());
    // A file without "_" is its own group's title: an empty row would name
    // nothing, so such a file keeps its name.
    return removed.empty() ? label : removed;
}

LogFileGroupsView::LogFileGroupsView(std::vector<LogFileGroup> groups, QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)) {
    treeModel_ = new QStandardItemModel(this);
    for (std::size_t group = 0; group < groups_.size(); ++group) {
        auto* header = new QStandardItem(QString::fromStdString(groups_[group].title));
        // Enabled but not selectable, so a header stays readable and its group can be folded, but
        // it is never the selected row.
        header->setFlags(Qt::ItemIsEnabled);
        header->setEditable(false);
        const auto& urls = groups_[group].logfileURLS;
        for (std::size_t file = 0; file < urls.size(); ++file) {
            auto* item = new QStandardItem(QString::fromStdString(fileLabel(urls[file], groups_[group].title)));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // These positions index groups_, so groups_ must keep its order and contents for as
            // long as the tree shows them.
            item->setData(static_cast<qulonglong>(group), kLogTreeGroupRole);
            item->setData(static_cast<qulonglong>(file), kLogTreeFileRole);
            header->appendRow(item);
        }
        treeModel_->appendRow(header);
    }

    fileTree_ = new QTreeView(this);
    fileTree_->setObjectName(QStringLiteral("LogFileTree"));
    fileTree_->setHeaderHidden(true);
    fileTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileTree_->setSelectionMode(QAbstractItemView::SingleSelection);
    fileTree_->setModel(treeModel_);
    fileTree_->expandAll();

    detailArea_ = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detailArea_);
    detailLayout->setContentsMargins(0, 0, 0, 0);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(fileTree_);
    splitter->addWidget(detailArea_);
    splitter->setStretchFactor(0, 0);
    // Only the line view takes up extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Must follow setModel, which gives the tree a new selection model. The current row also
    // changes with the arrow keys, so files open without a click.
    connect(fileTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { open(current); });
}

void LogFileGroupsView::open(const QModelIndex& index) {
    const QVariant group = index.data(kLogTreeGroupRole);
    // Header rows carry no group position, and neither does an invalid index; both leave the file
    // shown so far in place.
    if (!group.isValid()) return;
    const auto& url = groups_[group.toULongLong()].logfileURLS[index.data(kLogTreeFileRole).toULongLong()];
    // The old view goes first, so that only one file is held at a time. Before the first selection
    // the pointer is null and the delete does nothing.
    delete logView_;
    logView_ = new LogView(std::make_unique<LogViewModel>(url), detailArea_);
    detailArea_->layout()->addWidget(logView_);
}

void openLogFileViewer(std::vector<LogFileGroup> groups) {
    auto* screen = new HostingController(new LogFileGroupsView(std::move(groups)));
    screen->setWindowTitle(QString::fromStdString(framework::L10n::showLoggingData()));
    SceneCoordinator::openCustomPopOver(screen);
}

}  // namespace app
