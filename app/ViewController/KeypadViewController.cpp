#include "app/ViewController/KeypadViewController.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

#include "QVLogging/LoggerProvider.h"
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/ThemeObservationStore.h"
#include "platform/MainQueue.h"
#include "platform/RepeatingTimer.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

constexpr const char* kFile = "ViewController/KeypadViewController";

void keypadLog(const char* function, const char* text) {
    qvlogging::LoggerProvider::shared()->info(text, qvlogging::LogSource(function, kFile, 0));
}

// HexArgb keeps the alpha channel in the style sheet: opaque red becomes #ffff0000.
QString keypadCss(const QColor& color) { return color.name(QColor::HexArgb); }

// The colour is baked into the pixels, so applyTheme has to make new icons for a new theme.
QIcon tinted(const framework::ImageAsset& asset, const QColor& color) {
    return QIcon(QPixmap::fromImage(framework::maskWithColor(asset.image(), color)));
}

}  // namespace

// Derives the sizes from the button width. A width of 320 gives buttons of 100 by 47.6 and a key
// area of 320 by 215.5. Widths above 390 count as 390, which gives buttons about 123.3 wide, so a
// wide window gets margins and not larger keys.
KeypadMetrics KeypadMetrics::forWidth(double width) {
    KeypadMetrics m{};
    // The 20 are four gaps of buttonSpace: one at either side of the grid and two between its
    // three columns.
    m.buttonWidth = (std::min(390.0, width) - 20) / 3;
    m.buttonHeight = m.buttonWidth / 2.1;
    m.buttonSpace = 5;
    // The minimum of 100 takes effect when a button is lower than 50, which is the case for widths
    // below 335.
    m.topLabelHeight = std::max(2 * m.buttonHeight, 100.0);
    m.minUISize = 44;
    m.bviewWidth = 3 * m.buttonWidth + 20;
    m.bviewHeight = 4 * m.buttonHeight + 25;
    m.bottomButtonSpace = 25;
    m.buttomSpace = m.buttonHeight;
    m.padding = 8;
    return m;
}

// Holds the tags whose text differs from their number. Tags 1 to 9 are missing on purpose, since
// click falls back to the number itself. Tag 13 has no key in the grid, but click(13) enters a
// plus.
const std::map<int, std::string>& KeypadViewController::tagDictionary() {
    static const std::map<int, std::string> table{{10, "*"}, {11, "0"}, {12, "#"}, {13, "+"}};
    return table;
}

KeypadViewController::KeypadViewController(KeyPadViewModel& viewModel, QWidget* parent)
    : QVRViewController(parent), viewModel_(viewModel) {
    setObjectName(QStringLiteral("KeypadViewController"));
}

KeypadViewController::~KeypadViewController() { deleteTimer_.cancel(); }

QPushButton* KeypadViewController::key(int tag) const {
    auto it = keys_.find(tag);
    return it == keys_.end() ? nullptr : it->second;
}

QPushButton* KeypadViewController::makeKeyButton(const QString& title, QWidget* superview, const char* name) {
    auto* button = new QPushButton(title, superview);
    button->setObjectName(QString::fromLatin1(name));
    // Without focus of their own the keys leave the keyboard focus where it is, so typing in the
    // field can go on after a click.
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    button->setFont(font);
    return button;
}

void KeypadViewController::viewDidLoad() {
    // A view loaded before anything gave it a size waits for its first
    // layout; otherwise the keys would take the size of a widget that was
    // never placed.
    if (testAttribute(Qt::WA_Resized) && width() > 0) fixMetrics(width());

    textView_ = new QLineEdit(this);
    textView_->setObjectName(QStringLiteral("label"));
    textView_->setValidator(new NumberTextValidator(textView_));
    textView_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont large = textView_->font();
    large.setPointSizeF(large.pointSizeF() * 2.4);
    textView_->setFont(large);
    textView_->setFrame(false);

    pasteButton_ = makeKeyButton({}, this, "paste");
    connect(pasteButton_, &QPushButton::clicked, this, [this] { pasteButtonPressed(); });

    buttons_ = new QWidget(this);
    buttons_->setObjectName(QStringLiteral("buttons"));

    callButton_ = makeKeyButton({}, this, "call");
    connect(callButton_, &QPushButton::pressed, this, [this] {
        // Gives the press its own number, which the delayed check compares. Say press 1 is
        // released after 200 ms and press 2 begins at 300 ms: the check of press 1 runs at 500 ms,
        // finds callPress_ at 2 and stops. By isDown alone it would take the 200 ms of press 2 for
        // a long press.
        const unsigned press = ++callPress_;
        // Reset on press and not on release, because clicked comes after the long press and still
        // has to read the flag.
        longPressFired_ = false;
        platform::MainQueue::asyncAfter(kLongPress, whileWidgetLives(this, [press](KeypadViewController& pad) {
                                            if (press != pad.callPress_ || !pad.callButton_->isDown()) return;
                                            pad.longPressGestureForCallButtonFired();
                                        }));
    });
    connect(callButton_, &QPushButton::clicked, this, [this] {
        // The release of a long press dials nothing more.
        if (!longPressFired_) callButtonClicked();
    });

    // The order fixes the tags: a title's tag is its index plus one, so "*", "0" and "#" get 10,
    // 11 and 12. These have to match tagDictionary, because the title is what a key shows and the
    // dictionary decides what it enters.
    static const char* const titles[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    for (int i = 0; i < 12; ++i) {
        const int tag = i + 1;
        const std::string name = "key" + std::to_string(tag);
        auto* key = makeKeyButton(QString::fromLatin1(titles[i]), buttons_, name.c_str());
        key->setProperty("tag", tag);
        connect(key, &QPushButton::clicked, this, [this, tag] { click(tag); });
        keys_[tag] = key;
    }

    backButton_ = makeKeyButton({}, this, "del");
    connect(backButton_, &QPushButton::pressed, this, [this] { deleteClickedDown(); });
    connect(backButton_, &QPushButton::clicked, this, [this] { deleteClicked(); });
    backButton_->installEventFilter(this);

    // textEdited reports edits by the user and not setText, so text written by the model
    // subscription below does not come back through here.
    connect(textView_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.toStdString() != viewModel_.keyPadContent()) viewModel_.setKeyPadContent(text.toStdString());
    });
    connect(textView_, &QLineEdit::returnPressed, this, [this] { viewModel_.dial(this); });

    // Paste, copy and cut of the whole number from the keyboard; the field's
    // own editing commands are replaced by these.
    struct Command {
        QKeySequence::StandardKey key;
        void (KeypadViewController::*action)();
    };
    for (const Command& command : {Command{QKeySequence::Paste, &KeypadViewController::paste},
                                   Command{QKeySequence::Copy, &KeypadViewController::copy},
                                   Command{QKeySequence::Cut, &KeypadViewController::cut}}) {
        auto* action = new QAction(this);
        action->setShortcut(command.key);
        // The shortcuts work while the focus is on this screen or one of its children, and leave
        // the rest of the window alone. When the field has the focus, eventFilter handles the same
        // keys first.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, method = command.action] { (this->*method)(); });
        addAction(action);
    }
    textView_->installEventFilter(this);

    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](KeypadViewController& keypad, const framework::ThemeRef& theme) {
            if (theme) keypad.applyTheme();
        })));

    stringObservationToken_ = viewModel_.keyPadContentPublisher().subscribe(
        whileWidgetLives(this, [](KeypadViewController& keypad, const std::string& text) {
            const QString value = QString::fromStdString(text);
            // The comparison protects the cursor. setText moves it to the end, so without the
            // check a digit typed in the middle of the number would make the cursor jump when the
            // model reports the text back.
            if (keypad.textView_->text() != value) keypad.textView_->setText(value);
            keypad.updateBackButton(text);
        }));
    // Loaded by its first show, the screen's parts came after Qt showed its
    // children; they have no layout that would show them later.
    for (QWidget* part : {static_cast<QWidget*>(textView_), static_cast<QWidget*>(pasteButton_), buttons_,
                          static_cast<QWidget*>(callButton_)})
        part->show();
    // Returns at once if no width was known above; the first resizeEvent with a positive width
    // then does the layout.
    layoutScreen();
}

// Both callers run this at most once between them, so the sizes survive later resizes. A screen
// fixed at 320 and widened to 800 keeps its keys 100 wide and is merely centred again.
void KeypadViewController::fixMetrics(double width) {
    metrics_ = KeypadMetrics::forWidth(width);
    metricsFixed_ = true;
}

void KeypadViewController::viewWillAppear() { pasteButton_->setEnabled(true); }

// Reads the theme from the manager and not from the notification. With no current theme the screen
// keeps its look.
void KeypadViewController::applyTheme() {
    auto theme = framework::ThemeManager::shared().current();
    if (!theme) return;
    const auto& t = *theme;
    const QColor foreground = uikit::toQColor(t.keyPadButtonTextColor());
    const QColor alternative = uikit::toQColor(t.keyPadButtonAlternativeColor());
    const QColor keyColor = uikit::toQColor(t.keyPadButtonColor());
    const int radius = static_cast<int>(t.preferedCornerRadius());
    auto style = [&](QPushButton* button, const QColor& back, const QColor& pressed, const QColor& text) {
        // arg fills the lowest marker still open, so the chain order matters: back and text go to
        // %1 and %2, then the radius to %3 and the pressed colour to %4.
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 0; border-radius: "
                                             "%3px; } QPushButton:pressed { background-color: %4; }")
                                  .arg(keypadCss(back), keypadCss(text))
                                  .arg(radius)
                                  .arg(keypadCss(pressed)));
    };
    style(pasteButton_, alternative, alternative, foreground);
    pasteButton_->setIcon(tinted(framework::Asset::vlPaste30h, foreground));
    textView_->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 0; }")
                                 .arg(keypadCss(uikit::toQColor(t.keyPadLabelBackgroundColor())),
                                      keypadCss(uikit::toQColor(t.keyPadLabelTextColor()))));
    const QColor callBack = uikit::toQColor(t.callButtonBackgroundColor());
    const QColor callIcon = uikit::toQColor(t.callButtonIconColor());
    style(callButton_, callBack, uikit::toQColor(t.callButtonBackgroundColor().darker()), callIcon);
    callButton_->setIcon(tinted(framework::Asset::vlAcceptCall44h, callIcon));
    // Star and hash are recognised by their title. Passing one colour for both states means these
    // keys look the same while pressed; the call key above passes a darker one.
    for (auto& [tag, key] : keys_) {
        const bool symbol = key->text() == QStringLiteral("*") || key->text() == QStringLiteral("#");
        style(key, symbol ? alternative : keyColor, symbol ? alternative : keyColor, foreground);
    }
    style(backButton_, alternative, alternative, foreground);
    backButton_->setIcon(tinted(framework::Asset::vlBackspace44h, foreground));
    framework::applyDefaultTheme(this, t);
    // The palette is read after applyDefaultTheme, so whatever that call set stays and the Window
    // role alone is replaced. A child widget paints that role as its background only with
    // autoFillBackground on.
    QPalette colors = palette();
    colors.setColor(QPalette::Window, uikit::toQColor(t.keyPadBackgroundColor()));
    setPalette(colors);
    setAutoFillBackground(true);
}

void KeypadViewController::resizeEvent(QResizeEvent* event) {
    QVRViewController::resizeEvent(event);
    // A resize can arrive before viewDidLoad has made the widgets.
    if (!buttons_) return;
    if (!metricsFixed_ && event->size().width() > 0) fixMetrics(event->size().width());
    layoutScreen();
}

// Places everything from the bottom edge upwards, centred on the width. For 320 by 600 the bottom
// row starts at 504.8 and the key area at 264.3. That leaves 169.3 of free space for the field,
// which starts at 64.7 and ends 104.6 above the first keys.
void KeypadViewController::layoutScreen() {
    if (!metricsFixed_) return;
    const auto& m = metrics_;
    const double W = width(), H = height();
    const double bottomTop = H - m.buttomSpace - m.buttonHeight;
    const double centreX = W / 2;
    auto place = [](QWidget* widget, double x, double y, double w, double h) {
        // Rounding to whole pixels happens here and not earlier, so the fractions do not add up
        // from column to column.
        widget->setGeometry(QRectF(x, y, w, h).toRect());
    };
    place(callButton_, centreX - m.buttonWidth / 2, bottomTop, m.buttonWidth, m.buttonHeight);
    // This x is the left edge of the third key column, so the delete key stands right below "#".
    place(backButton_, centreX + m.buttonWidth / 2 + m.buttonSpace, bottomTop, m.buttonWidth, m.buttonHeight);
    const double containerX = centreX - m.bviewWidth / 2;
    const double containerY = bottomTop - m.bottomButtonSpace - m.bviewHeight;
    place(buttons_, containerX, containerY, m.bviewWidth, m.bviewHeight);
    // Four gaps are taken off for four rows, so the last row ends at the lower edge of the
    // container. At width 320 a key is (215.5 - 20) / 4 = 48.9 high, slightly more than
    // buttonHeight.
    const double keyHeight = (m.bviewHeight - 4 * m.buttonSpace) / 4;
    for (int i = 0; i < 12; ++i) {
        const int row = i / 3, column = i % 3;
        place(keys_[i + 1], m.buttonSpace + column * (m.buttonWidth + m.buttonSpace),
              m.buttonSpace + row * (keyHeight + m.buttonSpace), m.buttonWidth, keyHeight);
    }
    const double firstKeyCentre = containerX + m.buttonSpace + m.buttonWidth / 2;
    place(pasteButton_, firstKeyCentre - m.buttonWidth / 2, bottomTop, m.buttonWidth, m.buttonHeight);
    // The field sits in the free space above the keys, 0.618 of the space
    // below it above it.
    const double free = std::max(0.0, containerY + m.buttonSpace - m.topLabelHeight);
    // Dividing by the golden ratio puts about 61.8 % of the free space below the field and 38.2 %
    // above it. In a window too low for everything, free is 0 and the field starts at the top
    // edge.
    const double below = free / 1.6180469715698392;
    place(textView_, 0, free - below, W, m.topLabelHeight);
}

// Shows or hides the delete key in queued work, and the QPointer covers a screen destroyed before
// that runs. viewDidLoad leaves this key out of the parts it shows, because its visibility depends
// on the number.
void KeypadViewController::updateBackButton(const std::string& text) {
    QPointer<QPushButton> back(backButton_);
    const bool empty = text.empty();
    platform::MainQueue::async([back, empty] {
        if (back) back->setVisible(!empty);
    });
}

// Appends at the end of the number, wherever the field's cursor stands. Tag 7 has no entry and
// gives "7"; tag 11 gives "0".
void KeypadViewController::click(int tag) {
    auto it = tagDictionary().find(tag);
    const std::string key = it != tagDictionary().end() ? it->second : std::to_string(tag);
    if (!key.empty()) viewModel_.setKeyPadContent(viewModel_.keyPadContent() + key);
}

void KeypadViewController::callButtonClicked() { viewModel_.dial(this); }

void KeypadViewController::longPressGestureForCallButtonFired() {
    // One long press asks for one call: it acts when recognised only.
    longPressFired_ = true;
    // The flag is set before this call, so a release that arrives while the choice is open already
    // counts as part of the long press.
    viewModel_.dialWithChoice(this);
}

void KeypadViewController::pasteText(const std::string& text) {
    if (auto number = KeyPadViewModel::pastedNumber(text)) viewModel_.setKeyPadContent(*number);
}

void KeypadViewController::pasteButtonPressed() {
    if (auto* clipboard = QGuiApplication::clipboard()) pasteText(clipboard->text().toStdString());
}

void KeypadViewController::paste() {
    pasteButtonPressed();
    keypadLog("paste(_:)", "paste view key command");
}

void KeypadViewController::copy() {
    keypadLog("copy(_:)", "copy view key command");
    viewModel_.copyToPasteboard();
}

void KeypadViewController::cut() {
    keypadLog("cut(_:)", "cut view key command");
    viewModel_.cutToPasteboard();
}

void KeypadViewController::deleteClickedDown() {
    // Ends an earlier repeat before starting a new one, so that two never delete side by side.
    deleteTimer_.cancel();
    deleteTimer_ = platform::repeatOnMain(kDeleteRepeat, whileWidgetLives(this, [](KeypadViewController& pad) {
                                              // A false result ends the repeat from within its own
                                              // callback, even if the key is still held.
                                              if (!pad.viewModel_.deleteLastCharacter()) pad.deleteTimer_.cancel();
                                          }));
    keypadLog("deleteClickedDown(_:)", "Delete Down");
}

void KeypadViewController::deleteClicked() {
    keypadLog("deleteClicked(_:)", "DeleteClicked");
    // The repeat stops before the final deletion, so no further tick can follow it. A key held for
    // 1.2 s deletes at 0.5 s, at 1.0 s and once more here.
    deleteTimer_.cancel();
    viewModel_.deleteLastCharacter();
}

void KeypadViewController::deleteClickedOutside() {
    keypadLog("deleteClickedOutside(_:)", "Delete Endeed Outside");
    deleteTimer_.cancel();
}

bool KeypadViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == backButton_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && backButton_->isDown() &&
            !backButton_->rect().contains(mouse->position().toPoint()))
            deleteClickedOutside();
    }
    if (watched == textView_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        // The field's own paste, copy and cut give way to the screen's, which
        // work on the whole number and clean what is pasted.
        auto* keys = static_cast<QKeyEvent*>(event);
        void (KeypadViewController::*command)() = nullptr;
        if (keys->matches(QKeySequence::Paste)) command = &KeypadViewController::paste;
        else if (keys->matches(QKeySequence::Copy)) command = &KeypadViewController::copy;
        else if (keys->matches(QKeySequence::Cut)) command = &KeypadViewController::cut;
        // Qt first sends ShortcutOverride. Accepting it claims the key for the field, so the
        // matching QAction does not fire and the key returns as a KeyPress, where the command
        // runs. Running it for both events would paste or cut twice.
        if (command) {
            keys->accept();
            if (event->type() == QEvent::KeyPress) (this->*command)();
            // Returning true keeps the event from the field, which would otherwise carry out its
            // own command as well.
            return true;
        }
    }
    return QVRViewController::eventFilter(watched, event);
}

}  // namespace app
