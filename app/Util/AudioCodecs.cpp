/*
 * Builds the table of codec function pointers at run time. The libraries are opened in the order
 * the build lists them, each function name is then looked up through those handles, and the table
 * is handed out only when no name was missing. audioCodecs() does this work on its first call and
 * keeps the outcome, a null one included, so a failed load is not tried again while the process
 * runs.
 */
#include "app/Util/AudioCodecs.h"

#include <dlfcn.h>

#include <type_traits>
#include <string>
#include <vector>

#include "QVLogging/LoggerProvider.h"

namespace app {

namespace {

// The libraries' file names (set by the build from the libraries it
// found).
constexpr const char* kCodecLibraries[] = {CALVORIA_AUDIO_CODEC_LIBRARIES};

// An empty list stands for failure: one library that does not open gives up the whole set, and the
// caller tests only for emptiness.
std::vector<void*> openCodecLibraries() {
    std::vector<void*> handles;
    for (const char* name : kCodecLibraries) {
        // RTLD_NOW resolves the library's function references here, so a missing dependency shows
        // up as a null handle instead of ending the program at a later call. RTLD_LOCAL keeps the
        // symbols out of the global scope, which leaves dlsym on the handle as the way to reach
        // them.
        void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror() clears its text when read, so it is called once and kept. It may be null,
            // which must not reach the string concatenation.
            const char* reason = ::dlerror();
            qvlogging::LoggerProvider::shared()->error(std::string("The audio codec library ") + name +
                                                       " could not be opened: " + (reason ? reason : ""));
            return {};
        }
        handles.push_back(handle);
    }
    return handles;
}

// The table has static storage, so the pointer returned here stays valid for as long as the
// program runs.
const AudioCodecs* loadAudioCodecs() {
    static AudioCodecs codecs{};
    const auto handles = openCodecLibraries();
    if (handles.empty()) return nullptr;
    // Each member has its own function pointer type, so the lambda is generic and casts the symbol
    // to the type of the member it was given. The first library that has the name wins.
    const auto take = [&handles](auto& function, const char* name) {
        for (void* handle : handles) {
            if (void* found = ::dlsym(handle, name)) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(found);
                return true;
            }
        }
        qvlogging::LoggerProvider::shared()->error(std::string("The audio codec libraries lack ") + name);
        return false;
    };
    // The && chain stops looking after the first missing name: one error is logged, and the
    // members after it stay null.
    bool found = true;
        found = found && take(codecs.av_channel_layout_copy, "av_channel_layout_copy");
        found = found && take(codecs.av_channel_layout_default, "av_channel_layout_default");
        found = found && take(codecs.av_channel_layout_uninit, "av_channel_layout_uninit");
        found = found && take(codecs.av_find_best_stream, "av_find_best_stream");
        found = found && take(codecs.av_frame_alloc, "av_frame_alloc");
        found = found && take(codecs.av_frame_free, "av_frame_free");
        found = found && take(codecs.av_frame_get_buffer, "av_frame_get_buffer");
        found = found && take(codecs.av_frame_unref, "av_frame_unref");
        found = found && take(codecs.av_free, "av_free");
        found = found && take(codecs.av_freep, "av_freep");
        found = found && take(codecs.av_malloc, "av_malloc");
        found = found && take(codecs.av_packet_alloc, "av_packet_alloc");
        found = found && take(codecs.av_packet_free, "av_packet_free");
        found = found && take(codecs.av_packet_unref, "av_packet_unref");
        found = found && take(codecs.av_read_frame, "av_read_frame");
        found = found && take(codecs.av_seek_frame, "av_seek_frame");
        found = found && take(codecs.av_strdup, "av_strdup");
        found = found && take(codecs.av_strerror, "av_strerror");
        found = found && take(codecs.avcodec_alloc_context3, "avcodec_alloc_context3");
        found = found && take(codecs.avcodec_find_encoder, "avcodec_find_encoder");
        found = found && take(codecs.avcodec_flush_buffers, "avcodec_flush_buffers");
        found = found && take(codecs.avcodec_free_context, "avcodec_free_context");
        found = found && take(codecs.avcodec_open2, "avcodec_open2");
        found = found && take(codecs.avcodec_parameters_to_context, "avcodec_parameters_to_context");
        found = found && take(codecs.avcodec_receive_frame, "avcodec_receive_frame");
        found = found && take(codecs.avcodec_receive_packet, "avcodec_receive_packet");
        found = found && take(codecs.avcodec_send_frame, "avcodec_send_frame");
        found = found && take(codecs.avcodec_send_packet, "avcodec_send_packet");
        found = found && take(codecs.avformat_alloc_context, "avformat_alloc_context");
        found = found && take(codecs.avformat_close_input, "avformat_close_input");
        found = found && take(codecs.avformat_find_stream_info, "avformat_find_stream_info");
        found = found && take(codecs.avformat_free_context, "avformat_free_context");
        found = found && take(codecs.avformat_open_input, "avformat_open_input");
        found = found && take(codecs.avio_alloc_context, "avio_alloc_context");
        found = found && take(codecs.avio_context_free, "avio_context_free");
        found = found && take(codecs.swr_alloc_set_opts2, "swr_alloc_set_opts2");
        found = found && take(codecs.swr_convert, "swr_convert");
        found = found && take(codecs.swr_free, "swr_free");
        found = found && take(codecs.swr_get_out_samples, "swr_get_out_samples");
        found = found && take(codecs.swr_init, "swr_init");
    // A partly filled table must not leave this function, because callers call through the members
    // without testing them.
    return found ? &codecs : nullptr;
}

}  // namespace

const AudioCodecs* audioCodecs() {
    // The language runs this initialiser once, even when several threads arrive together.
    static const AudioCodecs* const codecs = loadAudioCodecs();
    return codecs;
}

}  // namespace app
