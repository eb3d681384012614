#pragma once
// A label for message texts that knows where its links are: it draws the
// text wrapped at its width (as QPainter draws with word wrap), links
// underlined in the theme's tint, and tells which link lies under a point.
// It takes a press only on a link; every other click passes to the views
// behind it (the bubble cell's own taps). A click on a link opens it when
// it is a web link: "http" and "https" only, a "www." host as https; any
// other scheme (file, smb, a custom handler) is refused and logged.
//
// Text and links come from outside (chat messages): links are found by a
// linear scan (LinkFinder), never a regular expression. Main thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace app {

class DataDetectionLabel : public QWidget {
    Q_OBJECT
public:
    struct Link {
        int start = 0;   // UTF-16 offset into text()
        int length = 0;  // UTF-16 units
        QString text;    // the link as written
    };

    explicit DataDetectionLabel(QWidget* parent = nullptr);

    // Plain text with its links (offsets in UTF-16 units of `text`).
    void setText(const QString& text, std::vector<Link> links = {});
    const QString& text() const { return text_; }
    const std::vector<Link>& links() const { return links_; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return color_; }
    void setLinkColor(const QColor& color);
    void setFont(const QFont& font);

    // The character index under a point (widget coordinates), or none.
    std::optional<int> characterIndex(QPointF point) const;
    // The link under a point, or none.
    std::optional<Link> linkAt(QPointF point) const;
    // The link under a point as a URL; none without a link there or when its
    // text forms no valid URL.
    std::optional<QUrl> link(QPointF point) const;

    // The URL a tapped link opens, or none for a link that is not opened:
    // http(s) as it is, "www." hosts as https, everything else none.
    static std::optional<QUrl> openableUrl(const QString& linkText);
    // What opens a tapped link; the desktop's handler by default.
    static std::function<void(const QUrl&)>& urlOpener();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout() const;

    QString text_;
    std::vector<Link> links_;
    QColor color_;
    QColor linkColor_;
    mutable QTextLayout layout_;
    mutable int laidOutWidth_ = -1;
    // Widths asked for lately and their heights.
    mutable std::vector<std::pair<int, int>> measuredHeights_;
    std::optional<int> pressedLink_;
};

}  // namespace app
