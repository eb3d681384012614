#pragma once
// The MIME type of attachment content: eight named types and any other
// MIME text. Told from the content's first byte, or read from a MIME text.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace app {

class DataMimeType {
public:
    enum class Case { raw, jpg, png, gif, tiff, pdf, vnd, plainText, octetStream };

    // Empty data gives octetStream; otherwise only the first byte decides
    // (an unknown byte gives octetStream).
    static DataMimeType fromData(std::span<const std::uint8_t> data);
    // The eight known texts (whole and case-sensitive) give their case,
    // every other text gives raw with that text.
    static DataMimeType fromRawValue(std::string_view text);

    Case kind() const { return kind_; }
    // The MIME text, or raw's own text.
    std::string rawValue() const;
    // The usual file extension of the type ("jpg", "png", "pdf", "txt" ...);
    // empty for vendor types, octet streams and raw texts.
    std::string fileExtension() const;
    bool operator==(const DataMimeType&) const = default;

private:
    DataMimeType(Case kind, std::string raw = {}) : kind_(kind), raw_(std::move(raw)) {}
    Case kind_;
    std::string raw_;
};

// The MIME type of a file from its path extension alone (the text after the
// last dot of its name), as the system's shared MIME database maps it:
// octetStream without an extension or for one the database does not know;
// the eight known texts give their case, any other MIME text raw. Any
// thread.
DataMimeType dataMimeType(const std::filesystem::path& file);

}  // namespace app
