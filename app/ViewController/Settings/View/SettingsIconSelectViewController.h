#pragma once
// The application icon page: one row per offered icon (its picture and
// title), a checkmark on the icon in use; choosing a row asks the desktop to
// switch the icon and moves the checkmark once it has. The answer records
// that the user was asked ("appIcon"), whatever it was. Without alternate
// icon support a choice does nothing. Shown as the root of its own window
// it has a Done button; pushed onto a stack the back button serves.
// A plain list, not a page of the table kit. Main thread.

#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/Icons/IconInfo.h"

class QListWidget;
class QPushButton;

namespace app {

// What the desktop offers for alternate application icons.
struct AlternateIcons {
    std::function<bool()> supported;
    // The alternate icon shown now (none: the primary icon).
    std::function<std::optional<std::string>()> current;
    // Switches to the icon (none: the primary icon); the completion runs
    // once, on any thread, with an error text or none.
    std::function<void(std::optional<std::string> iconName,
                       std::function<void(std::optional<std::string> error)> completion)>
        set;

    // No alternate icons, the primary icon shown.
    static AlternateIcons unsupported();
    // This desktop's form, where the program is installed with a desktop
    // entry (`desktopFile` under "applications" of a folder of `dataDirs`):
    // an alternate icon is the running program's window icon and the Icon
    // line of the user's copy of that entry in `dataHome`, whose picture is
    // written to "calvoria/icons" there; the primary icon removes the copy.
    // Without an installed entry there is nothing to switch: unsupported.
    static AlternateIcons desktopEntry(std::filesystem::path dataHome, std::vector<std::filesystem::path> dataDirs,
                                       std::string desktopFile = "calvoria.desktop");
    // desktopEntry for the XDG folders of the environment.
    static AlternateIcons& shared();
};

// Shows the alternate icon in use, if any, as the window icon (at start-up).
void applyAlternateWindowIcon();

// The icon's picture, `size` points square with rounded corners, drawn for
// `scale` device pixels per point; null when it cannot be drawn.
QPixmap appIconPicture(const framework::IconInfo& icon, int size, double cornerRadius, qreal scale);

class SettingsIconSelectViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;
    static constexpr int kImageSize = 45;
    static constexpr double kImageCornerRadius = 9;

    explicit SettingsIconSelectViewController(QWidget* parent = nullptr);

    // Runs after the Done button has closed the page.
    std::function<void()> completion = [] {};
    std::vector<framework::IconInfo> possibleIcons;
    std::optional<framework::IconInfo> currentIconInfo;

    QListWidget* table() const { return table_; }
    // Null when the page sits on a stack of two or more screens.
    QPushButton* doneButton() const { return done_; }

    void loadViewIfNeeded();
    void reloadData();
    void selectRow(int row);
    void done();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isChecked(const framework::IconInfo& icon) const;

    QListWidget* table_;
    QPushButton* done_ = nullptr;
    bool loaded_ = false;
};

}  // namespace app
