#pragma once
// The table-driven JSON coder of the REST records (internal to the module).
// VELISTO_RECORD_CODING(R) compiles the coding functions for R and checks
// that its table lists every member once, in declared order.
//
// nlohmann-json parses and prints; the kind checks are our own, because its
// conveniences are too lenient for the API's rules: its integer read
// truncates fractions and wraps large values, its enum macro falls back to
// the first case, and its default object sorts keys.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordTable.h"
#include "VelistoRestConnector/dto/CodingError.h"
#include "VelistoRestConnector/dto/ListStreamDecoder.h"

namespace velisto::detail {

// ---------------------------------------------------------------- decoding

struct DecodeState {
    std::vector<std::string> path;
    std::optional<CodingError> error;

    bool fail(CodingErrorKind kind, std::string message);
};

// Parses a whole body; none (with the error in `state`) when it is not JSON.
std::optional<InJson> parseBody(std::string_view body, DecodeState& state);

// Reads a body that should be a list: each entry of a top-level list goes to
// `takeEntry` as soon as it is read and is then dropped; any other body is
// kept whole in `other`. An entry nested more deeply than a streamed body's
// entries may be goes to `skipDeep` instead, unread. False (with the error
// in `state`) when the body is not JSON, whatever entries went before.
bool readListBody(std::string_view body, DecodeState& state, const std::function<void(const InJson&)>& takeEntry,
                  const std::function<void()>& skipDeep, std::optional<InJson>& other);

// The number of entries of a top-level list body at most (its commas at the
// list's own depth, plus one), found by one scan of the bytes without
// parsing; 0 when the body is no list. A bad body may count wrong: the
// count only sizes the records' storage.
std::size_t listEntriesAtMost(std::string_view body) noexcept;

// Room for a list body's records, taken once before it is decoded: a vector
// grown by doubling held its old and new storage at once on its last move
// and kept up to half of it unused (for the largest lists tens of megabytes
// beside the answer). The room is bounded by the body's own size, so a body
// of many tiny entries cannot ask for a huge block.
template <class R>
void reserveListRoom(std::string_view body, std::vector<R>& records) {
    const std::size_t most = 2 * body.size() / sizeof(R) + 1;
    records.reserve(std::min(listEntriesAtMost(body), most));
}

bool readString(const InJson& value, std::string& out, DecodeState& state);
bool readInt(const InJson& value, std::int64_t& out, DecodeState& state);
bool readBool(const InJson& value, bool& out, DecodeState& state);
bool kindMismatch(DecodeState& state, std::string_view expected, const InJson& found);
bool unknownCase(DecodeState& state, std::string_view enumeration, const std::string& text);

template <class T>
bool readValue(const InJson& value, T& out, DecodeState& state);

template <class R, class M>
bool readField(const InJson& object, R& out, const Field<R, M>& f, DecodeState& state) {
    const auto member = object.find(f.key);
    state.path.emplace_back(f.key);
    bool ok = true;
    if constexpr (Optionality<M>::optional) {
        if (member == object.end() || member->is_null()) {
            (out.*f.member).reset();
        } else {
            typename Optionality<M>::Value value{};
            ok = readValue(*member, value, state);
            if (ok) out.*f.member = std::move(value);
        }
    } else {
        if (member == object.end()) {
            ok = state.fail(CodingErrorKind::keyNotFound,
                            "No value associated with key \"" + std::string(f.key) + "\".");
        } else if (member->is_null()) {
            ok = state.fail(CodingErrorKind::valueNotFound,
                            "Expected " + typeName<M>() + " value but found null instead.");
        } else {
            ok = readValue(*member, out.*f.member, state);
        }
    }
    state.path.pop_back();
    return ok;
}

template <CodedRecord R>
bool readRecord(const InJson& value, R& out, DecodeState& state) {
    if (!value.is_object()) return kindMismatch(state, RecordTable<R>::name, value);
    bool ok = true;
    std::apply([&](const auto&... f) { ok = (readField(value, out, f, state) && ...); }, RecordTable<R>::fields);
    return ok;
}

template <class T>
bool readList(const InJson& value, std::vector<T>& out, DecodeState& state) {
    if (!value.is_array()) return kindMismatch(state, typeName<std::vector<T>>(), value);
    std::vector<T> list;
    list.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        state.path.push_back("Index " + std::to_string(i));
        T element{};
        if (!readValue(value[i], element, state)) return false;
        state.path.pop_back();
        list.push_back(std::move(element));
    }
    out = std::move(list);
    return true;
}

template <class T>
bool readValue(const InJson& value, T& out, DecodeState& state) {
    if constexpr (std::is_same_v<T, std::string>) {
        return readString(value, out, state);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return readInt(value, out, state);
    } else if constexpr (std::is_same_v<T, bool>) {
        return readBool(value, out, state);
    } else if constexpr (CodedEnum<T>) {
        const auto* text = value.template get_ptr<const InJson::string_t*>();
        if (text == nullptr) return kindMismatch(state, EnumInfo<T>::name, value);
        const auto found = caseOf<T>(*text);
        if (!found) return unknownCase(state, EnumInfo<T>::name, *text);
        out = *found;
        return true;
    } else if constexpr (ListOf<T>::list) {
        return readList(value, out, state);
    } else {
        static_assert(CodedRecord<T>, "a member kind the coding rules do not know");
        return readRecord(value, out, state);
    }
}

template <CodedRecord R>
CodingResult<R> decodeParsed(const InJson& json) {
    DecodeState state;
    R record{};
    if (!readRecord(json, record, state)) return std::move(*state.error);
    return record;
}

// The state the next entry of a list is decoded in: its path names its index.
inline DecodeState listEntryState(SkippedEntries& left) {
    DecodeState entry;
    entry.path.push_back("Index " + std::to_string(left.total++));
    return entry;
}

// Counts an entry that failed as skipped; the list keeps its first error.
inline void skipListEntry(DecodeState& entry, SkippedEntries& left) {
    if (!left.first) left.first = std::move(entry.error);
    ++left.skipped;
}

// Counts an entry nested too deeply to be read as skipped.
inline void skipTooDeepEntry(SkippedEntries& left) {
    DecodeState entry = listEntryState(left);
    entry.fail(CodingErrorKind::dataCorrupted, "The entry is nested too deeply.");
    skipListEntry(entry, left);
}

// Decodes the next entry of a list into `records`, or counts it as skipped.
template <class Records>
void takeListEntry(const InJson& json, Records& records, SkippedEntries& left) {
    DecodeState entry = listEntryState(left);
    typename Records::value_type record{};
    if (readValue(json, record, entry)) {
        records.push_back(std::move(record));
    } else {
        skipListEntry(entry, left);
    }
}

// The decoded entries of a list, or its first entry's error when none decoded.
template <class R>
CodingResult<std::vector<R>> finishList(std::vector<R> records, SkippedEntries left, SkippedEntries* skipped) {
    const bool noneDecoded = records.empty() && left.skipped > 0;
    CodingError firstError = left.first ? *left.first : CodingError{};
    if (skipped) *skipped = std::move(left);
    if (noneDecoded) return firstError;
    return records;
}

// A list body entry by entry: an entry that does not decode is left out.
template <CodedRecord R>
CodingResult<std::vector<R>> decodeParsedList(const InJson& json, SkippedEntries* skipped) {
    DecodeState state;
    if (!json.is_array()) {
        kindMismatch(state, typeName<std::vector<R>>(), json);
        return std::move(*state.error);
    }
    SkippedEntries left;
    std::vector<R> records;
    records.reserve(json.size());
    for (const auto& entry : json) takeListEntry(entry, records, left);
    return finishList(std::move(records), std::move(left), skipped);
}

// ---------------------------------------------------------------- encoding

struct EncodeState {
    std::vector<std::string> path;
    std::optional<CodingError> error;

    bool fail(CodingErrorKind kind, std::string message);
};

bool isValidUtf8(std::string_view text) noexcept;
CodingResult<std::string> printJson(const OutJson& json);

template <class T>
bool writeValue(const T& value, OutJson& out, EncodeState& state);

template <class R, class M>
bool writeField(const R& record, const Field<R, M>& f, OutJson& object, EncodeState& state) {
    const M& member = record.*f.member;
    OutJson child;
    if constexpr (Optionality<M>::optional) {
        if (!member) return true;  // absent: left out, never null
        state.path.emplace_back(f.key);
        if (!writeValue(*member, child, state)) return false;
    } else {
        state.path.emplace_back(f.key);
        if (!writeValue(member, child, state)) return false;
    }
    state.path.pop_back();
    object.emplace(std::string(f.key), std::move(child));
    return true;
}

template <class T>
bool writeValue(const T& value, OutJson& out, EncodeState& state) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!isValidUtf8(value)) return state.fail(CodingErrorKind::invalidValue, "String is not valid UTF-8.");
        out = value;
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>) {
        out = value;
    } else if constexpr (CodedEnum<T>) {
        const std::string_view raw = rawOf(value);
        if (raw.empty()) {
            return state.fail(CodingErrorKind::invalidValue,
                              "Value is no case of " + std::string(EnumInfo<T>::name) + ".");
        }
        out = std::string(raw);
    } else if constexpr (ListOf<T>::list) {
        out = OutJson::array();
        for (std::size_t i = 0; i < value.size(); ++i) {
            state.path.push_back("Index " + std::to_string(i));
            OutJson element;
            if (!writeValue(value[i], element, state)) return false;
            state.path.pop_back();
            out.push_back(std::move(element));
        }
    } else {
        static_assert(CodedRecord<T>, "a member kind the coding rules do not know");
        out = OutJson::object();
        bool ok = true;
        std::apply([&](const auto&... f) { ok = (writeField(value, f, out, state) && ...); },
                   RecordTable<T>::fields);
        return ok;
    }
    return true;
}

// ------------------------------------------------------------ table check

// Addresses of a record's members in declaration order, by structured
// binding: the binding only compiles when N is the record's member count.
template <std::size_t N, class R>
constexpr std::array<const void*, N> memberAddresses(R& r) {
    // clang-format off
    if constexpr (N == 1) { auto& [a] = r; return {&a}; }
    else if constexpr (N == 2) { auto& [a, b] = r; return {&a, &b}; }
    else if constexpr (N == 3) { auto& [a, b, c] = r; return {&a, &b, &c}; }
    else if constexpr (N == 4) { auto& [a, b, c, d] = r; return {&a, &b, &c, &d}; }
    else if constexpr (N == 5) { auto& [a, b, c, d, e] = r; return {&a, &b, &c, &d, &e}; }
    else if constexpr (N == 6) { auto& [a, b, c, d, e, f] = r; return {&a, &b, &c, &d, &e, &f}; }
    else if constexpr (N == 7) { auto& [a, b, c, d, e, f, g] = r; return {&a, &b, &c, &d, &e, &f, &g}; }
    else if constexpr (N == 8) { auto& [a, b, c, d, e, f, g, h] = r; return {&a, &b, &c, &d, &e, &f, &g, &h}; }
    else if constexpr (N == 9) { auto& [a, b, c, d, e, f, g, h, i] = r; return {&a, &b, &c, &d, &e, &f, &g, &h, &i}; }
    else if constexpr (N == 10) { auto& [a, b, c, d, e, f, g, h, i, j] = r; return {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j}; }
    else if constexpr (N == 11) { auto& [a, b, c, d, e, f, g, h, i, j, k] = r; return {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k}; }
    else if constexpr (N == 12) { auto& [a, b, c, d, e, f, g, h, i, j, k, l] = r; return {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l}; }
    else if constexpr (N == 13) { auto& [a, b, c, d, e, f, g, h, i, j, k, l, m] = r; return {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l, &m}; }
    else if constexpr (N == 14) { auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n] = r; return {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l, &m, &n}; }
    else if constexpr (N == 15) { auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o] = r; return {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l, &m, &n, &o}; }
    else { static_assert(N == 0, "records have at most 15 members; extend memberAddresses"); return {}; }
    // clang-format on
}

// True when the table names every member of R exactly once, in declared
// order (a missing or extra entry fails to compile in memberAddresses).
template <CodedRecord R>
consteval bool tableFollowsDeclaration() {
    R record{};
    const auto addresses = memberAddresses<fieldCount<R>>(record);
    std::size_t index = 0;
    bool ok = true;
    forEachField<R>([&](const auto& f) {
        ok = ok && static_cast<const void*>(&(record.*f.member)) == addresses[index];
        ++index;
    });
    return ok;
}

}  // namespace velisto::detail

// ------------------------------------------------------- public functions

namespace velisto {

template <class Record>
CodingResult<std::string> encode(const Record& record) {
    detail::EncodeState state;
    detail::OutJson json;
    if (!detail::writeValue(record, json, state)) return std::move(*state.error);
    return detail::printJson(json);
}

template <class Record>
CodingResult<Record> decode(std::string_view body) {
    detail::DecodeState state;
    const auto json = detail::parseBody(body, state);
    if (!json) return std::move(*state.error);
    return detail::decodeParsed<Record>(*json);
}

// Each entry is decoded as soon as the parser has read it and its parsed
// form is then dropped, so a long list never lives as a whole parsed
// document beside its records (that document took ten times the answer's
// size). Entries that do not decode are left out as in decodeParsedList.
template <class Record>
CodingResult<std::vector<Record>> decodeList(std::string_view body, SkippedEntries* skipped) {
    detail::DecodeState state;
    SkippedEntries left;
    std::vector<Record> records;
    detail::reserveListRoom(body, records);
    std::optional<detail::InJson> other;
    const std::function<void(const detail::InJson&)> takeEntry = [&](const detail::InJson& entry) {
        detail::takeListEntry(entry, records, left);
    };
    const std::function<void()> skipDeep = [&] { detail::skipTooDeepEntry(left); };
    if (!detail::readListBody(body, state, takeEntry, skipDeep, other)) return std::move(*state.error);
    if (other) return detail::decodeParsedList<Record>(*other, skipped);
    return detail::finishList(std::move(records), std::move(left), skipped);
}

template <class Record>
void ListStreamDecoder<Record>::expectBytes(std::size_t bodyBytes) {
    // The length is the server's word: the transport refuses answers longer
    // than its limit (16 MiB unless asked), and this bound keeps the room's
    // arithmetic below in range whatever length is claimed.
    constexpr std::size_t kMostBytes = std::size_t{1} << 30;
    if (!bodyBytes_) bodyBytes_ = std::min(bodyBytes, kMostBytes);
}

// Once the first entries show their size, the rest of the body tells how
// many are to come; a little more room is taken so that entries a bit
// longer on average still fit (any beyond it wait in the blocks).
template <class Record>
void ListStreamDecoder<Record>::sizeStorage() {
    constexpr std::size_t kSampleBytes = std::size_t{64} << 10;
    if (storageSized_ || !bodyBytes_ || entryBytes_ < kSampleBytes) return;
    storageSized_ = true;
    // Room is for records: entries that failed take none, so a body whose
    // first entries all fail gets no room and one whose entries mostly fail
    // gets room for the share that decoded.
    if (records_.empty()) return;
    const std::size_t seen = records_.size() + left_.skipped;
    const double perEntry = static_cast<double>(entryBytes_ + seen) / static_cast<double>(seen);
    const double decodedShare = static_cast<double>(records_.size()) / static_cast<double>(seen);
    const auto expected =
        static_cast<std::size_t>(static_cast<double>(*bodyBytes_) / perEntry * decodedShare * 1.05) + 16;
    // The length and the first entries are the server's word: the room is
    // bounded by the body's size as a whole body's is, so a body of many
    // tiny entries first cannot ask for a huge block.
    sized_.reserve(std::min(expected, 2 * *bodyBytes_ / sizeof(Record) + 1));
    while (!records_.empty()) {
        sized_.push_back(std::move(records_.front()));
        records_.pop_front();
    }
}

template <class Record>
void ListStreamDecoder<Record>::handEachTo(std::function<void(Record&&)> each) {
    each_ = std::move(each);
}

template <class Record>
void ListStreamDecoder<Record>::handOn() {
    while (!records_.empty()) {
        auto record = std::move(records_.front());
        records_.pop_front();
        ++handed_;
        each_(std::move(record));
    }
}

template <class Record>
void ListStreamDecoder<Record>::feed(std::string_view bytes) {
    splitter_.feed(bytes, [this](std::string_view text, bool tooDeep) { take(text, tooDeep); });
}

template <class Record>
void ListStreamDecoder<Record>::take(std::string_view text, bool tooDeep) {
    if (unreadable_) return;
    if (tooDeep) {
        detail::skipTooDeepEntry(left_);
        return;
    }
    detail::DecodeState state;
    const auto json = detail::parseBody(text, state);
    // An entry that is no JSON makes the whole body none.
    if (!json) {
        unreadable_ = true;
        return;
    }
    entryBytes_ += text.size();
    if (each_) {
        detail::takeListEntry(*json, records_, left_);
        return handOn();
    }
    if (storageSized_ && sized_.size() < sized_.capacity()) {
        detail::takeListEntry(*json, sized_, left_);
    } else {
        detail::takeListEntry(*json, records_, left_);
        sizeStorage();
    }
}

template <class Record>
CodingResult<std::vector<Record>> ListStreamDecoder<Record>::finish(SkippedEntries* skipped) {
    const auto shape = splitter_.shape();
    if (shape == ListBodySplitter::Shape::other) {
        auto whole = decodeList<Record>(splitter_.takeOther(), skipped);
        if (!each_ || !whole) return whole;
        for (auto& record : whole.value()) each_(std::move(record));
        return std::vector<Record>{};
    }
    if (unreadable_ || shape != ListBodySplitter::Shape::list) {
        detail::DecodeState state;
        state.fail(CodingErrorKind::dataCorrupted, "The given data was not valid JSON.");
        return std::move(*state.error);
    }
    if (each_ && handed_ > 0) {
        if (skipped) *skipped = std::move(left_);
        return std::vector<Record>{};
    }
    std::vector<Record> records = std::move(sized_);
    records.reserve(records.size() + records_.size());
    while (!records_.empty()) {
        records.push_back(std::move(records_.front()));
        records_.pop_front();
    }
    return detail::finishList(std::move(records), std::move(left_), skipped);
}

template <class Record>
std::string_view recordName() noexcept {
    return detail::RecordTable<Record>::name;
}

template <class Record>
std::span<const std::string_view> codingKeys() noexcept {
    static constexpr auto keys = std::apply(
        [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
        detail::RecordTable<Record>::fields);
    return keys;
}

template <class Record>
std::optional<std::string_view> codingKey(std::string_view text) noexcept {
    for (const std::string_view key : codingKeys<Record>()) {
        if (key == text) return key;
    }
    return std::nullopt;
}

}  // namespace velisto

// clang 14 with libstdc++ 12 cannot build a std::string in a constant
// expression, so the table check runs in GCC builds (the project's compiler).
#if defined(__clang__)
#define VELISTO_CHECK_TABLE(R)
#else
#define VELISTO_CHECK_TABLE(R)                                         \
    static_assert(::velisto::detail::tableFollowsDeclaration<R>(),     \
                  #R ": the field table must list every member once, " \
                     "in declared order");
#endif

// Compiles the public coding functions for one record (at global scope).
#define VELISTO_RECORD_CODING(R)                                                                       \
    VELISTO_CHECK_TABLE(R)                                                                             \
    template ::velisto::CodingResult<std::string> velisto::encode<R>(const R&);                        \
    template ::velisto::CodingResult<R> velisto::decode<R>(std::string_view);                          \
    template ::velisto::CodingResult<std::vector<R>> velisto::decodeList<R>(std::string_view,          \
                                                                            ::velisto::SkippedEntries*);   \
    template class ::velisto::ListStreamDecoder<R>;                                                    \
    template std::span<const std::string_view> velisto::codingKeys<R>() noexcept;                      \
    template std::string_view velisto::recordName<R>() noexcept;                                       \
    template std::optional<std::string_view> velisto::codingKey<R>(std::string_view) noexcept;                 \
    template ::velisto::CodingResult<R> velisto::detail::decodeParsed<R>(const ::velisto::detail::InJson&);   \
    template ::velisto::CodingResult<std::vector<R>> velisto::detail::decodeParsedList<R>(                    \
        const ::velisto::detail::InJson&, ::velisto::SkippedEntries*);
