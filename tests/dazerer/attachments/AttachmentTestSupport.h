/*
 * Hooks the library's log callback for the duration of a test and supplies deterministic test
 * data, small file helpers and a loop that turns a descriptor back into plaintext. LogLines passes
 * itself as the callback context, so it must outlive library calls that may log while it is
 * registered. Its mutex guards the lines, the trigger and the pending action together.
 */
#pragma once
// Shared by the attachment tests: a private working folder, the library's
// log lines as a list, and a few shortcuts over the descriptor texts.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dazerer/Logger.h"
#include "dazerer/attachments/Attachments.h"
#include "testsupport/TempDir.h"

namespace attachment_test {

using nlohmann::json;

// Collects every log line of the library while it lives.
class LogLines {
public:
    LogLines() { duzi::set_duzi_log_cb(this, &LogLines::collect); }
    ~LogLines() { duzi::set_duzi_log_cb(nullptr, nullptr); }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    bool contains(const std::string& text) const
    {
        // lines() hands back a copy, so the search runs without the lock and logging can go on
        // meanwhile.
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Runs action when a line containing trigger is written.
    void onLine(std::string trigger, std::function<void()> action)
    {
        // A second call replaces a pending trigger and action.
        std::lock_guard<std::mutex> guard(lock_);
        trigger_ = std::move(trigger);
        action_ = std::move(action);
    }

private:
    static void collect(void* context, const char*, const char* message)
    {
        auto* self = static_cast<LogLines*>(context);
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            self->lines_.emplace_back(message);
            if (action_matches(self, message)) {
                // Taken out under the lock but run after it is released: an action that logs, or
                // calls lines(), would otherwise deadlock on the non-recursive mutex.
                action = std::move(self->action_);
                // A moved-from std::function has no guaranteed state; clearing it makes the action
                // run once only.
                self->action_ = nullptr;
            }
        }
        if (action) {
            action();
        }
    }
    static bool action_matches(LogLines* self, const char* message)
    {
        // Reads trigger_ and action_, so the caller must hold lock_.
        return self->action_ && std::string(message).find(self->trigger_) != std::string::npos;
    }

    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::string trigger_;
    std::function<void()> action_;
};

inline std::vector<uint8_t> patternBytes(size_t length, uint32_t seed = 7)
{
    std::vector<uint8_t> data(length);
    uint32_t x = seed;
    for (auto& byte : data) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly. Seed 7
        // gives 61 (0x3D) as its first byte.
        byte = static_cast<uint8_t>(x >> 24);
    }
    return data;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline size_t fileCount(const std::filesystem::path& dir)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

inline int statusOf(const std::string& text)
{
    const json parsed = json::parse(text);
    return parsed.at("status").get<int>();
}

// Decrypts every chunk of a descriptor into one buffer, checking offsets.
inline std::vector<uint8_t> decryptAll(const json& descriptor, const std::string& dir, uint64_t chunkSize)
{
    std::vector<uint8_t> plain;
    for (const auto& entry : descriptor.at("chunks")) {
        std::vector<uint8_t> buffer(chunkSize);
        duzi::Attachments attachments;
        const json result = json::parse(*attachments.decryptChunk(entry.dump(), dir, buffer.data(), buffer.size()));
        EXPECT_EQ(result.at("status"), 0) << entry.dump();
        if (result.at("status") != 0) {
            return {};
        }
        // Chunks must join without gaps: with 1001 bytes in chunks of 1000, the second must report
        // offset 1000.
        EXPECT_EQ(result.at("offset").get<uint64_t>(), plain.size());
        const auto length = result.at("length").get<size_t>();
        plain.insert(plain.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return plain;
}

} // namespace attachment_test
