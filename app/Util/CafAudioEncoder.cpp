// The Core Audio file encoder of voice messages: mono AAC-LC at 32 kbit/s
// from libavcodec, in a CAF file written here, because libavformat's CAF
// writer takes no AAC. The file is written whole when the recording ends:
// "desc", "kuki" (an MPEG-4 ES descriptor around the encoder's
// AudioSpecificConfig), "pakt" (the packet sizes, priming and remainder)
// and "data", in the order that readers which cannot seek need. A voice
// message at 32 kbit/s keeps about 4 kB a second in memory until then.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "app/Util/AudioCodecs.h"
#include "app/Util/AvErrorText.h"
#include "app/Util/VoiceRecorder.h"

namespace app {

namespace {

// Bits per second. The encoder is set to it, and the "kuki" chunk repeats it as both the maximum
// and the average rate.
constexpr std::int64_t kBitRate = 32000;

// Needs the codec table to be loaded, because avText() calls through it. Failures before that
// point build their platform::Error directly.
platform::Error avError(const std::string& what, int code) { return platform::Error{code, what + ": " + avText(code)}; }

// Big-endian chunks of a CAF file.
class CafBytes {
public:
    // Appends the low `bytes` bytes of the value, highest first: be(300, 4) appends 00 00 01 2C.
    void be(std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // Takes exactly four characters, so a shorter name has to be padded, as "aac " is.
    void tag(const char* text) { out_.insert(out_.end(), text, text + 4); }
    void bytes(const std::vector<std::uint8_t>& more) { out_.insert(out_.end(), more.begin(), more.end()); }
    // The eight-byte size counts the body alone, not the type and size fields in front of it.
    void chunk(const char* type, const CafBytes& body) {
        tag(type);
        be(body.out_.size(), 8);
        bytes(body.out_);
    }
    const std::vector<std::uint8_t>& data() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// An MPEG-4 descriptor with a one-byte length (every one here is short).
std::vector<std::uint8_t> descriptor(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    // The type, the length, then the body: type 0x06 with the body 02 becomes 06 01 02. In a
    // descriptor length the top bit means that another length byte follows, so a body has to stay
    // below 128 bytes.
    std::vector<std::uint8_t> out{type, static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Runs open(), then write() any number of times, then finish(). Samples wait in pending_ until
// they fill an encoder frame, and packets gather in data_ with their lengths in sizes_. finish()
// turns those into the file. A non-null codec_ is what marks the encoder as open.
class CafAudioEncoder final : public AudioEncoder {
public:
    ~CafAudioEncoder() override { close(); }

    platform::Result<void> open(const std::filesystem::path& file, int sampleRate) override {
        // Opening again drops whatever an unfinished recording had gathered.
        close();
        auto opened = openEncoder(sampleRate);
        if (!opened) {
            // openEncoder() may stop half-way, so what it had made is freed here. That also puts
            // codec_ back to null, and write() and finish() then refuse.
            close();
            return opened;
        }
        file_ = file;
        // The file exists from the start (empty until the end).
        std::ofstream created(file_, std::ios::binary | std::ios::app);
        if (!created) {
            close();
            return platform::Error{0, "cannot write " + file.filename().string()};
        }
        return {};
    }

    platform::Result<void> write(std::span<const std::int16_t> samples) override {
        if (!codec_) return platform::Error{0, "encoder not open"};
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        std::size_t used = 0;
        // The encoder takes frames of one fixed size. With 1024 samples a frame and 2500 pending,
        // the loop encodes two frames, `used` ends at 2048 and 452 samples wait for the next call.
        const auto frame = static_cast<std::size_t>(codec_->frame_size);
        while (pending_.size() - used >= frame) {
            auto sent = encodeFrame(std::span<const std::int16_t>(pending_.data() + used, frame));
            if (!sent) return sent;
            used += frame;
        }
        // Erased once after the loop, so the remainder is moved a single time and not once per
        // frame.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        return {};
    }

    platform::Result<void> finish() override {
        if (!codec_) return platform::Error{0, "encoder not open"};
        platform::Result<void> result;
        // The last frame is filled with silence; "pakt" says how much of it counts.
        if (!pending_.empty()) {
            // Worked out before encodeFrame(), which adds the whole padded frame to valid_. With
            // 2048 samples encoded and 452 pending this is 2500, while valid_ goes to 3072 and is
            // then set back.
            const auto counted = valid_ + static_cast<std::int64_t>(pending_.size());
            pending_.resize(static_cast<std::size_t>(codec_->frame_size), 0);
            result = encodeFrame(pending_);
            valid_ = counted;
            pending_.clear();
        }
        // A null frame tells the encoder that no more input comes, so it gives out the packets it
        // still holds. They have to be in data_ before the file is written.
        if (result) result = drain(nullptr);
        if (result) result = writeFile();
        // Runs after a failure too, so a new recording needs open() again either way.
        close();
        return result;
    }

private:
    platform::Result<void> openEncoder(int sampleRate) {
        // Has to come before the first codecs() call, which dereferences the table's pointer.
        if (!audioCodecs()) return platform::Error{0, "the audio codec libraries could not be opened"};
        const AVCodec* encoder = codecs().avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder) return platform::Error{0, "no AAC encoder"};
        codec_ = codecs().avcodec_alloc_context3(encoder);
        frame_ = codecs().av_frame_alloc();
        packet_ = codecs().av_packet_alloc();
        if (!codec_ || !frame_ || !packet_) return platform::Error{0, "out of memory"};
        codec_->sample_rate = sampleRate;
        codecs().av_channel_layout_default(&codec_->ch_layout, 1);
        // Planar floats: each channel has its own plane, so for mono the whole frame lies in
        // data[0], where encodeFrame() writes it.
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->bit_rate = kBitRate;
        // One tick is one sample, which lets nextPts_ be a plain count of samples.
        codec_->time_base = AVRational{1, sampleRate};
        // The AudioSpecificConfig for the "kuki" chunk.
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int code = codecs().avcodec_open2(codec_, encoder, nullptr); code < 0)
            return avError("avcodec_open2", code);
        // A frame size of 0 would keep the loop in write() running for ever, and writeFile() needs
        // the extradata for the "kuki" chunk.
        if (codec_->extradata_size <= 0 || codec_->frame_size <= 0) return platform::Error{0, "AAC encoder without set-up"};
        return {};
    }

    platform::Result<void> encodeFrame(std::span<const std::int16_t> samples) {
        // Releases the previous buffer and resets the fields, so format, sample count and layout
        // are set again below. av_frame_get_buffer() works out the size from them and must come
        // after.
        codecs().av_frame_unref(frame_);
        frame_->nb_samples = static_cast<int>(samples.size());
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        codecs().av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        if (int code = codecs().av_frame_get_buffer(frame_, 0); code < 0) return avError("av_frame_get_buffer", code);
        auto* out = reinterpret_cast<float*>(frame_->data[0]);
        // Scales to the range from -1 up to just below 1: -32768 becomes -1.0 and 16384 becomes
        // 0.5.
        for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
        frame_->pts = nextPts_;
        nextPts_ += frame_->nb_samples;
        valid_ += frame_->nb_samples;
        return drain(frame_);
    }

    // Sends one frame, or null to end the stream, then takes packets until the encoder wants more
    // input (EAGAIN) or has nothing left (EOF). One frame may yield no packet or several, and
    // emptying the encoder each time leaves it ready for the next frame.
    platform::Result<void> drain(AVFrame* frame) {
        if (int code = codecs().avcodec_send_frame(codec_, frame); code < 0) return avError("avcodec_send_frame", code);
        for (;;) {
            const int code = codecs().avcodec_receive_packet(codec_, packet_);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
            if (code < 0) return avError("avcodec_receive_packet", code);
            // data_ holds the packets back to back, so these lengths are the only record of where
            // one ends and the next begins.
            sizes_.push_back(static_cast<std::uint64_t>(packet_->size));
            data_.insert(data_.end(), packet_->data, packet_->data + packet_->size);
            codecs().av_packet_unref(packet_);
        }
    }

    // Reads the frame size, extradata and padding from codec_, so it has to run after the draining
    // and before close().
    platform::Result<void> writeFile() {
        const auto framesPerPacket = static_cast<std::uint64_t>(codec_->frame_size);
        CafBytes file;
        file.tag("caff");
        file.be(1, 2);  // version
        file.be(0, 2);  // flags
        CafBytes desc;
        double rate = codec_->sample_rate;
        std::uint64_t rateBits = 0;
        // Copies the bits of the double so that be() can write them in file order: 8000.0 is 40 BF
        // 40 00 00 00 00 00.
        std::memcpy(&rateBits, &rate, sizeof rateBits);
        desc.be(rateBits, 8);
        desc.tag("aac ");
        desc.be(2, 4);  // MPEG-4 AAC LC
        desc.be(0, 4);  // bytes per packet: variable
        desc.be(framesPerPacket, 4);
        desc.be(1, 4);  // channels
        desc.be(0, 4);  // bits per channel: compressed
        file.chunk("desc", desc);

        const std::vector<std::uint8_t> config(codec_->extradata, codec_->extradata + codec_->extradata_size);
        const auto bitRate = static_cast<std::uint32_t>(kBitRate);
        // The descriptors are built from the inside out, because each length must be known before
        // its bytes are written: 0x05 goes into 0x04, which goes into 0x03 with 0x06 after it.
        std::vector<std::uint8_t> decoderConfig{0x40, 0x15, 0, 0, 0};  // AAC, audio stream, buffer size
        for (int shift : {24, 16, 8, 0}) decoderConfig.push_back(static_cast<std::uint8_t>(bitRate >> shift));  // max
        for (int shift : {24, 16, 8, 0}) decoderConfig.push_back(static_cast<std::uint8_t>(bitRate >> shift));  // average
        const auto specific = descriptor(0x05, config);
        decoderConfig.insert(decoderConfig.end(), specific.begin(), specific.end());
        std::vector<std::uint8_t> es{0, 0, 0};  // ES id, flags
        const auto decoder = descriptor(0x04, decoderConfig);
        es.insert(es.end(), decoder.begin(), decoder.end());
        const auto sl = descriptor(0x06, {0x02});
        es.insert(es.end(), sl.begin(), sl.end());
        CafBytes kuki;
        kuki.be(0, 4);  // version and flags
        kuki.bytes(descriptor(0x03, es));
        file.chunk("kuki", kuki);

        CafBytes pakt;
        // Samples the encoder puts before the first real one, which a player has to skip.
        const auto priming = static_cast<std::int64_t>(std::max(0, codec_->initial_padding));
        const auto frames = static_cast<std::int64_t>(sizes_.size() * framesPerPacket);
        // Keeps priming, valid and remainder within the encoded total. With 4 packets of 1024
        // samples, a priming of 1024 and 2500 samples taken, valid is 2500 and the remainder 4096
        // - 1024 - 2500 = 572.
        const auto valid = std::max<std::int64_t>(0, std::min(valid_, frames - priming));
        pakt.be(sizes_.size(), 8);
        pakt.be(static_cast<std::uint64_t>(valid), 8);
        pakt.be(static_cast<std::uint64_t>(priming), 4);
        pakt.be(static_cast<std::uint64_t>(std::max<std::int64_t>(0, frames - priming - valid)), 4);
        for (std::uint64_t size : sizes_) {
            // Seven bits a byte, highest group first, with the top bit set on each byte but the
            // last: 300 becomes 82 2C, and a size below 128 takes one byte.
            std::vector<std::uint8_t> groups{static_cast<std::uint8_t>(size & 0x7F)};
            while (size >>= 7) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (size & 0x7F)));
            pakt.bytes(groups);
        }
        file.chunk("pakt", pakt);

        CafBytes data;
        data.be(0, 4);  // edit count
        data.bytes(data_);
        file.chunk("data", data);

        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data().data()), static_cast<std::streamsize>(file.data().size()));
        // Closed before the test, because buffered bytes may reach the disk only now and a full
        // disk would show up here.
        out.close();
        if (!out) return platform::Error{0, "cannot write " + file_.filename().string()};
        return {};
    }

    // Also runs when nothing is open: the free functions accept null pointers and leave null
    // behind. file_ is kept, and open() sets it anew.
    void close() {
        // Nothing was made without the codec libraries.
        if (audioCodecs()) {
            codecs().av_packet_free(&packet_);
            codecs().av_frame_free(&frame_);
            codecs().avcodec_free_context(&codec_);
        }
        pending_.clear();
        sizes_.clear();
        data_.clear();
        nextPts_ = 0;
        valid_ = 0;
    }

    // These three are owned by this object and freed in close().
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::filesystem::path file_;
    std::int64_t nextPts_ = 0;
    // Samples taken (the padding of the last frame not counted).
    std::int64_t valid_ = 0;
    // Samples still short of a full frame.
    std::vector<std::int16_t> pending_;
    std::vector<std::uint64_t> sizes_;
    std::vector<std::uint8_t> data_;
};

}  // namespace

std::unique_ptr<AudioEncoder> makeCafAudioEncoder() { return std::make_unique<CafAudioEncoder>(); }

}  // namespace app
