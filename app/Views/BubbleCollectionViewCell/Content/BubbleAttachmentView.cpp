/*
 * Turns a click on a stored attachment into a playback toggle or a posted notification. The click
 * signal leads to didSelect, which works out the kind from the stored data and the context at each
 * click, so no kind has to be refreshed after setLocalData. Both child views follow the button's
 * full area on each resize.
 */
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAttachmentView.h"

#include <QLocale>

#include "DazErerKit/Models.h"
#include "platform/NotificationCenter.h"

namespace app {

BubbleAttachmentView::BubbleAttachmentView(QWidget* parent, LocalDataContext context)
    : QAbstractButton(parent),
      context_(std::move(context)),
      gifView_(new GIFView(this)),
      voicePlayerView_(new VoicePlayerView(this)) {
    connect(this, &QAbstractButton::clicked, this, &BubbleAttachmentView::didSelect);
}

void BubbleAttachmentView::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    gifView_->setGeometry(rect());
    voicePlayerView_->setGeometry(rect());
}

void BubbleAttachmentView::didSelect() {
    if (!localData_) return;
    const auto kind = attachmentKind(*localData_, context_);
    switch (kind) {
        case AttachmentKind::gif:
            // isAnimating reads the frame timer. A still has none running, so it takes the resume
            // branch, which starts nothing for fewer than two frames.
            if (gifView_->isAnimating()) gifView_->pause();
            else gifView_->resume();
            return;
        case AttachmentKind::audio: return;
        case AttachmentKind::video:
        case AttachmentKind::image:
        case AttachmentKind::other: break;
    }
    const auto file = documentsFilePath(localData_->pathInDocuments, context_);
    if (!file) return;
    platform::NotificationCenter::defaultCenter().post(kind == AttachmentKind::video ? openVideo : openFile, *file);
}

std::string fileSizeDescription(const dazererkit::AttachmentDescriptorModel& descriptor) {
    return QLocale().formattedDataSize(descriptor.chunkSize.value_or(0)).toStdString();
}

}  // namespace app
