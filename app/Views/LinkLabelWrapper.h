#pragma once
// A message text with its links, and below it a card for one link: the
// text bubble's body. Assigning `text` finds the links (a linear scan),
// marks them and picks the link to show a card for: the first https link,
// else the first http link, else the first one. The card is made from the
// URL alone (host and address): nothing is fetched, so a peer's message
// never makes this client connect anywhere, previews on or off. With
// previews off no card is shown. A text that is nothing but one link shows
// the card alone (no label line) while previews are on.
//
// Card contents are kept per URL in one process-wide cache of at most
// kCardCacheLimit entries (the oldest go first). Main thread.

#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

#include "app/Views/DataDetectionLabel.h"

namespace app {

// The card of one link: its host large, the address below (elided), on a
// rounded plate in the theme's colours; a click opens the link as a tapped
// link opens.
class LinkCardView : public QWidget {
    Q_OBJECT
public:
    LinkCardView(QUrl url, QString host, QWidget* parent = nullptr);
    const QUrl& url() const { return url_; }
    const QString& host() const { return host_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QUrl url_;
    QString host_;
};

class LinkLabelWrapper : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewHeight = 280;
    static constexpr std::size_t kCardCacheLimit = 100;

    explicit LinkLabelWrapper(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool enableLinkPreview() const { return enableLinkPreview_; }
    void setEnableLinkPreview(bool enable) { enableLinkPreview_ = enable; }

    DataDetectionLabel* dataDetectionLabel() const { return dataDetectionLabel_; }
    // The URL whose card is shown (or would be, with previews on).
    const std::optional<QUrl>& mainURL() const { return mainURL_; }
    // The card shown, or null.
    LinkCardView* preview() const { return preview_; }

    // Shows the card of one URL text (nothing for text that forms no URL).
    void loadPreview(const QString& urlString);
    // Puts `view` in place of the current card (none removes it); nothing
    // is shown with previews off.
    void showPreview(LinkCardView* view);
    // Entries of the card cache (tests).
    static std::size_t cachedCardCount();

private:
    QString text_;
    bool enableLinkPreview_ = true;
    DataDetectionLabel* dataDetectionLabel_;
    QVBoxLayout* stack_;
    LinkCardView* preview_ = nullptr;
    std::optional<QUrl> mainURL_;
};

}  // namespace app
