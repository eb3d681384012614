#include "HelperCacheFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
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
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map) object[key] = value;
    // Bytes that are not UTF-8 become replacement characters: such an entry
    // is read back under another text, and the rest of the map survives.
    const std::string bytes = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A fresh desktop account may not have its cache folder yet.
    std::error_code ignored;
    platform::createPrivateFolders(file.parent_path(), ignored);
    // Names and numbers of the user's contacts: owner only.
    if (const int code = platform::writeFileAtomically(file, bytes); code != 0)
        return std::string("cannot write the cache file: ") + std::strerror(code);
    return std::nullopt;
}

}  // namespace framework::contacts
