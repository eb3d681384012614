#pragma once
// The picture grid of the attachment panel: the newest pictures of the
// picture folder, two rows high, scrolling sideways. The folder is read and
// the thumbnails made on the global queue; the grid fills in on the main
// thread as they come. A click fetches the picture's data (off the main
// thread, under a loading cover), names it and hands it to the delegate.
//
// The model (PhotoGridModel) lists the pictures with their thumbnails;
// PhotoCell draws one: the thumbnail, filling the square, or a ring while
// it loads. Main thread.

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"

namespace app {

class PhotoPickerView;

namespace PhotoCell {
// The tapped cell has no picture, or the picture gave no data.
enum class ImageRequestError { missingAsset, missingData };
std::string errorName(ImageRequestError error);

// Draws one cell.
class Delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The whole square of the grid (the view's icon size).
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
}  // namespace PhotoCell

class PhotoPickerViewDelegate {
public:
    virtual ~PhotoPickerViewDelegate() = default;
    virtual void photoPickerViewDidSelectAttachment(PhotoPickerView& view, const LocalAttachmentDescriptor& attachment) = 0;
    virtual void photoPickerViewDidFailSelecting(PhotoPickerView& view, PhotoCell::ImageRequestError error) = 0;
};

class PhotoGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPathRole = Qt::UserRole + 1;
    using QAbstractListModel::QAbstractListModel;
    void setPictures(std::vector<std::filesystem::path> pictures);
    // Thumbnails (row, image) of the current list (`generation`), or of an
    // older list's, which are dropped.
    void setThumbnails(int generation, std::vector<std::pair<int, QImage>> thumbnails);
    // A new round of thumbnails for the same pictures (the cells changed
    // size): the shown ones stay until their successors come.
    int restartThumbnails();
    // The current list's, or since restartThumbnails() the current round's.
    int generation() const { return generation_; }
    const std::vector<std::filesystem::path>& pictures() const { return pictures_; }
    // How many thumbnails of the current round are made.
    int thumbnailCount() const { return thumbnailCount_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::filesystem::path> pictures_;
    std::vector<QImage> thumbnails_;
    std::vector<bool> made_;  // made in the current round
    int generation_ = 0;
    int thumbnailCount_ = 0;
};

class PhotoPickerView : public QWidget {
    Q_OBJECT
public:
    // Thumbnails are made at the size their cells show (in device pixels);
    // before the grid has laid out its cells, at this side.
    static constexpr int kMinimumThumbnailSide = 150;

    // `folder`: the picture folder (none: the user's).
    explicit PhotoPickerView(std::filesystem::path folder = {}, QWidget* parent = nullptr);
    ~PhotoPickerView() override;

    void setDelegate(PhotoPickerViewDelegate* delegate) { delegate_ = delegate; }
    QListView* collectionView() const { return collectionView_; }
    PhotoGridModel* model() const { return model_; }
    const std::vector<std::filesystem::path>& assets() const { return model_->pictures(); }
    QWidget* loadingView() const { return loadingView_; }
    bool isLoading() const;
    // Reads the folder again (off the main thread).
    void reloadPictures();
    // What a click on the row does.
    void selectItem(int row);

signals:
    // The folder was read and the grid shows its pictures.
    void picturesLoaded();
    // Every thumbnail of the shown pictures is made.
    void thumbnailsLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Thumbnails made off the main thread, waiting to be taken on it: a
    // stack the decoders push onto and the main thread empties at once.
    struct ThumbnailInbox {
        struct Made {
            int row;
            QImage thumbnail;
            Made* next;
        };
        std::atomic<Made*> head = nullptr;
        std::atomic<bool> cancelled = false;  // a newer round or the grid's end: stop making
        ~ThumbnailInbox() {
            for (Made* made = head.exchange(nullptr); made;) delete std::exchange(made, made->next);
        }
    };
    // The side of a cell in device pixels: the size thumbnails are made at.
    int thumbnailSide() const;
    void requestThumbnails();
    void takeThumbnails(int generation, std::vector<std::pair<int, QImage>> thumbnails);
    void showLoadingView(bool shown);

    std::filesystem::path folder_;
    PhotoPickerViewDelegate* delegate_ = nullptr;
    QListView* collectionView_;
    PhotoGridModel* model_;
    QWidget* loadingView_ = nullptr;
    int requestedSide_ = 0;
    std::shared_ptr<ThumbnailInbox> inbox_;
};

}  // namespace app
