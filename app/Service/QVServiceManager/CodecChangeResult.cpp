/*
 * Maps codec settings to the texts the stack knows them by, and change results to their names,
 * through fixed tables without state.
 */
#include "app/Service/QVServiceManager/CodecChangeResult.h"

namespace app {

const char* rawValue(CodecChangeResult result) {
    return result == CodecChangeResult::didChangeCodec ? "didChangeCodec" : "noChangeNeeded";
}

std::string codecText(framework::Codec codec) {
    switch (codec) {
        case framework::Codec::no: return "";
        case framework::Codec::gsm: return "GSM/8000/1";
        case framework::Codec::g711a: return "PCMA/8000/1";
        case framework::Codec::g711u: return "PCMU/8000/1";
        case framework::Codec::g722: return "G722/16000/1";
        case framework::Codec::opus: return "opus/48000/2";
    }
    // Reached only by a value outside the enumerators, which gets the same text as `no`.
    return "";
}

}  // namespace app
