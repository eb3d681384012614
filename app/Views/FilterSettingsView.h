#pragma once
// The filter bar a bubble list slides in above its bubbles: a translucent
// plate with rounded lower corners holding a column of filter rows (10
// points of margin, 5 between rows). Its height follows its rows; the list
// only places it and animates it in and out. Main thread.

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/Views/FilterSegmentedControl.h"

#include "framework/Views/ThemeObservationStore.h"

namespace app {

class FilterSettingsView : public QWidget, public framework::ThemeObservationStore {
    Q_OBJECT
public:
    explicit FilterSettingsView(QWidget* parent = nullptr);

    // The column the rows go into.
    QVBoxLayout* fullWidthStack() const { return fullWidthStack_; }

    // Adds a row: the title in upper case over one segment per choice
    // (titled by `text`), the segment of the current choice selected (none
    // when it is not offered). A click writes its choice through `select`;
    // the returned function moves the selection to a choice from outside
    // (unchanged when the choice is not offered) and writes nothing.
    template <class Choice>
    std::function<void(Choice)> addSegmentedFilter(std::vector<Choice> options, const QString& title, Choice current,
                                                   std::function<QString(Choice)> text,
                                                   std::function<void(Choice)> select) {
        QStringList items;
        for (const auto& option : options) items << text(option);
        auto* control = addRow(title, items);
        control->setSelectedSegmentIndex(indexOf(options, current));
        control->valueDidChangeBlock = [options, select](int index) {
            if (index >= 0 && index < static_cast<int>(options.size())) select(options[static_cast<std::size_t>(index)]);
        };
        QPointer<FilterSegmentedControl> weak(control);
        return [weak, options](Choice value) {
            const int index = indexOf(options, value);
            if (weak && index >= 0 && index != weak->selectedSegmentIndex()) weak->setSelectedSegmentIndex(index);
        };
    }
    // The rows' controls, in order.
    std::vector<FilterSegmentedControl*> segmentedControls() const;

private Q_SLOTS:
    void segmentedControValueDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setupViews();
    FilterSegmentedControl* addRow(const QString& title, const QStringList& items);
    template <class Choice>
    static int indexOf(const std::vector<Choice>& options, Choice value) {
        for (std::size_t index = 0; index < options.size(); ++index)
            if (options[index] == value) return static_cast<int>(index);
        return -1;
    }

    QVBoxLayout* fullWidthStack_ = nullptr;
};

}  // namespace app
