#pragma once
// The log-file viewer's content: a tree of the log file groups (the group's
// title as a header row, under it its files named by their file name
// without the group's title) beside the lines of the file selected last.
// The groups are a snapshot taken when the view is made; a file is read only
// when it is selected, and only the selected one is held. Main thread.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Service/QVServiceManager/LogFileGroup.h"
#include "app/ViewController/Settings/View/LogViewer/LogView.h"

class QModelIndex;
class QStandardItemModel;
class QTreeView;

namespace app {

class LogFileGroupsView : public QWidget {
    Q_OBJECT
public:
    explicit LogFileGroupsView(std::vector<LogFileGroup> groups, QWidget* parent = nullptr);

    // The name a file is listed under: its file name with every occurrence
    // of the group's title removed, or the whole name when nothing is left.
    static std::string fileLabel(const std::filesystem::path& url, const std::string& groupTitle);

    // Room for the tree and a log line of usual length.
    QSize sizeHint() const override { return {960, 640}; }

    QTreeView* fileTree() const { return fileTree_; }
    // The line view of the selected file, or null before one is selected.
    LogView* openLogView() const { return logView_; }

private:
    void open(const QModelIndex& index);

    std::vector<LogFileGroup> groups_;
    QStandardItemModel* treeModel_ = nullptr;
    QTreeView* fileTree_ = nullptr;
    QWidget* detailArea_ = nullptr;
    QPointer<LogView> logView_;
};

// Opens the viewer over `groups` in a popover window of its own.
void openLogFileViewer(std::vector<LogFileGroup> groups);

}  // namespace app
