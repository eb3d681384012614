#include "app/Views/PhotoPickerView.h"

#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Models/OutgoingAttachment.h"
#include "app/Models/PictureFolder.h"
#include "app/Views/WidgetLifetime.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/Spinner.h"

namespace app {

namespace {

// The picture as a cell shows it: a `side` square filled by the middle of
// the picture (aspect fill), read at no more than that size where the format
// allows. Made here, off the main thread, so that painting a cell is a plain
// copy: a scaled draw on the main thread makes Qt's raster engine split the
// fill across its helper threads and wait for them, and while the pool is
// busy decoding, that wait is a visible stall.
QImage pictureThumbnail(const std::filesystem::path& file, int side) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        // Decoded straight to the cell where the format can (a JPEG is read
        // scaled and cut); otherwise the reader scales and cuts after
        // decoding. The middle square is the same turned or not.
        const QSize filled = size.scaled(side, side, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(filled);
        reader.setScaledClipRect(QRect((filled.width() - side) / 2, (filled.height() - side) / 2, side, side));
    }
    QImage read = reader.read();
    if (read.isNull()) return read;
    if (read.size() != QSize(side, side)) {
        const QImage filled = read.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        read = filled.copy((filled.width() - side) / 2, (filled.height() - side) / 2, side, side);
    }
    return read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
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
    if (!image.isNull() && image.deviceIndependentSize().toSize() == cell.size()) {
        // Made for this cell: copied as it is.
        painter->drawImage(cell.topLeft(), image);
    } else if (!image.isNull()) {
        // Made for cells of another size (until its successor comes): aspect
        // fill, the middle of the picture cut to the square.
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
    made_.assign(pictures_.size(), false);
    thumbnailCount_ = 0;
    endResetModel();
}

int PhotoGridModel::restartThumbnails() {
    ++generation_;
    made_.assign(pictures_.size(), false);
    thumbnailCount_ = 0;
    return generation_;
}

void PhotoGridModel::setThumbnails(int generation, std::vector<std::pair<int, QImage>> thumbnails) {
    if (generation != generation_) return;
    for (auto& [row, thumbnail] : thumbnails) {
        if (row < 0 || row >= rowCount()) continue;
        const auto at = static_cast<std::size_t>(row);
        if (!made_[at]) {
            made_[at] = true;
            ++thumbnailCount_;
        }
        thumbnails_[at] = std::move(thumbnail);
        // Row by row: the view repaints a changed row only where it is
        // visible, but the whole grid for a changed range.
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
    }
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

PhotoPickerView::~PhotoPickerView() {
    if (inbox_) inbox_->cancelled = true;
}

void PhotoPickerView::reloadPictures() {
    auto show = whileWidgetLives(this, [](PhotoPickerView& view, auto pictures) {
        view.model_->setPictures(std::move(pictures));
        Q_EMIT view.picturesLoaded();
        view.requestThumbnails();
    });
    platform::GlobalQueue::async([show, folder = folder_] {
        auto pictures = PictureFolder::newestPictures(folder);
        platform::MainQueue::async([show, pictures = std::move(pictures)]() mutable { show(std::move(pictures)); });
    });
}

int PhotoPickerView::thumbnailSide() const {
    const QSize cell = collectionView_->gridSize();
    const int logical = cell.isValid() ? cell.height() : std::max(kMinimumThumbnailSide, collectionView_->height() / 2);
    return std::max(1, qRound(logical * collectionView_->devicePixelRatioF()));
}

void PhotoPickerView::requestThumbnails() {
    const int generation = model_->generation();
    const int side = thumbnailSide();
    requestedSide_ = side;
    const qreal ratio = collectionView_->devicePixelRatioF();
    if (inbox_) inbox_->cancelled = true;
    inbox_.reset();
    const auto& pictures = model_->pictures();
    if (pictures.empty()) {
        Q_EMIT thumbnailsLoaded();
        return;
    }
    // Finished thumbnails wait in the inbox; the one that finds it empty asks
    // the main thread to take all that are there by then, so a burst costs
    // one main-thread turn. No lock: the main thread never waits for a
    // decoder that was preempted while holding one.
    auto inbox = std::make_shared<ThumbnailInbox>();
    inbox_ = inbox;
    auto files = std::make_shared<const std::vector<std::filesystem::path>>(pictures);
    // Lanes on a quarter of the cores, each making every n-th thumbnail in
    // order (the first cells first), not one task per picture on every core:
    // the main thread's paints wait for Qt's own helper threads, and
    // decoders on every core starve those and the main thread, which the
    // user sees as a stalled screen.
    const std::size_t lanes = std::min(files->size(), std::size_t(std::max(1, QThread::idealThreadCount() / 4)));
    auto take = whileWidgetLives(this, [](PhotoPickerView& view, int generation, auto batch) {
        view.takeThumbnails(generation, std::move(batch));
    });
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        platform::GlobalQueue::async([take, inbox, files, generation, side, ratio, lane, lanes] {
            for (std::size_t row = lane; row < files->size() && !inbox->cancelled; row += lanes) {
                auto* made = new ThumbnailInbox::Made{static_cast<int>(row), pictureThumbnail((*files)[row], side), nullptr};
                made->thumbnail.setDevicePixelRatio(ratio);
                made->next = inbox->head.load();
                while (!inbox->head.compare_exchange_weak(made->next, made)) {
                }
                if (made->next) continue;  // a turn to take them is queued already
                platform::MainQueue::async([take, inbox, generation]() mutable {
                    std::vector<std::pair<int, QImage>> batch;
                    for (auto* taken = inbox->head.exchange(nullptr); taken;) {
                        batch.emplace_back(taken->row, std::move(taken->thumbnail));
                        delete std::exchange(taken, taken->next);
                    }
                    take(generation, std::move(batch));
                });
            }
        });
    }
}

void PhotoPickerView::takeThumbnails(int generation, std::vector<std::pair<int, QImage>> thumbnails) {
    model_->setThumbnails(generation, std::move(thumbnails));
    if (generation == model_->generation() && model_->thumbnailCount() == model_->rowCount()) Q_EMIT thumbnailsLoaded();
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
            // Thumbnails made for the old cells are shown scaled until
            // their successors at the new size come.
            if (model_->rowCount() > 0 && thumbnailSide() != requestedSide_) {
                model_->restartThumbnails();
                requestThumbnails();
            }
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
    auto picked = whileWidgetLives(this, [](PhotoPickerView& view,
                                            std::optional<LocalAttachmentDescriptor> attachment) {
        view.showLoadingView(false);
        if (!view.delegate_) return;
        if (attachment) view.delegate_->photoPickerViewDidSelectAttachment(view, *attachment);
        else view.delegate_->photoPickerViewDidFailSelecting(view, PhotoCell::ImageRequestError::missingData);
    });
    platform::GlobalQueue::async([picked, file] {
        std::optional<LocalAttachmentDescriptor> attachment;
        auto read = readAttachmentFile(file);
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read); bytes && !bytes->empty()) {
            const auto extension = contentTypeExtension(*bytes);
            std::string name = pictureAttachmentName(file.filename().string(), extension, newUppercaseUuid);
            attachment = LocalAttachmentDescriptor{std::move(*bytes), std::move(name)};
        }
        platform::MainQueue::async(
            [picked, attachment = std::move(attachment)]() mutable { picked(std::move(attachment)); });
    });
}

}  // namespace app
