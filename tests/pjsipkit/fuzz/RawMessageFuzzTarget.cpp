// The SIP receive path in front of the engine: the check of a header block
// on its raw bytes, the stack's parse as the program runs it (the check's
// stand-in for a refused block), the Via pointed at the connection's far
// end, and the request guard's verdicts. Nothing may crash, a stand-in must
// pass the check and parse, and the guard must refuse what the check refused.
// Before all that, the connection's input followed message by message: what
// it hands on, read again in one piece, is handed on whole and holds nothing
// it passed over (unless it passed over a body too large, which the bytes
// handed on then lack). The input's first line, read as an address, must
// come out of the plain address parse as the stack's address or not at all.

#include "ChannelInput.h"
#include "InputFraming.h"
#include "PlainHeader.h"
#include "PlainHeaderBlock.h"
#include "RawMessageCheck.h"
#include "RequestGuard.h"

#include <belle-sip/belle-sip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A message or an address as the stack writes it, or nothing; unrefs it.
std::optional<std::string> written(void* made) {
    if (!made) return std::nullopt;
    auto* object = static_cast<belle_sip_object_t*>(made);
    belle_sip_object_ref(object);
    char* text = belle_sip_object_to_string(object);
    std::string copy = text ? text : "";
    belle_sip_free(text);
    belle_sip_object_unref(object);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
        belle_sip_object_pool_push();
        // The stack's side of each comparison is the stack's own parse alone.
        sip::setPlainHeaderParseFirst(false);
        return true;
    }();
    (void)ready;
    static const auto registrar = *sip::PeerAddress::parse("127.0.0.1");

    {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        const std::size_t cut = size ? data[0] % (size + 1) : 0;
        sip::InputFraming framing;
        std::string handedOn;
        framing.take(input.substr(0, cut), handedOn);
        framing.take(input.substr(cut), handedOn);
        bool bodyPassedOver = false;
        while (const auto block = framing.takeBlock()) bodyPassedOver = bodyPassedOver || block->passedOver > 0;
        sip::InputFraming again;
        std::string second;
        again.take(handedOn, second);
        if (handedOn.size() > size) std::abort();
        if (!bodyPassedOver && (second != handedOn || again.takePassedOver() != 0)) std::abort();
    }

    {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        const std::string line(input.substr(0, std::min(input.find_first_of("\r\n"), input.size())));
        if (line.find('\0') == std::string::npos)
            if (const auto plain = written(sip::parsePlainAddress(line)))
                if (written(sip::stacksOwnAddressParse(line.c_str())) != plain) std::abort();
    }

    // The stack hands its parse a header block up to the empty line.
    std::string block(reinterpret_cast<const char*>(data), size);
    const auto end = block.find("\r\n\r\n");
    if (end == std::string::npos) block += "\r\n\r\n";
    else block.resize(end + 4);

    const sip::RawMessageCheck check = sip::checkRawMessage(block);
    if (check.refusal != sip::RawRefusal::none && sip::checkRawMessage(check.standIn).refusal != sip::RawRefusal::none)
        std::abort();
    // Its body passed over, the same refusal, and a stand-in of no body.
    const sip::RawMessageCheck passedOver = sip::checkRawMessage(block, true);
    if (passedOver.refusal != check.refusal) std::abort();
    if (passedOver.refusal != sip::RawRefusal::none &&
        (sip::checkRawMessage(passedOver.standIn).refusal != sip::RawRefusal::none ||
         sip::framedBodyLength(passedOver.standIn) != std::optional<std::uint64_t>(0)))
        std::abort();

    if (check.refusal == sip::RawRefusal::none) {
        std::size_t plainRead = 0;
        if (const auto plain = written(sip::parsePlainHeaderBlock(block, &plainRead))) {
            std::size_t stackRead = 0;
            if (written(sip::stacksOwnParse(block.c_str(), block.size(), &stackRead)) != plain ||
                stackRead != plainRead)
                std::abort();
        }
    }

    std::size_t used = 0;
    belle_sip_message_t* message = belle_sip_message_parse_raw(block.c_str(), block.size(), &used);
    if (check.refusal != sip::RawRefusal::none && !message) std::abort();
    if (!message) return 0;
    if (check.refusal != sip::RawRefusal::none && sip::inputRefusal(message) == sip::InputRefusal::none) std::abort();
    if (belle_sip_message_is_request(message)) {
        auto* request = BELLE_SIP_REQUEST(message);
        for (const auto* peer : {&registrar, static_cast<const sip::PeerAddress*>(nullptr)}) {
            sip::ReceivingPeerScope receiving(peer ? std::optional(*peer) : std::nullopt);
            sip::pointViaAtPeer(request);
            const auto verdict = sip::judgeRequest(request, false, [&](const sip::PeerAddress& sender) {
                return sender == registrar;
            });
            const bool refusedOnInput = verdict == sip::RequestVerdict::refusedOnInput ||
                                        verdict == sip::RequestVerdict::tooLargeOnInput ||
                                        verdict == sip::RequestVerdict::droppedOnInput;
            if (refusedOnInput != (check.refusal != sip::RawRefusal::none)) std::abort();
            (void)sip::judgeRequest(request, true, {});
        }
    }
    belle_sip_object_unref(message);
    return 0;
}
