#pragma once
// A read-only page showing an HTML document bundled as a Qt resource.
// Links inside the document resolve against the document's own folder in
// the resources; links elsewhere open in the desktop's browser. A missing
// or unreadable resource leaves the page empty. The background follows the
// current theme. Main thread.

#include <QSize>
#include <QString>

#include "app/ViewController/QVRViewController.h"

class QTextBrowser;

namespace app {

class BundledDocumentViewController : public QVRViewController {
    Q_OBJECT
public:
    // `resource` as ":/legal/<name>.html".
    BundledDocumentViewController(QString resource, QString title, QWidget* parent = nullptr);
    QTextBrowser* webView() const { return webView_; }
    // The size the page asks its window for; none: a reading width and the
    // document's height at it, up to a screenful (longer ones scroll).
    void setPreferredContentSize(QSize size) { preferredContentSize_ = size; updateGeometry(); }
    QSize sizeHint() const override;
    static constexpr int kReadingWidth = 480;
    static constexpr int kMaxHeight = 560;

protected:
    void viewDidLoad() override;

private:
    void openLink(const QUrl& url);

    QString resource_;
    QSize preferredContentSize_;
    QTextBrowser* webView_ = nullptr;
};

}  // namespace app
