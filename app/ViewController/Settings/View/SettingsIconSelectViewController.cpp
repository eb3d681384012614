/*
 * Draws the program's icons, switches between them through a desktop entry, and shows the page for
 * choosing one. The switch rests on the XDG rule that an entry under the user's data folder takes
 * precedence over the installed one of the same name: choosing an icon writes such a copy,
 * choosing the default removes it. The icon in use is read back from that copy. AlternateIcons
 * wraps this as replaceable functions; the page calls them in selectRow and redraws its check
 * marks once the result is back on the main queue.
 */
#include "app/ViewController/Settings/View/SettingsIconSelectViewController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "QVLogging/LoggerProvider.h"
#include "framework/Icons/IconImage.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace app {

using framework::IconInfo;
using framework::L10n;

// Gives a null pixmap when the icon cannot be drawn or rounded, which callers have to test for.
QPixmap appIconPicture(const IconInfo& icon, int size, double cornerRadius, qreal scale) {
    auto drawn = framework::image(icon, {static_cast<double>(size), static_cast<double>(size)}, scale);
    if (!drawn) return {};
    auto rounded = framework::withRoundedCorners(*drawn, cornerRadius);
    if (!rounded) return {};
    // setPixel stores values in this format unconverted, so pixel() must deliver premultiplied
    // colours.
    QImage image(rounded->width, rounded->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rounded->height; ++y)
        for (int x = 0; x < rounded->width; ++x) image.setPixel(x, y, rounded->pixel(x, y));
    image.setDevicePixelRatio(scale);
    return QPixmap::fromImage(image);
}

AlternateIcons AlternateIcons::unsupported() {
    AlternateIcons icons;
    icons.supported = [] { return false; };
    icons.current = [] { return std::optional<std::string>(); };
    // Reports the error at once, within the call, so a caller waiting for the completion is not
    // left hanging.
    icons.set = [](std::optional<std::string>, std::function<void(std::optional<std::string>)> completion) {
        completion(std::string("alternate icons are not supported"));
    };
    return icons;
}

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaximumEntrySize = 64 * 1024;
constexpr int kWrittenIconSize = 256;

std::optional<std::string> readSmallFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte more than allowed is asked for: a file of exactly 65536 bytes passes, while a
    // longer one fills the extra byte and is refused instead of being cut short.
    std::string text(kMaximumEntrySize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaximumEntrySize) return std::nullopt;
    return text;
}

// The "Icon" value of the entry's main group, or none.
std::optional<std::string> entryIcon(const std::string& text) {
    std::istringstream lines(text);
    bool mainGroup = false;
    for (std::string line; std::getline(lines, line);) {
        // A header such as "[Desktop Action New]" ends the main group, so an Icon line below it is
        // not taken for the program's. The equals sign in the test keeps out localised keys like
        // "Icon[de]=".
        if (!line.empty() && line.front() == '[') mainGroup = line.rfind("[Desktop Entry]", 0) == 0;
        else if (mainGroup && line.rfind("Icon=", 0) == 0) return line.substr(5);
    }
    return std::nullopt;
}

// The entry with its main group's Icon line set to `icon`.
std::string withEntryIcon(const std::string& text, const std::string& icon) {
    std::istringstream lines(text);
    std::string out;
    bool mainGroup = false;
    bool written = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[') {
            // The main group ends without an Icon line, so one is added before the next header;
            // appended at the end of the file it would belong to another group.
            if (mainGroup && !written) {
                out += "Icon=" + icon + "\n";
                written = true;
            }
            mainGroup = line.rfind("[Desktop Entry]", 0) == 0;
        } else if (mainGroup && line.rfind("Icon=", 0) == 0) {
            // The first Icon line is replaced where it stands, further ones are dropped.
            if (!written) out += "Icon=" + icon + "\n";
            written = true;
            continue;
        }
        out += line + "\n";
    }
    // The main group was the last one, so no header followed to trigger the insertion above. A
    // text without a main group gets no Icon line.
    if (mainGroup && !written) out += "Icon=" + icon + "\n";
    return out;
}

bool writeAtomically(const fs::path& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // A neighbour in the same folder, so the rename stays within one file system and readers see
    // either the old entry or the new one.
    const fs::path temporary = file.string() + ".new";
    {
        // The inner block closes the file before it is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size()))) return false;
    }
    fs::rename(temporary, file, error);
    return !error;
}

void setWindowIcon(const IconInfo& icon) {
    const QPixmap picture = appIconPicture(icon, kWrittenIconSize, 0, 1.0);
    if (!picture.isNull()) QGuiApplication::setWindowIcon(QIcon(picture));
}

}  // namespace

AlternateIcons AlternateIcons::desktopEntry(fs::path dataHome, std::vector<fs::path> dataDirs, std::string desktopFile) {
    std::optional<fs::path> installed;
    // The folders are in order of precedence, so the first hit wins. Without any installed entry
    // there is nothing to copy from, and switching is unsupported.
    for (const auto& folder : dataDirs)
        if (std::error_code e; fs::is_regular_file(folder / "applications" / desktopFile, e)) {
            installed = folder / "applications" / desktopFile;
            break;
        }
    if (!installed) return unsupported();
    const fs::path copy = dataHome / "applications" / desktopFile;
    const fs::path pictures = dataHome / "calvoria" / "icons";
    AlternateIcons icons;
    icons.supported = [] { return true; };
    icons.current = [copy, pictures]() -> std::optional<std::string> {
        const auto text = readSmallFile(copy);
        const auto icon = text ? entryIcon(*text) : std::nullopt;
        if (!icon) return std::nullopt;
        const fs::path shown(*icon);
        // Accepts just pictures from the folder set() writes to. An entry with "Icon=phone" has no
        // parent path and counts as no alternate icon.
        if (shown.parent_path() != pictures || shown.extension() != ".png") return std::nullopt;
        const std::string name = shown.stem().string();
        // The file's stem must also be the name of a known icon, so a stray picture in that folder
        // is not reported.
        for (const auto& entry : IconInfo::allCases())
            if (entry.iconName == name) return name;
        return std::nullopt;
    };
    icons.set = [installed = *installed, copy, pictures](std::optional<std::string> iconName,
                                                        std::function<void(std::optional<std::string>)> completion) {
        const IconInfo icon = IconInfo::currentIcon(iconName);
        if (!icon.iconName) {
            std::error_code error;
            // Removing the copy brings the installed entry back into effect. A copy that does not
            // exist is no error here.
            fs::remove(copy, error);
            if (error) return completion("the desktop entry could not be removed: " + error.message());
            setWindowIcon(icon);
            return completion(std::nullopt);
        }
        // Starts from the installed entry, not from the earlier copy, so changes that came with an
        // update of the program are carried over.
        const auto text = readSmallFile(installed);
        if (!text) return completion(std::string("the installed desktop entry could not be read"));
        const fs::path picture = pictures / (*icon.iconName + ".png");
        std::error_code error;
        fs::create_directories(pictures, error);
        const QPixmap drawn = appIconPicture(icon, kWrittenIconSize, 0, 1.0);
        // The picture is written before the entry that points to it; if this fails, the former
        // entry stays as it is.
        if (drawn.isNull() || !drawn.save(QString::fromStdString(picture.string()), "PNG"))
            return completion(std::string("the icon's picture could not be written"));
        if (!writeAtomically(copy, withEntryIcon(*text, picture.string())))
            return completion(std::string("the desktop entry could not be written"));
        setWindowIcon(icon);
        completion(std::nullopt);
    };
    return icons;
}

AlternateIcons& AlternateIcons::shared() {
    static AlternateIcons icons = [] {
        const auto variable = [](const char* name) {
            const char* value = std::getenv(name);
            return std::string(value ? value : "");
        };
        fs::path dataHome = variable("XDG_DATA_HOME");
        // These are the defaults the XDG base directory specification gives for unset or empty
        // variables.
        if (dataHome.empty() && !variable("HOME").empty()) dataHome = fs::path(variable("HOME")) / ".local" / "share";
        std::string dirs = variable("XDG_DATA_DIRS");
        if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
        std::vector<fs::path> dataDirs;
        for (std::size_t start = 0; start <= dirs.size();) {
            // Splits at colons and skips empty parts: "/a::/b" gives "/a" and "/b". A missing
            // colon yields npos, which min turns into the end of the text.
            const auto end = std::min(dirs.find(':', start), dirs.size());
            if (end > start) dataDirs.emplace_back(dirs.substr(start, end - start));
            start = end + 1;
        }
        return dataHome.empty() ? unsupported() : desktopEntry(dataHome, dataDirs);
    }();
    return icons;
}

void applyAlternateWindowIcon() {
    auto& icons = AlternateIcons::shared();
    if (!icons.supported || !icons.supported() || !icons.current) return;
    // With no alternate icon in use the window icon is left as it was.
    if (const auto name = icons.current()) setWindowIcon(IconInfo::currentIcon(name));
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
    // Activation covers the keyboard, where choosing a row sends no click.
    connect(table_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { selectRow(table_->row(item)); });
}

void SettingsIconSelectViewController::showEvent(QShowEvent* event) {
    // Loading waits for the first show because possibleIcons and the navigation stack are set
    // after construction.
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
        // The constructor installed a QVBoxLayout, so the cast holds; index 0 puts the bar above
        // the list.
        static_cast<QBoxLayout*>(layout())->insertLayout(0, bar);
        connect(done_, &QPushButton::clicked, this, &SettingsIconSelectViewController::done);
    }
    setWindowTitle(QString::fromStdString(L10n::supportedIcons()));
    QPalette colours = palette();
    colours.setColor(QPalette::Window,
                     uikit::toQColor(framework::ThemeManager::shared().current()->defaultBackgroundColor()));
    setPalette(colours);
    // Without this a child widget would not paint the palette's window colour.
    setAutoFillBackground(true);
    reloadData();
}

bool SettingsIconSelectViewController::isChecked(const IconInfo& icon) const {
    const std::optional<std::string> current = currentIconInfo ? currentIconInfo->iconName : std::nullopt;
    // The default icon has no name, so it is the checked one when nothing else is in use: nullopt
    // equals nullopt.
    return icon.iconName == current;
}

void SettingsIconSelectViewController::reloadData() {
    table_->clear();
    const qreal scale = devicePixelRatioF();
    for (const auto& icon : possibleIcons) {
        // Passing the list as parent adds the item and gives the list ownership; clear() above
        // deletes the old ones.
        auto* item = new QListWidgetItem(QIcon(appIconPicture(icon, kImageSize, kImageCornerRadius, scale)), QString::fromStdString(icon.title), table_);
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
    // Rows and possibleIcons share their order, as reloadData adds one item per icon, so the row
    // serves as index once it is in range.
    if (row < 0 || row >= static_cast<int>(possibleIcons.size()) || !icons.supported()) return;
    const IconInfo chosen = possibleIcons[static_cast<std::size_t>(row)];
    // The asking is stored even when the page went meanwhile; only the
    // check mark needs the page.
    auto show = whileWidgetLives(this, [chosen](SettingsIconSelectViewController& page) {
        page.currentIconInfo = chosen;
        page.reloadData();
    });
    icons.set(chosen.iconName, [show](std::optional<std::string> error) {
        // The completion may run inside set() itself. Posting lets the click's handler finish
        // first, since reloadData deletes the very item that was clicked.
        platform::MainQueue::async([show, error]() mutable {
            auto& store = SettingsLinks::current().defaults();
            auto asked = store.appIcon.wrappedValue();
            // didAsk is set on failure too, but the check mark then stays where it was.
            asked.didAsk = true;
            store.appIcon.setWrappedValue(asked);
            if (error) {
                qvlogging::LoggerProvider::shared()->error("there is an error : " + *error);
                return;
            }
            show();
        });
    });
}

void SettingsIconSelectViewController::done() {
    // Copied first, because the page may be gone by the time the posted block runs.
    auto after = completion;
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
    else close();
    platform::MainQueue::async([after] {
        if (after) after();
    });
}

}  // namespace app
