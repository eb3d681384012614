/*
 * Builds the attachment panel and turns each pick into a descriptor for the delegate. The document
 * button runs the chooser shared by all panels or, when none is set, a file dialog kept by the
 * window; the answer comes back later through a callback that may outlive the panel. A picked
 * document becomes either a descriptor or a refusal box, while pictures arrive from the grid as
 * finished descriptors. The chooser and the default picture folder are process-wide state, read at
 * the click and at construction respectively.
 */
#include "app/Views/AttachmentPickerView.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/OutgoingAttachment.h"
#include "app/Views/PlainFileIconProvider.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "uikit/ImageView.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// A function-local static is constructed at the first call, so a chooser can be set at any point
// of start-up. An empty function means the built-in dialog.
AttachmentPickerView::DocumentChooser& documentChooser() {
    static AttachmentPickerView::DocumentChooser chooser;
    return chooser;
}

// Read once by each constructor that got no folder: a later change does not move panels that
// already exist.
std::filesystem::path& defaultPictureFolder() {
    static std::filesystem::path folder;
    return folder;
}

// The window's one document dialog, made at its first use. It stays for the
// window's life, hidden between uses: a file dialog that goes writes its
// settings file and syncs it to disk on the main thread, which held the
// window while a large download filled the disk's queue.
QFileDialog* documentDialog(QWidget* window) {
    // Only direct children are searched, so a dialog belonging to some nested window is not taken
    // for this window's own. The object name set below is what makes this lookup succeed the next
    // time.
    if (window)
        if (auto* kept = window->findChild<QFileDialog*>(QStringLiteral("documentPicker"), Qt::FindDirectChildrenOnly))
            return kept;
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("documentPicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Without a window nothing would own it.
    if (!window) dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog's file model works on the main thread: it reads no file to
    // name its type, and watches no folder.
    dialog->setIconProvider(&PlainFileIconProvider::shared());
    // The new flags are added to those the model already has, so its other options stay as they
    // were.
    for (auto* model : dialog->findChildren<QFileSystemModel*>())
        model->setOptions(model->options() | QFileSystemModel::DontWatchForChanges | QFileSystemModel::DontUseCustomDirectoryIcons);
    return dialog;
}

// Returns at once; the pick arrives later through `chosen`. A cancelled dialog emits no
// filesSelected, so `chosen` is then not called at all.
void chooseWithFileDialog(QWidget* parent, std::function<void(std::vector<std::filesystem::path>)> chosen) {
    auto* dialog = documentDialog(parent ? parent->window() : nullptr);
    // Each opening hands its pick to its own caller only: the receiver of an
    // opening the user cancelled goes now.
    const auto pickName = QStringLiteral("documentPick");
    // Deleting the receiver also drops its connection. Without this, a dialog cancelled twice and
    // then accepted would call three callers with the one pick. Deleting null, when there is no
    // earlier receiver, does nothing.
    delete dialog->findChild<QObject*>(pickName, Qt::FindDirectChildrenOnly);
    auto* pick = new QObject(dialog);
    pick->setObjectName(pickName);
    QObject::connect(dialog, &QFileDialog::filesSelected, pick, [chosen, pick](const QStringList& files) {
        // Deferred, because the running lambda belongs to the connection that goes with `pick`.
        // The receiver serves one pick and is gone once control is back in the event loop.
        pick->deleteLater();
        std::vector<std::filesystem::path> paths;
        for (const QString& file : files) paths.emplace_back(file.toStdString());
        chosen(paths);
    });
    // Nothing of the last pick is offered again with what the user types.
    for (auto* view : dialog->findChildren<QAbstractItemView*>()) view->clearSelection();
    dialog->selectFile(QString());
    // open() shows the dialog modal to its window and does not block, so the panel can be
    // destroyed while the dialog is up.
    dialog->open();
}

QToolButton* makeColumnButton(QWidget* parent, const char* name, const framework::ImageAsset& image, const std::string& tip) {
    auto* button = new QToolButton(parent);
    // The untinted image stays with the button, so that applyTheme() tints the original each time
    // and not the result of an earlier tint.
    button->setProperty("assetImage", QVariant::fromValue(image.image()));
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    // Centred in the 70-point column, a 44-point button leaves (70 - 44) / 2 = 13 points on each
    // side.
    button->setFixedSize(44, 44);
    button->setIconSize(QSize(32, 32));
    button->setIcon(QIcon(QPixmap::fromImage(image.image())));
    if (!tip.empty()) button->setToolTip(QString::fromStdString(tip));
    return button;
}

}  // namespace

void AttachmentPickerView::setDocumentChooser(DocumentChooser chooser) { documentChooser() = std::move(chooser); }
void AttachmentPickerView::setDefaultPictureFolder(std::filesystem::path folder) { defaultPictureFolder() = std::move(folder); }

// Builds the button column and the picture grid side by side; the grid takes all width beyond the
// fixed column. Every widget made here has a Qt parent, so the raw member pointers need no
// deletion.
AttachmentPickerView::AttachmentPickerView(std::filesystem::path pictureFolder, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("AttachmentPickerView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    scrollView_ = new QScrollArea(this);
    scrollView_->setObjectName(QStringLiteral("scrollView"));
    scrollView_->setFixedWidth(kButtonColumnWidth);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    auto* column = new QWidget(scrollView_);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    cameraButton_ = makeColumnButton(column, "cameraButton", framework::Asset::vlPhoto44h, {});
    documentButton_ = makeColumnButton(column, "documentButton", framework::Asset::vlDocument44h,
                                       framework::L10n::attachmentPickerDocument());
    locationButton_ = makeColumnButton(column, "locationButton", framework::Asset::vlLocation44h,
                                       framework::L10n::attachmentPickerLocation());
    contactButton_ = makeColumnButton(column, "contactButton", framework::Asset::vlContact44h,
                                      framework::L10n::attachmentPickerContact());
    for (auto* button : {cameraButton_, documentButton_, locationButton_, contactButton_})
        stack->addWidget(button, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    // No camera on the desktop.
    cameraButton_->hide();
    scrollView_->setWidget(column);
    row->addWidget(scrollView_);
    // If the default is empty too, the empty path goes on to the grid.
    if (pictureFolder.empty()) pictureFolder = defaultPictureFolder();
    photoPicker_ = new PhotoPickerView(std::move(pictureFolder), this);
    // The panel stands between the grid and its own delegate: the grid's results reach the
    // photoPickerView… methods below, which forward or log them.
    photoPicker_->setDelegate(this);
    row->addWidget(photoPicker_, 1);

    // Subscribed after all four buttons exist, because applyTheme() touches each of them. The
    // delivered theme serves only as a null check; applyTheme() reads the current one itself.
    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](AttachmentPickerView& picker, const framework::ThemeRef& theme) {
            if (theme) picker.applyTheme();
        })));

    connect(documentButton_, &QToolButton::clicked, this, [this] { documentButtonAction(); });
    // Sharing a location or a contact is not offered yet.
    connect(locationButton_, &QToolButton::clicked, this, [] {});
    connect(contactButton_, &QToolButton::clicked, this, [] {});
}

void AttachmentPickerView::applyTheme() {
    const auto theme = framework::ThemeManager::shared().current();
    // Without a theme the buttons keep the plain icons that makeColumnButton() gave them.
    if (!theme) return;
    const QColor background = uikit::toQColor(theme->attachmentButtonBackgroundColor());
    const QColor tint = uikit::toQColor(theme->attachmentButtonTintColor());
    // The hidden camera button is restyled as well, so its look matches the others if it is ever
    // shown.
    for (auto* button : {cameraButton_, documentButton_, locationButton_, contactButton_}) {
        button->setStyleSheet(QStringLiteral("QToolButton { background-color: rgba(%1, %2, %3, %4); border: 0; }")
                                  .arg(background.red())
                                  .arg(background.green())
                                  .arg(background.blue())
                                  .arg(background.alpha()));
        button->setIcon(QIcon(QPixmap::fromImage(uikit::tinted(button->property("assetImage").value<QImage>(), tint))));
    }
}

void AttachmentPickerView::documentButtonAction() {
    // The panel may close while the dialog is open (the conversation left
    // encryption): the pick then goes nowhere, and the window that held the
    // panel tells the user so.
    auto chosen = [picker = QPointer<AttachmentPickerView>(this),
                   host = QPointer<QWidget>(window())](std::vector<std::filesystem::path> documents) {
        // The QPointer turns null when the panel is destroyed, so this test decides between the
        // normal path and the report of a lost pick.
        if (picker) {
            picker->documentPickerDidPickDocuments(documents);
            return;
        }
        // An empty answer means the user cancelled: nothing was lost, so there is nothing to
        // report.
        if (documents.empty()) return;
        qvlogging::LoggerProvider::shared()->error("A picked document was not sent: its attachment panel had closed");
        // showRefusal() is static, so it works without the panel. If the window has gone as well,
        // the log entry is the only trace.
        if (host) showRefusal(host, framework::L10n::attachmentPanelClosed());
    };
    // Either branch may answer long after this method has returned, which is why the callback
    // holds guarded pointers and not `this`.
    if (documentChooser()) documentChooser()(this, std::move(chosen));
    else chooseWithFileDialog(this, std::move(chosen));
}

void AttachmentPickerView::documentPickerDidPickDocuments(const std::vector<std::filesystem::path>& documents) {
    // front() below needs at least one element.
    if (documents.empty()) return;
    auto attachment = documentAttachment(documents.front());
    // The result holds either a refusal or a descriptor. The early return matters: std::get below
    // would throw if a refusal reached it.
    if (const auto* refusal = std::get_if<AttachmentRefusal>(&attachment)) {
        qvlogging::LoggerProvider::shared()->error("error getting data from url: " + refusal->userText());
        showRefusal(window(), refusal->userText());
        return;
    }
    // With no delegate set, the pick is dropped silently.
    if (delegate_) delegate_->attachmentPickerViewDidPick(*this, std::get<LocalAttachmentDescriptor>(attachment));
}

void AttachmentPickerView::showRefusal(QWidget* host, const std::string& text) {
    // The box is a child of `host` and deletes itself on closing, so it is freed whichever goes
    // first. open() does not wait for the user's answer.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(text), QMessageBox::Ok, host);
    box->setObjectName(QStringLiteral("attachmentRefusal"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void AttachmentPickerView::photoPickerViewDidSelectAttachment(PhotoPickerView&, const LocalAttachmentDescriptor& attachment) {
    if (delegate_) delegate_->attachmentPickerViewDidPick(*this, attachment);
}

// A picture that fails to load is only logged: no box appears and the delegate hears nothing.
void AttachmentPickerView::photoPickerViewDidFailSelecting(PhotoPickerView&, PhotoCell::ImageRequestError error) {
    qvlogging::LoggerProvider::shared()->error("ERROR: " + PhotoCell::errorName(error));
}

}  // namespace app
