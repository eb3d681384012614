#pragma once
// A record's fixed set of optional texts in one block, for lists of many
// records: a table of where each text ends, then the texts' characters, and
// one bit per text saying whether it is present. Eleven optional strings
// take 440 bytes beside their characters; packed they take 16 beside one
// block. A write rebuilds the block (records are written rarely and read
// often). Values, copied whole; no lock: not written while read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

template <std::size_t N>
class PackedTexts {
    static_assert(N > 0 && N < 32, "one presence bit per text, beside the flag of the block's table width");

public:
    using Texts = std::array<std::optional<std::string_view>, N>;

    PackedTexts() = default;
    explicit PackedTexts(const Texts& texts) { assign(texts); }
    PackedTexts(const PackedTexts& other) { assign(other.all()); }
    PackedTexts& operator=(const PackedTexts& other) {
        if (this != &other) assign(other.all());
        return *this;
    }
    PackedTexts(PackedTexts&&) noexcept = default;
    PackedTexts& operator=(PackedTexts&&) noexcept = default;

    bool has(std::size_t at) const { return (bits_ >> at) & 1u; }
    // The empty text when absent; valid until the next write.
    std::string_view view(std::size_t at) const {
        if (!block_) return {};
        const std::size_t begin = at == 0 ? 0 : end(at - 1);
        return std::string_view(block_.get() + tableBytes() + begin, end(at) - begin);
    }
    std::optional<std::string> get(std::size_t at) const {
        if (!has(at)) return std::nullopt;
        return std::string(view(at));
    }
    void set(std::size_t at, std::optional<std::string_view> text) {
        Texts texts = all();
        texts[at] = text;
        assign(texts);  // the new block is made before the old one, which `text` may view, goes
    }
    Texts all() const {
        Texts texts;
        for (std::size_t at = 0; at < N; ++at)
            if (has(at)) texts[at] = view(at);
        return texts;
    }

    bool operator==(const PackedTexts& other) const { return all() == other.all(); }

private:
    // Set when the table holds 4-byte ends (the texts exceed 64 KiB together).
    static constexpr std::uint32_t kWide = 1u << 31;

    std::size_t tableBytes() const { return N * ((bits_ & kWide) ? 4 : 2); }
    std::size_t end(std::size_t at) const {
        if (bits_ & kWide) {
            std::uint32_t value;
            std::memcpy(&value, block_.get() + at * 4, 4);
            return value;
        }
        std::uint16_t value;
        std::memcpy(&value, block_.get() + at * 2, 2);
        return value;
    }

    void assign(const Texts& texts) {
        std::uint32_t bits = 0;
        std::size_t characters = 0;
        for (std::size_t at = 0; at < N; ++at) {
            if (!texts[at]) continue;
            bits |= 1u << at;
            characters += texts[at]->size();
        }
        if (characters == 0) {
            // Empty and absent texts need no block: the bits tell them apart.
            block_.reset();
            bits_ = bits;
            return;
        }
        const bool wide = characters > UINT16_MAX;
        if (wide) bits |= kWide;
        const std::size_t width = wide ? 4 : 2;
        auto block = std::make_unique_for_overwrite<char[]>(N * width + characters);
        std::size_t offset = 0;
        for (std::size_t at = 0; at < N; ++at) {
            // An empty view may point nowhere, which memcpy does not take
            // even for no bytes.
            if (texts[at] && !texts[at]->empty()) {
                std::memcpy(block.get() + N * width + offset, texts[at]->data(), texts[at]->size());
                offset += texts[at]->size();
            }
            if (wide) {
                const auto value = static_cast<std::uint32_t>(offset);
                std::memcpy(block.get() + at * 4, &value, 4);
            } else {
                const auto value = static_cast<std::uint16_t>(offset);
                std::memcpy(block.get() + at * 2, &value, 2);
            }
        }
        block_ = std::move(block);
        bits_ = bits;
    }

    // The flags last: a record holding this as [[no_unique_address]] may
    // keep its own small fields in the room after them.
    std::unique_ptr<char[]> block_;
    std::uint32_t bits_ = 0;
};

}  // namespace framework
