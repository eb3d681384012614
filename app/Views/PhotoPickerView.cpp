#include "app/Views/PhotoPickerView.h"

#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Models/OutgoingAttachment.h"
#include "app/Models/PictureFolder.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/Spinner.h"

namespace app {

namespace {

// A thumbnail whose shorter side is `side`, read at that size (the reader
// decodes no more than it needs where the format allows).
QImage pictureThumbnail(const std::filesystem::path& file, int side) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        const double scale = std::min(1.0, double(side) / std::min(size.width(), size.height()));
        reader.setScaledSize(QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale))));
    }
    return reader.read();
}

}  // namespace

std::string PhotoCell::errorName(ImageRequestError error) {
    return error == ImageRequestError::missingAsset ? "missingAsset" : "missingData";
}

void PhotoCell::Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    if (!image.isNull()) {
        // Aspect fill: the middle of the picture, cut to the square.
        const QSize filled = image.size().scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
        const QRect source((filled.width() - cell.width()) / 2 * image.width() / std::max(1, filled.width()),
                           (filled.height() - cell.height()) / 2 * image.height() / std::max(1, filled.height()),
                           cell.width() * image.width() / std::max(1, filled.width()),
                           cell.height() * image.height() / std::max(1, filled.height()));
        painter->drawImage(cell, image, source);
    } else {
        // The ring a picture shows while its thumbnail loads.
        painter->setPen(QPen(option.palette.mid().color(), 2));
        painter->drawEllipse(cell.center(), 15, 15);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.highlight().color(), 2));
        painter->drawRect(cell.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

QSize PhotoCell::Delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return option.decorationSize;
}

void PhotoGridModel::setPictures(std::vector<std::filesystem::path> pictures) {
    beginResetModel();
    ++generation_;
    pictures_ = std::move(pictures);
    thumbnails_.assign(pictures_.size(), QImage());
    thumbnailCount_ = 0;
    endResetModel();
}

void PhotoGridModel::setThumbnail(int generation, int row, QImage thumbnail) {
    if (generation != generation_ || row < 0 || row >= rowCount()) return;
    thumbnails_[static_cast<std::size_t>(row)] = std::move(thumbnail);
    ++thumbnailCount_;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {Qt::DecorationRole});
}

int PhotoGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(pictures_.size());
}

QVariant PhotoGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (role == Qt::DecorationRole) return thumbnails_[row];
    if (role == kPathRole) return QString::fromStdString(pictures_[row].string());
    if (role == Qt::ToolTipRole) return QString::fromStdString(pictures_[row].filename().string());
    return {};
}

PhotoPickerView::PhotoPickerView(std::filesystem::path folder, QWidget* parent)
    : QWidget(parent), folder_(folder.empty() ? PictureFolder::standardFolder() : std::move(folder)) {
    setObjectName(QStringLiteral("PhotoPickerView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    model_ = new PhotoGridModel(this);
    collectionView_ = new QListView(this);
    collectionView_->setObjectName(QStringLiteral("collectionView"));
    collectionView_->setViewMode(QListView::IconMode);
    collectionView_->setFlow(QListView::TopToBottom);
    collectionView_->setWrapping(true);
    collectionView_->setMovement(QListView::Static);
    collectionView_->setResizeMode(QListView::Adjust);
    collectionView_->setUniformItemSizes(true);
    collectionView_->setSpacing(0);
    collectionView_->setSelectionMode(QAbstractItemView::SingleSelection);
    collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so the rows' height does not change as it comes and goes.
    collectionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    collectionView_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    collectionView_->setFrameShape(QFrame::NoFrame);
    collectionView_->setItemDelegate(new PhotoCell::Delegate(collectionView_));
    collectionView_->setModel(model_);
    layout->addWidget(collectionView_);
    collectionView_->viewport()->installEventFilter(this);
    connect(collectionView_, &QListView::clicked, this, [this](const QModelIndex& index) { selectItem(index.row()); });
    reloadPictures();
}

PhotoPickerView::~PhotoPickerView() { *alive_ = false; }

void PhotoPickerView::reloadPictures() {
    QPointer<PhotoPickerView> self(this);
    platform::GlobalQueue::async([self, folder = folder_] {
        auto pictures = PictureFolder::newestPictures(folder);
        platform::MainQueue::async([self, pictures = std::move(pictures)]() mutable {
            if (!self) return;
            self->model_->setPictures(std::move(pictures));
            Q_EMIT self->picturesLoaded();
            self->requestThumbnails();
        });
    });
}

void PhotoPickerView::requestThumbnails() {
    const int generation = model_->generation();
    const int side = std::max(kMinimumThumbnailSide, collectionView_->height() / 2);
    const auto& pictures = model_->pictures();
    if (pictures.empty()) Q_EMIT thumbnailsLoaded();
    QPointer<PhotoPickerView> self(this);
    for (std::size_t row = 0; row < pictures.size(); ++row) {
        platform::GlobalQueue::async([self, generation, row, side, file = pictures[row]] {
            QImage thumbnail = pictureThumbnail(file, side);
            platform::MainQueue::async([self, generation, row, thumbnail = std::move(thumbnail)]() mutable {
                if (!self) return;
                self->model_->setThumbnail(generation, static_cast<int>(row), std::move(thumbnail));
                if (generation == self->model_->generation() && self->model_->thumbnailCount() == self->model_->rowCount())
                    Q_EMIT self->thumbnailsLoaded();
            });
        });
    }
}

void PhotoPickerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (loadingView_) loadingView_->setGeometry(rect());
}

bool PhotoPickerView::eventFilter(QObject* watched, QEvent* event) {
    // Two rows: every cell is a square of half the grid's height (less the
    // pixel the list keeps free below its last row).
    if (watched == collectionView_->viewport() && event->type() == QEvent::Resize) {
        const int side = std::max(1, (collectionView_->viewport()->height() - 1) / 2);
        if (collectionView_->gridSize() != QSize(side, side)) {
            collectionView_->setGridSize(QSize(side, side));
            collectionView_->setIconSize(QSize(side, side));
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool PhotoPickerView::isLoading() const { return loadingView_ && loadingView_->isVisible(); }

void PhotoPickerView::showLoadingView(bool shown) {
    if (!loadingView_) {
        loadingView_ = new QWidget(this);
        loadingView_->setObjectName(QStringLiteral("loadingView"));
        loadingView_->setAttribute(Qt::WA_StyledBackground);
        loadingView_->setStyleSheet(QStringLiteral("#loadingView { background: rgba(255, 255, 255, 160); }"));
        auto* layout = new QVBoxLayout(loadingView_);
        auto* spinner = new uikit::Spinner(uikit::Spinner::Style::large, loadingView_);
        spinner->setObjectName(QStringLiteral("activityView"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    }
    auto* spinner = loadingView_->findChild<uikit::Spinner*>();
    if (shown) {
        loadingView_->setGeometry(rect());
        loadingView_->show();
        loadingView_->raise();
        if (spinner) spinner->startAnimating();
    } else {
        if (spinner) spinner->stopAnimating();
        loadingView_->hide();
    }
}

void PhotoPickerView::selectItem(int row) {
    collectionView_->clearSelection();
    if (row < 0 || row >= model_->rowCount()) {
        if (delegate_) delegate_->photoPickerViewDidFailSelecting(*this, PhotoCell::ImageRequestError::missingAsset);
        return;
    }
    if (isLoading()) return;  // one fetch at a time
    showLoadingView(true);
    const auto file = model_->pictures()[static_cast<std::size_t>(row)];
    QPointer<PhotoPickerView> self(this);
    platform::GlobalQueue::async([self, file] {
        std::optional<LocalAttachmentDescriptor> attachment;
        auto read = readAttachmentFile(file);
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read); bytes && !bytes->empty()) {
            const auto extension = contentTypeExtension(*bytes);
            std::string name = pictureAttachmentName(file.filename().string(), extension, newUppercaseUuid);
            attachment = LocalAttachmentDescriptor{std::move(*bytes), std::move(name)};
        }
        platform::MainQueue::async([self, attachment = std::move(attachment)] {
            if (!self) return;
            self->showLoadingView(false);
            if (!self->delegate_) return;
            if (attachment) self->delegate_->photoPickerViewDidSelectAttachment(*self, *attachment);
            else self->delegate_->photoPickerViewDidFailSelecting(*self, PhotoCell::ImageRequestError::missingData);
        });
    });
}

}  // namespace app
