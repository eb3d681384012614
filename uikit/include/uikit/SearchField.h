#pragma once
// A search field: a line edit with a magnifier image view on the left.
// Fields take the process-wide default font current when they are made.
// Main thread.

#include <QFont>
#include <QLineEdit>

#include <optional>

namespace uikit {

class ImageView;

class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);
    ImageView* leftView() const { return leftView_; }

    // The font of search fields made from now on.
    static void setDefaultFont(const QFont& font);
    static std::optional<QFont> defaultFont();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ImageView* leftView_;
};

}  // namespace uikit
