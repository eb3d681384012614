#pragma once
// The lines of one log file, read only, with a "Filter" field in a toolbar
// above them; every change of the field re-filters. Owns its model, and so
// the file's text, for as long as it is shown. Main thread.

#include <QWidget>
#include <memory>

class QLineEdit;
class QListView;

namespace app {

class LogLinesModel;
class LogViewModel;

class LogView : public QWidget {
    Q_OBJECT
public:
    explicit LogView(std::unique_ptr<LogViewModel> viewModel, QWidget* parent = nullptr);
    ~LogView() override;

    LogViewModel& viewModel() const { return *viewModel_; }
    QLineEdit* filterField() const { return filterField_; }
    QListView* lineList() const { return lineList_; }

private:
    std::unique_ptr<LogViewModel> viewModel_;
    LogLinesModel* linesModel_ = nullptr;
    QLineEdit* filterField_ = nullptr;
    QListView* lineList_ = nullptr;
};

}  // namespace app
