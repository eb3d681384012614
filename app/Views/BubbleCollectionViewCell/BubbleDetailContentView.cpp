#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleImageDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleTextDetailContentView.h"
#include "platform/RecentFirstList.h"

namespace app {

namespace {

// A kept measure is keyed by its text in UTF-8 (half the bytes of the
// QString for the Latin texts a list repeats) and by the place of its font
// among the few fonts the bubbles use: callers often hand in a new copy of
// a font, with a private of its own, and a key holding it kept one a text.
struct MeasuredTextKey {
    QByteArray text;
    int font;
    double width;
    bool operator==(const MeasuredTextKey& other) const {
        return width == other.width && font == other.font && text == other.text;
    }
};

size_t qHash(const MeasuredTextKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font, key.width); }

// The measures of the texts measured last, a few screens of rows, the
// least recently used dropped first: a list's heights stay in its own row
// table, so what is kept here serves the cells and labels that measure a
// shown text again and the names and dates rows repeat (a long list kept
// every text it laid out). Once full it stays full, so its heap does not
// swing with where a list stops.
struct MeasuredTexts {
    // About five screens of rows at a few texts a row: more only held a
    // long list's earlier texts, which its row table answers for anyway.
    static constexpr std::size_t kTexts = 256;
    static constexpr std::size_t kFonts = 32;
    struct Entry {
        MeasuredTextKey key;  // shares its bytes with the index's key
        QSizeF size;
    };
    // Each measure counts one: the bound is a count of texts.
    struct One {
        std::size_t operator()(const Entry&) const { return 1; }
    };
    using Entries = platform::RecentFirstList<Entry, One>;
    Entries entries{kTexts};
    QHash<MeasuredTextKey, Entries::Slot> index;
    std::vector<QFont> fonts;

    // The font's place, added if new; -1 once the fonts are full.
    int fontIndex(const QFont& font) {
        for (std::size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == font) return static_cast<int>(i);
        if (fonts.size() >= kFonts) return -1;
        fonts.push_back(font);
        return static_cast<int>(fonts.size() - 1);
    }
    std::optional<QSizeF> find(const MeasuredTextKey& key) {
        const auto found = index.constFind(key);
        if (found == index.constEnd()) return std::nullopt;
        entries.touch(*found);
        return entries.at(*found).size;
    }
    void keep(MeasuredTextKey key, QSizeF size) {
        const auto at = entries.put(Entry{key, size}, [this](Entry&& old) { index.remove(old.key); });
        if (at) index.insert(std::move(key), *at);
    }
    std::size_t size() const { return static_cast<std::size_t>(index.size()); }
    void clear() {
        entries.clear();
        index = {};
        fonts.clear();
    }
};

MeasuredTexts& measuredTexts() {
    thread_local MeasuredTexts measured;
    return measured;
}

}  // namespace

std::size_t keptBubbleTextMeasures() { return measuredTexts().size(); }

void forgetKeptBubbleTextMeasures() { measuredTexts().clear(); }

QSizeF measuredBubbleText(const QString& text, const QFont& font, double width, KeepTextMeasure keep) {
    if (text.isEmpty()) return {0, 0};
    // A list lays out every row when it is shown or filtered, and its rows
    // repeat names, dates and detail lines: a wrapped layout is far dearer
    // than a lookup. Bounded in count (see MeasuredTexts), in fonts and in
    // the length of a kept text.
    constexpr qsizetype kLongestKeptText = 512;
    MeasuredTexts& measured = measuredTexts();
    width = std::max(0.0, width);
    const auto measure = [&] {
        return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e7), kBubbleTextFlags, text).size();
    };
    if (keep == KeepTextMeasure::no || text.size() > kLongestKeptText) return measure();
    // Most texts are ASCII: their bytes are looked up from the stack, so a
    // lookup that finds its measure allocates nothing.
    char ascii[kLongestKeptText];
    qsizetype length = 0;
    for (const QChar letter : text) {
        if (letter.unicode() >= 0x80) break;
        ascii[length++] = static_cast<char>(letter.unicode());
    }
    const bool isAscii = length == text.size();
    // A text with a lone surrogate has no UTF-8 form of its own, so it is
    // not kept under one.
    if (!isAscii && !text.isValidUtf16()) return measure();
    int fontIndex = measured.fontIndex(font);
    if (fontIndex < 0) {
        measured.clear();
        fontIndex = measured.fontIndex(font);
    }
    MeasuredTextKey key{isAscii ? QByteArray::fromRawData(ascii, length) : text.toUtf8(), fontIndex, width};
    if (const auto found = measured.find(key)) return *found;
    const QSizeF size = measure();
    // A kept key owns its bytes, no more than it needs (the conversion
    // leaves room for three a letter).
    key.text = isAscii ? QByteArray(ascii, length) : QByteArray(key.text.constData(), key.text.size());
    measured.keep(std::move(key), size);
    return size;
}

BubbleContentKind bubbleContentKind(const framework::BubbleDetailContent& content) {
    if (std::holds_alternative<framework::BubbleImageData>(content) || std::holds_alternative<framework::ImageRef>(content))
        return BubbleContentKind::image;
    if (std::holds_alternative<std::shared_ptr<framework::AudioContent>>(content)) return BubbleContentKind::voice;
    return BubbleContentKind::text;
}

const BubbleContentType& bubbleContentType(BubbleContentKind kind) {
    static const BubbleContentType text{BubbleContentKind::text, QStringLiteral("textCellReuseIdentifier_"),
                                        [] { return new BubbleTextDetailContentView; },
                                        &BubbleTextDetailContentView::size};
    static const BubbleContentType image{
        BubbleContentKind::image, QStringLiteral("imageCellReuseIdentifier_"),
        [] { return new BubbleImageDetailContentView; },
        [](double maxWidth, const framework::BubbleDetailContent& content) {
            return BubbleImageDetailContentView::size(maxWidth, content);
        }};
    static const BubbleContentType voice{BubbleContentKind::voice, QStringLiteral("voiceCellReuseIdentifier_"),
                                         [] { return new BubbleAudioDetailContentView; },
                                         &BubbleAudioDetailContentView::size};
    switch (kind) {
        case BubbleContentKind::text: return text;
        case BubbleContentKind::image: return image;
        case BubbleContentKind::voice: return voice;
    }
    return text;
}

}  // namespace app
