/*
 * Loads an HTML resource into a text browser, keeps the page's background in step with the theme
 * and proposes a window size from the document's height. viewDidLoad() creates the browser, so
 * sizeHint() has to work before it exists. Link clicks are taken from the browser and routed by
 * openLink(), which resolves them against the base URL set at loading.
 */
#include "app/ViewController/Settings/View/BundledDocumentViewController.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/Views/WidgetLifetime.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {
// Our own documents are small; anything larger is not one of them.
constexpr qint64 kMaxDocumentBytes = 1 << 20;
}  // namespace

BundledDocumentViewController::BundledDocumentViewController(QString resource, QString title, QWidget* parent)
    : QVRViewController(parent), resource_(std::move(resource)) {
    setTitle(title);
    setWindowTitle(title);
}

void BundledDocumentViewController::viewDidLoad() {
    webView_ = new QTextBrowser(this);
    webView_->setObjectName(QStringLiteral("webView"));
    // Stops the browser from following links itself; clicks still arrive through anchorClicked.
    webView_->setOpenLinks(false);
    connect(webView_, &QTextBrowser::anchorClicked, this, &BundledDocumentViewController::openLink);
    auto* layout = new QHBoxLayout(this);
    // Edge to edge vertically, the standard spacing left and right.
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    layout->setContentsMargins(spacing, 0, spacing, 0);
    layout->addWidget(webView_);

    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](BundledDocumentViewController& page, const framework::ThemeRef& theme) {
            if (!theme) return;
            QPalette palette = page.palette();
            palette.setColor(QPalette::Window, uikit::toQColor(theme->impressumViewBackgroundColor()));
            page.setPalette(palette);
            // A plain widget does not paint its palette's window colour unless this is set.
            page.setAutoFillBackground(true);
        })));

    QFile file(resource_);
    // A file that cannot be opened or exceeds 1,048,576 bytes leaves the browser empty.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDocumentBytes) return;
    const QByteArray bytes = file.read(kMaxDocumentBytes);
    // For ":/legal/a.html" the base becomes "qrc:/legal/a.html", so a link to "b.html" resolves to
    // "qrc:/legal/b.html".
    webView_->document()->setBaseUrl(QUrl(QStringLiteral("qrc") + resource_));
    webView_->setHtml(QString::fromUtf8(bytes));
}

QSize BundledDocumentViewController::sizeHint() const {
    if (preferredContentSize_.isValid()) return preferredContentSize_;
    // Before viewDidLoad() there is neither a browser nor the layout whose margins are read below.
    if (!webView_) return QVRViewController::sizeHint();
    const QMargins margins = layout()->contentsMargins();
    const int frame = 2 * webView_->frameWidth();
    // Measured on a copy: the shown document keeps the width it is laid out at.
    std::unique_ptr<QTextDocument> measured(webView_->document()->clone());
    // The text gets what margins and frame leave: with margins of 9 and a frame of 1 on each side,
    // 480 - 18 - 2 = 460.
    measured->setTextWidth(kReadingWidth - margins.left() - margins.right() - frame);
    const int height = static_cast<int>(std::ceil(measured->size().height())) + frame;
    // The height is kept between 120 and kMaxHeight: 50 becomes 120 and 900 becomes 560.
    return {kReadingWidth, std::min(kMaxHeight, std::max(height, 120))};
}

void BundledDocumentViewController::openLink(const QUrl& url) {
    // Relative links take on the qrc scheme here and stay in the page; an absolute link keeps its
    // own scheme and goes to the desktop.
    const QUrl resolved = webView_->document()->baseUrl().resolved(url);
    if (resolved.scheme() == QLatin1String("qrc")) {
        webView_->setSource(resolved);
        return;
    }
    QDesktopServices::openUrl(url);
}

}  // namespace app
