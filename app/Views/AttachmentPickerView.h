#pragma once
// The attachment panel the input bar opens above itself: a 70-point column
// of buttons (camera, document, location, contact) beside the picture grid.
// The desktop has no camera, so its button stays hidden; location and
// contact are shown and do nothing. A document is chosen in a file dialog
// (replaceable for tests) and goes as the path of a regular file; what
// cannot be sent is refused with a message and nothing is sent. Every
// attachment goes to the delegate (the input bar). The buttons take the
// theme's attachment button colours, and follow a theme change. Main thread.

#include <QFrame>
#include <QScrollArea>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/Views/PhotoPickerView.h"
#include "platform/Cancellable.h"

namespace app {

class AttachmentPickerView;

class AttachmentPickerViewDelegate {
public:
    virtual ~AttachmentPickerViewDelegate() = default;
    virtual void attachmentPickerViewDidPick(AttachmentPickerView& view, const LocalAttachmentDescriptor& attachment) = 0;
};

class AttachmentPickerView : public QFrame, public PhotoPickerViewDelegate {
    Q_OBJECT
public:
    static constexpr int kButtonColumnWidth = 70;
    // Asks the user for documents; answers the chosen files (none: cancelled).
    using DocumentChooser =
        std::function<void(QWidget* parent, std::function<void(std::vector<std::filesystem::path>)> chosen)>;

    // `pictureFolder`: the grid's folder (none: the user's).
    explicit AttachmentPickerView(std::filesystem::path pictureFolder = {}, QWidget* parent = nullptr);

    void setDelegate(AttachmentPickerViewDelegate* delegate) { delegate_ = delegate; }
    QScrollArea* scrollView() const { return scrollView_; }
    PhotoPickerView* photoPickerView() const { return photoPicker_; }
    QToolButton* cameraButton() const { return cameraButton_; }
    QToolButton* documentButton() const { return documentButton_; }
    QToolButton* locationButton() const { return locationButton_; }
    QToolButton* contactButton() const { return contactButton_; }

    // The chooser every panel uses (none: the standard file dialog).
    static void setDocumentChooser(DocumentChooser chooser);
    // The picture folder of panels made without one (none: the user's).
    static void setDefaultPictureFolder(std::filesystem::path folder);

    void documentButtonAction();
    // Documents chosen: the first is sent; none, nothing.
    void documentPickerDidPickDocuments(const std::vector<std::filesystem::path>& documents);

    // PhotoPickerViewDelegate
    void photoPickerViewDidSelectAttachment(PhotoPickerView& view, const LocalAttachmentDescriptor& attachment) override;
    void photoPickerViewDidFailSelecting(PhotoPickerView& view, PhotoCell::ImageRequestError error) override;

private:
    // A refused or lost pick, in a box on `host` (the panel's window).
    static void showRefusal(QWidget* host, const std::string& text);
    void applyTheme();

    AttachmentPickerViewDelegate* delegate_ = nullptr;
    QScrollArea* scrollView_;
    QToolButton* cameraButton_;
    QToolButton* documentButton_;
    QToolButton* locationButton_;
    QToolButton* contactButton_;
    PhotoPickerView* photoPicker_;
    std::vector<platform::Cancellable> themeObservationTokens;
};

}  // namespace app
