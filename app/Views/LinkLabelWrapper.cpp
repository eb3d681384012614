#include "app/Views/LinkLabelWrapper.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <list>
#include <map>

#include "app/Util/LinkFinder.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// The host of each URL shown in a card, newest use last.
struct LinkCardCache {
    std::list<QString> order;
    std::map<QString, std::pair<QString, std::list<QString>::iterator>> hosts;

    QString host(const QUrl& url) {
        const QString key = url.toString();
        if (auto found = hosts.find(key); found != hosts.end()) {
            order.splice(order.end(), order, found->second.second);
            return found->second.first;
        }
        const QString host = url.host();
        order.push_back(key);
        hosts[key] = {host, std::prev(order.end())};
        while (hosts.size() > LinkLabelWrapper::kCardCacheLimit) {
            hosts.erase(order.front());
            order.pop_front();
        }
        return host;
    }
};

LinkCardCache& linkCardCache() {
    static LinkCardCache cache;
    return cache;
}

// UTF-16 offset of a UTF-8 byte offset into `text`.
int utf16Offset(const std::string& text, std::size_t byteOffset) {
    return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(byteOffset)).size());
}

}  // namespace

LinkCardView::LinkCardView(QUrl url, QString host, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), host_(std::move(host)) {
    setObjectName(QStringLiteral("linkCard"));
    setCursor(Qt::PointingHandCursor);
}

void LinkCardView::paintEvent(QPaintEvent*) {
    const auto theme = framework::ThemeManager::shared().current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect()).adjusted(0, 4, 0, -4);
    QPainterPath path;
    path.addRoundedRect(plate, 10, 10);
    const QColor background = theme ? uikit::toQColor(theme->defaultBackgroundColor()) : palette().window().color();
    painter.fillPath(path, background.isValid() && background.alpha() > 0 ? background : QColor(235, 235, 235));
    const QColor text = theme ? uikit::toQColor(theme->primaryTextColor()) : palette().windowText().color();
    QFont hostFont = font();
    hostFont.setPointSizeF(hostFont.pointSizeF() * 1.6);
    hostFont.setBold(true);
    painter.setFont(hostFont);
    painter.setPen(text);
    const QRectF hostBox = plate.adjusted(12, 12, -12, -plate.height() / 2);
    painter.drawText(hostBox, Qt::AlignHCenter | Qt::AlignBottom,
                     QFontMetricsF(hostFont).elidedText(host_, Qt::ElideRight, hostBox.width()));
    painter.setFont(font());
    painter.setPen(theme ? uikit::toQColor(theme->defaultTintColor()) : text);
    const QRectF urlBox = plate.adjusted(12, plate.height() / 2 + 6, -12, -12);
    painter.drawText(urlBox, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetricsF(font()).elidedText(url_.toString(), Qt::ElideMiddle, urlBox.width()));
}

void LinkCardView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (const auto url = DataDetectionLabel::openableUrl(url_.toString())) {
        if (DataDetectionLabel::urlOpener()) DataDetectionLabel::urlOpener()(*url);
    }
}

LinkLabelWrapper::LinkLabelWrapper(QWidget* parent)
    : QWidget(parent), dataDetectionLabel_(new DataDetectionLabel(this)), stack_(new QVBoxLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    stack_->addWidget(dataDetectionLabel_, 1);
}

std::size_t LinkLabelWrapper::cachedCardCount() { return linkCardCache().hosts.size(); }

void LinkLabelWrapper::setText(const QString& text) {
    text_ = text;
    mainURL_.reset();
    showPreview(nullptr);
    const std::string utf8 = text.toStdString();
    const auto ranges = findLinks(utf8);
    std::vector<DataDetectionLabel::Link> links;
    links.reserve(ranges.size());
    for (const auto& range : ranges) {
        const int start = utf16Offset(utf8, range.offset);
        const int end = utf16Offset(utf8, range.offset + range.length);
        links.push_back({start, end - start, text.mid(start, end - start)});
    }
    if (!links.empty()) {
        const DataDetectionLabel::Link* chosen = nullptr;
        for (const char* scheme : {"https://", "http://"}) {
            for (const auto& link : links) {
                if (link.text.contains(QLatin1String(scheme), Qt::CaseInsensitive)) {
                    chosen = &link;
                    break;
                }
            }
            if (chosen) break;
        }
        loadPreview((chosen ? *chosen : links.front()).text);
    }
    if (enableLinkPreview_ && linkContentKind(utf8) == LinkContentKind::onlyLink) {
        // The card alone stands for the text.
        dataDetectionLabel_->setText(QString());
        dataDetectionLabel_->hide();
        return;
    }
    dataDetectionLabel_->setText(text, std::move(links));
    dataDetectionLabel_->show();
}

void LinkLabelWrapper::loadPreview(const QString& urlString) {
    QString text = urlString.trimmed();
    if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return;
    mainURL_ = url;
    showPreview(new LinkCardView(url, linkCardCache().host(url)));
}

void LinkLabelWrapper::showPreview(LinkCardView* view) {
    if (preview_) {
        stack_->removeWidget(preview_);
        preview_->deleteLater();
        preview_->hide();
        preview_ = nullptr;
    }
    if (!enableLinkPreview_ || !view) {
        delete view;
        return;
    }
    view->setFixedHeight(previewHeight);
    preview_ = view;
    stack_->addWidget(view);
    view->show();
}

}  // namespace app
