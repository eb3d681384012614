#include "dazerer/KeyMessages.h"

#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/proto/OmemoHeader.pb.h"

#include <climits>

namespace duzi {

int32_t parseOmemoHeader(const uint8_t* data, size_t length, OmemoHeader* header)
{
    if (header == nullptr) {
        return ILLEGAL_ARGUMENT;
    }
    if ((data == nullptr && length != 0) || length > static_cast<size_t>(INT_MAX)) {
        header->Clear();
        LOGGER(ERROR, __func__, " <-- no data or data too long");
        return CORRUPT_DATA;
    }
    if (!header->ParseFromArray(data, static_cast<int>(length))) {
        header->Clear();
        LOGGER(ERROR, __func__, " <-- malformed key data, length: ", length);
        return CORRUPT_DATA;
    }
    return SUCCESS;
}

int32_t serializeOmemoHeader(const OmemoHeader& header, std::string* out)
{
    if (out == nullptr || !header.SerializeToString(out)) {
        return GENERIC_ERROR;
    }
    return SUCCESS;
}

} // namespace duzi
