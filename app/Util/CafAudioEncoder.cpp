// The Core Audio file encoder of voice messages (libavformat/libavcodec):
// AAC (32 kbit/s) where the container writer takes it, else ALAC.

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "app/Util/VoiceRecorder.h"

namespace app {

namespace {

std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

platform::Error avError(const std::string& what, int code) { return platform::Error{code, what + ": " + avText(code)}; }

class CafAudioEncoder final : public AudioEncoder {
public:
    ~CafAudioEncoder() override { close(); }

    platform::Result<void> open(const std::filesystem::path& file, int sampleRate) override {
        close();
        // AAC first; a container writer that refuses it gets lossless ALAC.
        auto opened = openWith(file, sampleRate, AV_CODEC_ID_AAC);
        if (!opened) {
            close();
            opened = openWith(file, sampleRate, AV_CODEC_ID_ALAC);
        }
        if (!opened) close();
        return opened;
    }

    platform::Result<void> write(std::span<const std::int16_t> samples) override {
        if (!codec_) return platform::Error{0, "encoder not open"};
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        std::size_t used = 0;
        while (pending_.size() - used >= static_cast<std::size_t>(frameSize_)) {
            auto sent = encodeFrame(std::span<const std::int16_t>(pending_.data() + used, static_cast<std::size_t>(frameSize_)));
            if (!sent) return sent;
            used += static_cast<std::size_t>(frameSize_);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        return {};
    }

    platform::Result<void> finish() override {
        if (!codec_) return platform::Error{0, "encoder not open"};
        platform::Result<void> result;
        if (!pending_.empty()) {
            // The last frame is filled with silence where the encoder wants whole frames.
            if (!(codec_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
                pending_.resize(static_cast<std::size_t>(frameSize_), 0);
            result = encodeFrame(pending_);
            pending_.clear();
        }
        if (result) result = drain(nullptr);
        if (result) {
            const int code = av_write_trailer(format_);
            if (code < 0) result = avError("av_write_trailer", code);
        }
        close();
        return result;
    }

private:
    platform::Result<void> openWith(const std::filesystem::path& file, int sampleRate, AVCodecID id) {
        const AVCodec* encoder = avcodec_find_encoder(id);
        if (!encoder) return platform::Error{0, std::string("no encoder for ") + avcodec_get_name(id)};
        int code = avformat_alloc_output_context2(&format_, nullptr, "caf", file.c_str());
        if (code < 0 || !format_) return avError("avformat_alloc_output_context2", code);
        AVStream* stream = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(encoder);
        if (!stream || !codec_) return platform::Error{0, "out of memory"};
        codec_->sample_rate = sampleRate;
        av_channel_layout_default(&codec_->ch_layout, 1);
        codec_->sample_fmt = pickFormat(encoder);
        if (id == AV_CODEC_ID_AAC) codec_->bit_rate = 32000;
        codec_->time_base = AVRational{1, sampleRate};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((code = avcodec_open2(codec_, encoder, nullptr)) < 0) return avError("avcodec_open2", code);
        if ((code = avcodec_parameters_from_context(stream->codecpar, codec_)) < 0)
            return avError("avcodec_parameters_from_context", code);
        stream->time_base = codec_->time_base;
        if ((code = avio_open(&format_->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) return avError("avio_open", code);
        if ((code = avformat_write_header(format_, nullptr)) < 0) return avError("avformat_write_header", code);
        stream_ = stream;
        frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 4096;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_) return platform::Error{0, "out of memory"};
        return {};
    }

    static AVSampleFormat pickFormat(const AVCodec* encoder) {
        if (!encoder->sample_fmts) return AV_SAMPLE_FMT_S16;
        for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) return *f;
        return encoder->sample_fmts[0];
    }

    platform::Result<void> encodeFrame(std::span<const std::int16_t> samples) {
        av_frame_unref(frame_);
        frame_->nb_samples = static_cast<int>(samples.size());
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        int code = av_frame_get_buffer(frame_, 0);
        if (code < 0) return avError("av_frame_get_buffer", code);
        // Mono: one plane whatever the layout, so planar and packed agree.
        switch (codec_->sample_fmt) {
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                std::copy(samples.begin(), samples.end(), reinterpret_cast<std::int16_t*>(frame_->data[0]));
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P: {
                auto* out = reinterpret_cast<std::int32_t*>(frame_->data[0]);
                for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<std::int32_t>(samples[i]) * 65536;
                break;
            }
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP: {
                auto* out = reinterpret_cast<float*>(frame_->data[0]);
                for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
                break;
            }
            default: return platform::Error{0, "unsupported sample format"};
        }
        frame_->pts = nextPts_;
        nextPts_ += frame_->nb_samples;
        return drain(frame_);
    }

    platform::Result<void> drain(AVFrame* frame) {
        int code = avcodec_send_frame(codec_, frame);
        if (code < 0) return avError("avcodec_send_frame", code);
        for (;;) {
            code = avcodec_receive_packet(codec_, packet_);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
            if (code < 0) return avError("avcodec_receive_packet", code);
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            code = av_interleaved_write_frame(format_, packet_);
            if (code < 0) return avError("av_interleaved_write_frame", code);
        }
    }

    void close() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (format_) {
            if (format_->pb) avio_closep(&format_->pb);
            avformat_free_context(format_);
            format_ = nullptr;
        }
        stream_ = nullptr;
        pending_.clear();
        nextPts_ = 0;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int frameSize_ = 0;
    std::int64_t nextPts_ = 0;
    std::vector<std::int16_t> pending_;
};

}  // namespace

std::unique_ptr<AudioEncoder> makeCafAudioEncoder() { return std::make_unique<CafAudioEncoder>(); }

}  // namespace app
