#include "HelperCacheFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace framework::contacts {

namespace {

// Takes exactly one flat object of strings; everything else stops the parse.
class FlatStringObject final : public nlohmann::json_sax<nlohmann::json> {
public:
    StringMap map;

    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& value) override {
        if (depth_ != 1 || !key_) return false;
        map.insert_or_assign(std::move(*key_), std::move(value));
        key_.reset();
        return true;
    }
    bool start_object(std::size_t) override { return ++depth_ == 1; }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool key(string_t& value) override {
        key_ = std::move(value);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;
    std::optional<std::string> key_;
};

// The text as a JSON string, as the document's own writer puts it (the file
// keeps the bytes earlier versions wrote). Plain printable ASCII, nearly
// every number, is copied as it is; anything else goes through the writer.
void appendQuoted(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    // Bytes that are not UTF-8 become replacement characters: such an entry
    // is read back under another text, and the rest of the map survives.
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<StringMap> readHelperCache(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size == 0 || size > kHelperCacheMaxBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FlatStringObject handler;
    if (!nlohmann::json::sax_parse(bytes, &handler, nlohmann::json::input_format_t::json, false)) return std::nullopt;
    return std::move(handler.map);
}

std::optional<std::string> writeHelperCache(const std::filesystem::path& file, const StringMap& map) {
    std::vector<const StringMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return writeHelperCache(file, [&](const HelperCacheEntry& each) {
        for (const auto* entry : entries) each(entry->first, entry->second);
    });
}

std::optional<std::string> writeHelperCache(const std::filesystem::path& file,
                                            const std::function<void(const HelperCacheEntry&)>& visit) {
    // A fresh desktop account may not have its cache folder yet.
    std::error_code ignored;
    platform::createPrivateFolders(file.parent_path(), ignored);
    // Names and numbers of the user's contacts: owner only.
    platform::AtomicFileWriter writer(file);
    std::string piece;
    char separator = '{';
    visit([&](std::string_view key, std::string_view value) {
        piece.clear();
        piece.push_back(separator);
        appendQuoted(piece, key);
        piece.push_back(':');
        appendQuoted(piece, value);
        writer.append(piece);
        separator = ',';
    });
    writer.append(separator == '{' ? "{}" : "}");
    if (const int code = writer.commit(); code != 0)
        return std::string("cannot write the cache file: ") + std::strerror(code);
    return std::nullopt;
}

}  // namespace framework::contacts
