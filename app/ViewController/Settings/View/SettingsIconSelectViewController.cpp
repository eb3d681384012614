#include "app/ViewController/Settings/View/SettingsIconSelectViewController.h"

#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "framework/Icons/IconImage.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "app/Views/SettingsLinks.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace app {

using framework::IconInfo;
using framework::L10n;

namespace {

QPixmap iconPicture(const IconInfo& icon, qreal scale) {
    auto drawn = framework::image(icon, {SettingsIconSelectViewController::kImageSize,
                                         SettingsIconSelectViewController::kImageSize},
                                  scale);
    if (!drawn) return {};
    auto rounded = framework::withRoundedCorners(*drawn, SettingsIconSelectViewController::kImageCornerRadius);
    if (!rounded) return {};
    QImage image(rounded->width, rounded->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rounded->height; ++y)
        for (int x = 0; x < rounded->width; ++x) image.setPixel(x, y, rounded->pixel(x, y));
    image.setDevicePixelRatio(scale);
    return QPixmap::fromImage(image);
}

}  // namespace

AlternateIcons AlternateIcons::unsupported() {
    AlternateIcons icons;
    icons.supported = [] { return false; };
    icons.current = [] { return std::optional<std::string>(); };
    icons.set = [](std::optional<std::string>, std::function<void(std::optional<std::string>)> completion) {
        completion(std::string("alternate icons are not supported"));
    };
    return icons;
}

AlternateIcons& AlternateIcons::shared() {
    static AlternateIcons icons = unsupported();
    return icons;
}

SettingsIconSelectViewController::SettingsIconSelectViewController(QWidget* parent)
    : QWidget(parent), table_(new QListWidget(this)) {
    setObjectName(QStringLiteral("SettingsIconSelectViewController"));
    table_->setObjectName(QStringLiteral("icon"));
    table_->setIconSize({kImageSize, kImageSize});
    table_->setUniformItemSizes(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { selectRow(table_->row(item)); });
    connect(table_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { selectRow(table_->row(item)); });
}

void SettingsIconSelectViewController::showEvent(QShowEvent* event) {
    loadViewIfNeeded();
    QWidget::showEvent(event);
}

void SettingsIconSelectViewController::loadViewIfNeeded() {
    if (loaded_) return;
    loaded_ = true;
    currentIconInfo = IconInfo::currentIcon(AlternateIcons::shared().current());
    // Pushed onto a stack the back button leads away; alone it needs Done.
    const auto* stack = uikit::NavigationStack::of(this);
    if (!stack || stack->count() < 2) {
        done_ = new QPushButton(QString::fromStdString(L10n::done()), this);
        done_->setObjectName(QStringLiteral("done"));
        auto* bar = new QHBoxLayout;
        bar->addStretch();
        bar->addWidget(done_);
        static_cast<QBoxLayout*>(layout())->insertLayout(0, bar);
        connect(done_, &QPushButton::clicked, this, &SettingsIconSelectViewController::done);
    }
    setWindowTitle(QString::fromStdString(L10n::supportedIcons()));
    QPalette colours = palette();
    colours.setColor(QPalette::Window,
                     uikit::toQColor(framework::ThemeManager::shared().current()->defaultBackgroundColor()));
    setPalette(colours);
    setAutoFillBackground(true);
    reloadData();
}

bool SettingsIconSelectViewController::isChecked(const IconInfo& icon) const {
    const std::optional<std::string> current = currentIconInfo ? currentIconInfo->iconName : std::nullopt;
    return icon.iconName == current;
}

void SettingsIconSelectViewController::reloadData() {
    table_->clear();
    const qreal scale = devicePixelRatioF();
    for (const auto& icon : possibleIcons) {
        auto* item = new QListWidgetItem(QIcon(iconPicture(icon, scale)), QString::fromStdString(icon.title), table_);
        item->setSizeHint({0, kRowHeight});
        item->setData(Qt::AccessibleDescriptionRole,
                      isChecked(icon) ? QStringLiteral("checked") : QStringLiteral("unchecked"));
        item->setCheckState(isChecked(icon) ? Qt::Checked : Qt::Unchecked);
        // The mark shows the icon in use; the user picks by choosing the row.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
}

void SettingsIconSelectViewController::selectRow(int row) {
    auto& icons = AlternateIcons::shared();
    if (row < 0 || row >= static_cast<int>(possibleIcons.size()) || !icons.supported()) return;
    const IconInfo chosen = possibleIcons[static_cast<std::size_t>(row)];
    QPointer<SettingsIconSelectViewController> self(this);
    icons.set(chosen.iconName, [self, chosen](std::optional<std::string> error) {
        platform::MainQueue::async([self, chosen, error] {
            auto& store = SettingsLinks::current().defaults();
            auto asked = store.appIcon.wrappedValue();
            asked.didAsk = true;
            store.appIcon.setWrappedValue(asked);
            if (error) {
                qvlogging::LoggerProvider::shared()->error("there is an error : " + *error);
                return;
            }
            if (!self) return;
            self->currentIconInfo = chosen;
            self->reloadData();
        });
    });
}

void SettingsIconSelectViewController::done() {
    auto after = completion;
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
    else close();
    platform::MainQueue::async([after] {
        if (after) after();
    });
}

}  // namespace app
