#pragma once
// The filter bar a bubble list slides in above its bubbles: a translucent
// plate with rounded lower corners holding a column of filter rows (10
// points of margin, 5 between rows). Its height follows its rows; the list
// only places it and animates it in and out. Main thread.

#include <QVBoxLayout>
#include <QWidget>

#include "framework/Views/ThemeObservationStore.h"

namespace app {

class FilterSettingsView : public QWidget, public framework::ThemeObservationStore {
    Q_OBJECT
public:
    explicit FilterSettingsView(QWidget* parent = nullptr);

    // The column the rows go into.
    QVBoxLayout* fullWidthStack() const { return fullWidthStack_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setupViews();

    QVBoxLayout* fullWidthStack_ = nullptr;
};

}  // namespace app
