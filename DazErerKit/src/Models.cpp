#include "DazErerKit/Models.h"

namespace dazererkit {

AttachmentDescriptorModel attachmentDescriptorFromArray(const ChunkArrayModel& arrayModel,
                                                        std::optional<std::string> baseUriLocal,
                                                        std::optional<std::string> baseUriRemote,
                                                        std::optional<std::string> fileType)
{
    AttachmentDescriptorModel model{};
    model.chunks = arrayModel.chunks;
    model.chunkSize = arrayModel.chunkSize;
    model.baseUriLocal = std::move(baseUriLocal);
    model.baseUriRemote = std::move(baseUriRemote);
    model.fileType = std::move(fileType);
    return model;
}

std::optional<Date> ReceiveMessageModel::date() const
{
    return dateFromTimeBasedText(msgId.value_or(""));
}

} // namespace dazererkit
