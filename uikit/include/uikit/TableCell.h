#pragma once
// One row's widget in a TableView: an optional leading image, a title, a
// detail text (value-1 style: title left, detail right; default style: no
// detail) and an accessory (a standard kind or any widget). A press that
// ends inside the cell reports a tap to the table, unless the cell is
// disabled. Subclasses lay out their own content in contentLayout().
// Main thread.

#include <QColor>
#include <QImage>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace uikit {

class TableCell : public QWidget {
    Q_OBJECT
public:
    enum class Style { plain, value1 };
    enum class Accessory { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };

    explicit TableCell(Style style = Style::plain, QWidget* parent = nullptr);

    QLabel* textLabel() const { return text_; }
    QLabel* detailTextLabel() const { return detail_; }
    QLabel* imageView() const { return image_; }
    void setImage(const QImage& image);
    void setTitleColor(const QColor& color);
    void setDetailColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }

    Accessory accessoryType() const { return accessory_; }
    void setAccessoryType(Accessory accessory);
    // Takes ownership; nullptr removes the accessory widget.
    void setAccessoryView(QWidget* view);
    QWidget* accessoryView() const { return accessoryView_; }

    // Whether taps reach the table (the cell still shows).
    bool acceptsTaps() const { return acceptsTaps_; }
    void setAcceptsTaps(bool accepts) { acceptsTaps_ = accepts; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);

signals:
    void tapped();

protected:
    QHBoxLayout* contentLayout() const { return layout_; }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_;
    QLabel* image_;
    QLabel* text_;
    QLabel* detail_;
    QLabel* accessoryLabel_;
    QWidget* accessoryView_ = nullptr;
    Accessory accessory_ = Accessory::none;
    QColor background_ = Qt::white;
    bool acceptsTaps_ = true;
    bool highlighted_ = false;
    bool pressed_ = false;
};

}  // namespace uikit
