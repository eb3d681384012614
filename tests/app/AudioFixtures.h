/*
 * Builds two kinds of audio file in memory and returns their bytes, both holding a mono sine tone.
 * The WAV builder knows its sizes beforehand and writes little-endian header fields followed by
 * samples. The AAC builder first runs libavcodec to its end, collects the packets and frees the
 * encoder, and only then writes the big-endian CAF chunks around them by hand. Nothing is kept
 * between calls, and an empty vector from the AAC builder means that encoding was not possible.
 */
#pragma once
// Recordings made by the tests themselves: a sine tone as 16-bit PCM WAV,
// and the same tone as AAC in a CAF file (the voice-message format), made
// with libavcodec's AAC encoder and libavformat's CAF writer.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace apptest {

// The sizes stand ahead of the samples in the file, so they are worked out first. Half a second at
// 8000 Hz gives 4000 samples, 8000 data bytes, a RIFF size of 8036 and 8044 bytes in all.
inline std::vector<std::uint8_t> sineWav(double seconds, int rate = 8000, double frequency = 440) {
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataBytes = samples * 2;
    std::vector<std::uint8_t> out;
    // Lowest byte first, as RIFF wants: 8036 is 0x1F64 and goes out as 64 1F 00 00.
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // Copies exactly four characters and no terminator, which is why "fmt " needs its trailing
    // space.
    auto text = [&out](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
    };
    text("RIFF");
    // The 36 bytes are what follows this field before the samples: 4 for "WAVE", 8 + 16 for the
    // format chunk and 8 for the data chunk's header.
    put32(36 + dataBytes);
    text("WAVE");
    text("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    text("data");
    put32(dataBytes);
    // The value passes through int16_t because converting a negative double straight to an
    // unsigned type is undefined; the second cast then keeps the two's complement bits.
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * frequency * i / rate))));
    return out;
}

// AAC frames from libavcodec's encoder in a CAF file written here (libav's
// CAF writer takes no AAC): "desc", the "kuki" cookie (an MPEG-4 ES
// descriptor around the encoder's AudioSpecificConfig), "pakt" and "data".
// Empty when the encoder is missing.
inline std::vector<std::uint8_t> sineAacCaf(double seconds, int rate = 44100) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return {};
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = rate;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->bit_rate = 64000;
    encoder->time_base = AVRational{1, rate};
    // Asks for the stream configuration in extradata, from which the cookie is built below.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    std::vector<std::vector<std::uint8_t>> packets;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const auto total = static_cast<std::int64_t>(seconds * rate);
    // The && chain opens the encoder only when frame and packet exist, and reads the extradata
    // size only after opening. On failure the loops are skipped but the frees below still run.
    bool ok = frame && packet && avcodec_open2(encoder, codec, nullptr) >= 0 && encoder->extradata_size > 0;
    // Stops at any nonzero result, be it a wish for more input or the end of the stream. The bytes
    // are copied before the packet is released.
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    // Whole frames are sent, so the last may run past the requested length: 44100 samples in
    // frames of 1024 take 44 frames, or 45056 samples.
    for (std::int64_t done = 0; ok && done < total;) {
        // av_frame_unref() at the end of each pass clears these fields, so they are set again
        // every time.
        frame->nb_samples = encoder->frame_size;
        frame->format = encoder->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        frame->sample_rate = rate;
        if (av_frame_get_buffer(frame, 0) < 0) break;
        auto* data = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            data[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * double(done + i) / rate));
        frame->pts = done;
        done += frame->nb_samples;
        if (avcodec_send_frame(encoder, frame) < 0) break;
        av_frame_unref(frame);
        drain();
    }
    if (ok) {
        // A null frame tells the encoder that no input follows, which releases the packets it
        // still holds back.
        avcodec_send_frame(encoder, nullptr);
        drain();
    }
    // Configuration, frame size and priming are copied out now because the context is freed just
    // below.
    const std::vector<std::uint8_t> config(encoder->extradata, encoder->extradata + std::max(0, encoder->extradata_size));
    const int framesPerPacket = encoder->frame_size;
    const int priming = encoder->initial_padding;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (!ok || packets.empty()) return {};

    std::vector<std::uint8_t> out;
    auto be = [&out](std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&out](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
    };
    // The size counts the body alone, without the 12 bytes of type and size in front of it.
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
        tag(type);
        be(body.size(), 8);
        out.insert(out.end(), body.begin(), body.end());
    };
    tag("caff");
    be(1, 2);
    be(0, 2);
    {  // desc: the stream's description
        std::vector<std::uint8_t> body;
        // be() and tag() write to out, so the file so far is parked in body while the chunk is
        // built in out. The second swap puts both back before chunk() appends; the packet table
        // does the same.
        std::swap(out, body);
        double sampleRate = rate;
        std::uint64_t bits = 0;
        // The sample rate is stored as a floating-point number, so its bit pattern is copied into
        // an integer that be() can write highest byte first.
        std::memcpy(&bits, &sampleRate, sizeof bits);
        be(bits, 8);
        tag("aac ");
        be(2, 4);  // AAC LC
        be(0, 4);
        be(static_cast<std::uint64_t>(framesPerPacket), 4);
        be(1, 4);
        be(0, 4);
        std::swap(out, body);
        chunk("desc", body);
    }
    {  // kuki: version and flags, then the ES descriptor
        std::vector<std::uint8_t> k;
        // The length takes a single byte, so a body must stay below 128; in this format a set high
        // bit means another length byte follows. A 5-byte configuration makes the outer body 28
        // bytes.
        auto descriptor = [&k](std::uint8_t type, const std::vector<std::uint8_t>& body) {
            k.push_back(type);
            k.push_back(static_cast<std::uint8_t>(body.size()));
            k.insert(k.end(), body.begin(), body.end());
        };
        std::vector<std::uint8_t> specific;
        specific.push_back(0x05);
        specific.push_back(static_cast<std::uint8_t>(config.size()));
        specific.insert(specific.end(), config.begin(), config.end());
        std::vector<std::uint8_t> decoder{0x40, 0x15, 0, 0, 0, 0, 0, 0xFA, 0, 0, 0, 0xFA, 0};
        decoder.insert(decoder.end(), specific.begin(), specific.end());
        std::vector<std::uint8_t> es{0, 0, 0};
        es.push_back(0x04);
        es.push_back(static_cast<std::uint8_t>(decoder.size()));
        es.insert(es.end(), decoder.begin(), decoder.end());
        es.insert(es.end(), {0x06, 0x01, 0x02});
        k = {0, 0, 0, 0};
        descriptor(0x03, es);
        chunk("kuki", k);
    }
    {  // pakt: packet count, valid frames, priming and remainder, then each size
        std::vector<std::uint8_t> body;
        std::swap(out, body);
        const std::int64_t frames = static_cast<std::int64_t>(packets.size()) * framesPerPacket;
        be(packets.size(), 8);
        be(static_cast<std::uint64_t>(total), 8);
        be(static_cast<std::uint32_t>(priming), 4);
        // Samples to drop at the end. With 45 packets of 1024, a priming of 1024 and 44100 valid
        // samples, 46080 - 1024 - 44100 leaves 956. The clamp keeps a shortfall from wrapping into
        // a huge unsigned number.
        be(static_cast<std::uint32_t>(std::max<std::int64_t>(0, frames - priming - total)), 4);
        for (const auto& p : packets) {
            std::uint64_t size = p.size();
            // Sizes are written in groups of seven bits, highest first, with the top bit set on
            // all but the last. 300 becomes 82 2C.
            std::vector<std::uint8_t> groups{static_cast<std::uint8_t>(size & 0x7F)};
            while (size >>= 7) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (size & 0x7F)));
            out.insert(out.end(), groups.begin(), groups.end());
        }
        std::swap(out, body);
        chunk("pakt", body);
    }
    {  // data: the edit count, then the packets
        std::vector<std::uint8_t> body{0, 0, 0, 0};
        // Packets lie back to back with no separators, so their order must match the sizes in the
        // packet table.
        for (const auto& p : packets) body.insert(body.end(), p.begin(), p.end());
        chunk("data", body);
    }
    return out;
}

}  // namespace apptest
