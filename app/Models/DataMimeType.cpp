/*
 * Converts between MIME texts, cases, first bytes and file extensions. kMimeTexts serves both
 * directions: fromRawValue searches it by text, rawValue by case. dataMimeType takes a name from
 * Qt's MIME database and passes it through fromRawValue, so files and MIME texts end in the same
 * cases.
 */
#include "app/Models/DataMimeType.h"

#include <QMimeDatabase>
#include <QString>

#include <array>
#include <utility>

#include "app/Models/AttachmentKind.h"

namespace app {
namespace {

// Case::raw has no row, which lets rawValue fall through to raw_. The size must match the rows: a
// spare element would be value-initialized to raw with an empty text, and rawValue would return
// that instead.
constexpr std::array<std::pair<DataMimeType::Case, std::string_view>, 8> kMimeTexts{{
    {DataMimeType::Case::jpg, "image/jpeg"},
    {DataMimeType::Case::png, "image/png"},
    {DataMimeType::Case::gif, "image/gif"},
    {DataMimeType::Case::tiff, "image/tiff"},
    {DataMimeType::Case::pdf, "application/pdf"},
    {DataMimeType::Case::vnd, "application/vnd"},
    {DataMimeType::Case::plainText, "text/plain"},
    {DataMimeType::Case::octetStream, "application/octet-stream"},
}};

}  // namespace

DataMimeType DataMimeType::fromData(std::span<const std::uint8_t> data) {
    // Must come first: front() on an empty span is undefined.
    if (data.empty()) return DataMimeType(Case::octetStream);
    switch (data.front()) {
        case 0xFF: return DataMimeType(Case::jpg);
        case 0x89: return DataMimeType(Case::png);
        case 0x47: return DataMimeType(Case::gif);
        case 0x49:
        case 0x4D: return DataMimeType(Case::tiff);
        case 0x25: return DataMimeType(Case::pdf);
        case 0xD0: return DataMimeType(Case::vnd);
        case 0x46: return DataMimeType(Case::plainText);
        default: return DataMimeType(Case::octetStream);
    }
}

DataMimeType DataMimeType::fromRawValue(std::string_view text) {
    for (const auto& [kind, mime] : kMimeTexts)
        if (mime == text) return DataMimeType(kind);
    // Only here is raw_ filled, so values of a named case compare equal by kind alone and raw ones
    // by their text too. "image/PNG" lands here, as the comparison is case-sensitive.
    return DataMimeType(Case::raw, std::string(text));
}

std::string DataMimeType::rawValue() const {
    for (const auto& [kind, mime] : kMimeTexts)
        if (kind == kind_) return std::string(mime);
    return raw_;
}

std::string DataMimeType::fileExtension() const {
    switch (kind_) {
        case Case::jpg: return "jpg";
        case Case::png: return "png";
        case Case::gif: return "gif";
        case Case::tiff: return "tiff";
        case Case::pdf: return "pdf";
        case Case::plainText: return "txt";
        // No usual extension: a generated name goes without one.
        case Case::vnd:
        case Case::octetStream:
        case Case::raw: return {};
    }
    return {};
}

DataMimeType dataMimeType(const std::filesystem::path& file) {
    // The extension may be a view into this string, so it needs a named local that outlives the
    // building of the probe.
    const std::string name = file.string();
    const std::string_view extension = pathExtensionOf(name);
    if (extension.empty()) return DataMimeType::fromRawValue("application/octet-stream");
    // Only the extension is asked, so a whole name the database knows (a
    // "Makefile", a "README") does not stand in for a missing extension.
    static const QMimeDatabase database;
    const QString probe = QStringLiteral("f.") + QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    // MatchExtension looks at the name only, so no file "f.pdf" has to exist: "report.pdf" is
    // asked as "f.pdf" and gives Case::pdf.
    const QMimeType type = database.mimeTypeForFile(probe, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return DataMimeType::fromRawValue("application/octet-stream");
    return DataMimeType::fromRawValue(type.name().toStdString());
}

}  // namespace app
