// Fuzz entry point: arbitrary bytes go to every record's decoder, as one
// record and as a list, whole and as they would arrive. Nothing may crash,
// whatever decodes must encode, decode again and encode to the same text,
// and a list decoded as it arrives must give what the whole body gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "AllRecords.h"
#include "VelistoRestConnector/dto/ListStreamDecoder.h"

namespace {

using velisto::CodingErrorKind;
using velisto::detail::InJson;
using velisto::detail::RecordList;
using velisto::detail::RecordTable;

[[noreturn]] void fault(std::string_view record, const char* what) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(record.size()), record.data(), what);
    std::abort();
}

template <class R>
void expectStableEncoding(const R& record) {
    const std::string_view name = RecordTable<R>::name;
    const auto encoded = velisto::encode(record);
    if (!encoded) fault(name, "a decoded record does not encode");
    const auto again = velisto::decode<R>(encoded.value());
    if (!again) fault(name, "a record's own encoding does not decode");
    const auto reencoded = velisto::encode(again.value());
    if (!reencoded || reencoded.value() != encoded.value()) fault(name, "decode(encode(x)) differs from x");
}

template <class R>
void checkRecord(const InJson& json) {
    const auto single = velisto::detail::decodeParsed<R>(json);
    if (single) {
        expectStableEncoding(single.value());
    } else if (single.error().kind == CodingErrorKind::invalidValue) {
        fault(RecordTable<R>::name, "decoding reported an encoding error");
    }
    const auto list = velisto::detail::decodeParsedList<R>(json);
    if (list) {
        for (const R& record : list.value()) expectStableEncoding(record);
    }
}

template <class... R>
void checkEveryRecord(RecordList<R...>, const InJson& json) {
    (checkRecord<R>(json), ...);
}

// The public entry (parse included) for one record picked by the input.
template <class... R>
void decodeFromBytes(RecordList<R...>, std::string_view body, std::size_t pick) {
    std::size_t index = 0;
    (
        [&] {
            if (index++ != pick) return;
            (void)velisto::decode<R>(body);
            velisto::SkippedEntries wholeSkipped;
            const auto whole = velisto::decodeList<R>(body, &wholeSkipped);
            velisto::ListStreamDecoder<R> streamed;
            const std::size_t cut = body.size() / 3;
            streamed.feed(body.substr(0, cut));
            streamed.feed(body.substr(cut));
            velisto::SkippedEntries streamSkipped;
            const auto pieces = streamed.finish(&streamSkipped);
            // Only the streamed decode bounds an entry's depth.
            const auto tooDeep = [](const std::string& text) { return text.find("nested too deeply") != text.npos; };
            if ((streamSkipped.first && tooDeep(streamSkipped.first->description())) ||
                (!pieces && tooDeep(pieces.error().description())))
                return;
            if (whole.ok() != pieces.ok() ||
                (whole.ok() && (whole.value().size() != pieces.value().size() ||
                                wholeSkipped.skipped != streamSkipped.skipped)) ||
                (!whole.ok() && whole.error().description() != pieces.error().description()))
                fault(RecordTable<R>::name, "a list decoded as it arrives differs from the whole body's");
        }(),
        ...);
}

template <class... R>
constexpr std::size_t countOf(RecordList<R...>) {
    return sizeof...(R);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    constexpr velisto::detail::AllRecords all{};
    decodeFromBytes(all, body, size % countOf(all));
    const InJson json = InJson::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded()) checkEveryRecord(all, json);
    return 0;
}
