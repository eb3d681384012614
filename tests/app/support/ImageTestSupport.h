#pragma once
// Pictures for the image tests, made in memory: PNGs of a given size and
// minimal GIFs whose logical screen, frame count and frame delay are chosen
// freely (each frame one pixel), so a test can declare huge sides or many
// frames without storing them; and a file of given bytes, with its folders.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace apptest {

// A plain picture of one colour in a format Qt writes ("PNG", "JPEG" ...).
inline QByteArray imageBytes(int width, int height, const char* format, Qt::GlobalColor colour = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray pngBytes(int width, int height) { return imageBytes(width, height, "PNG"); }

// A GIF89a of `frames` one-pixel frames on a `width` × `height` screen,
// each frame shown `delayHundredths` hundredths of a second.
inline QByteArray gifBytes(int width, int height, int frames, int delayHundredths) {
    QByteArray gif("GIF89a");
    auto word = [&gif](int value) {
        gif.append(static_cast<char>(value & 0xFF));
        gif.append(static_cast<char>((value >> 8) & 0xFF));
    };
    word(width);
    word(height);
    gif.append(static_cast<char>(0x80));  // a global table of two colours
    gif.append('\0');
    gif.append('\0');
    gif.append(QByteArray::fromHex("000000ffffff"));
    gif.append(QByteArray::fromHex("21ff0b4e45545343415045322e300301000000"));  // loop forever
    for (int i = 0; i < frames; ++i) {
        gif.append(QByteArray::fromHex("21f90400"));
        word(delayHundredths);
        gif.append(QByteArray::fromHex("0000"));
        // At 0,0, 1 × 1, no own table; LZW of 2 bits: clear, colour 0, end.
        gif.append(QByteArray::fromHex("2c" "00000000" "01000100" "00" "02" "024401" "00"));
    }
    gif.append(';');
    return gif;
}

// Writes `bytes` to `path`, making the folders on the way.
inline void writeFile(const std::filesystem::path& path, const QByteArray& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

}  // namespace apptest
