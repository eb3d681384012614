// Fuzz entry point: arbitrary bytes go to every record's decoder, as one
// record and as a list. Nothing may crash, and whatever decodes must encode,
// decode again and encode to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "AllRecords.h"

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
            (void)velisto::decodeList<R>(body);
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
