// Throughput of chunked attachment encryption and decryption against what
// OpenSSL alone reaches for the same work: one counter-mode pass plus one
// HMAC-SHA256 pass over every byte. Chunk files go to a memory-backed folder
// so the figures measure the library, not a disk.
//
//   dazerer_attachments_bench [--short]
// --short: 16 MiB and one-second OpenSSL runs, a quick check that it works;
// its figures mean little.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "dazerer/attachments/Attachments.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Bytes per second that `openssl speed` reports for its last result line.
double opensslSpeed(const std::string& what, int seconds)
{
    const std::string command = "openssl speed -elapsed -seconds " + std::to_string(seconds)
        + " -bytes 262144 " + what + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    char line[512];
    double value = 0;
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        const std::string text(line);
        const size_t k = text.rfind('k');
        const size_t space = text.rfind(' ', k);
        if (k != std::string::npos && space != std::string::npos && k > space + 1 && text.find("type") != 0) {
            value = std::strtod(text.substr(space + 1, k - space - 1).c_str(), nullptr) * 1000.0;
        }
    }
    pclose(pipe);
    return value;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const size_t total = quick ? (size_t{16} << 20) : (size_t{256} << 20);
    const uint64_t chunkSize = 1048576;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("calvoria-attach-bench-" + std::to_string(::getpid()));
    std::vector<uint8_t> plain(total);
    for (size_t i = 0; i < total; ++i) plain[i] = static_cast<uint8_t>(i * 131 + (i >> 12));

    // The best of a few rounds: the machine may be shared, and the slowest
    // rounds measure the neighbours rather than the library.
    const int rounds = quick ? 1 : 3;
    double encryptSeconds = 0;
    double decryptSeconds = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::create_directories(dir);
        duzi::Attachments attachments;
        auto start = std::chrono::steady_clock::now();
        const json descriptor =
            json::parse(*attachments.encryptSplitAttachmentBuffer(plain.data(), total, dir.string(), chunkSize));
        const double encrypted = seconds(start);
        if (descriptor.at("status") != 0) {
            std::fprintf(stderr, "encryption failed: %s\n", descriptor.dump().c_str());
            fs::remove_all(dir);
            return 1;
        }
        std::vector<uint8_t> out(chunkSize);
        bool ok = true;
        start = std::chrono::steady_clock::now();
        for (const auto& entry : descriptor.at("chunks")) {
            const json result =
                json::parse(*attachments.decryptChunk(entry.dump(), dir.string(), out.data(), out.size()));
            const uint64_t offset = result.value("offset", uint64_t{0});
            ok = ok && result.at("status") == 0
                && std::memcmp(out.data(), plain.data() + offset, result.at("length").get<size_t>()) == 0;
        }
        const double decrypted = seconds(start);
        fs::remove_all(dir);
        if (!ok) {
            std::fprintf(stderr, "decryption failed or differs\n");
            return 1;
        }
        encryptSeconds = round == 0 ? encrypted : std::min(encryptSeconds, encrypted);
        decryptSeconds = round == 0 ? decrypted : std::min(decryptSeconds, decrypted);
    }

    const int opensslSeconds = quick ? 1 : 3;
    const double ctr = opensslSpeed("-evp aes-256-ctr", opensslSeconds);
    const double hmac = opensslSpeed("-hmac sha256", opensslSeconds);
    const double mb = 1e6;
    const double encryptRate = static_cast<double>(total) / encryptSeconds / mb;
    const double decryptRate = static_cast<double>(total) / decryptSeconds / mb;
    std::printf("attachment of %zu MiB in %llu-byte chunks, chunk files in %s\n", total >> 20,
                static_cast<unsigned long long>(chunkSize), base.c_str());
    std::printf("encryption: %.0f MB/s\ndecryption: %.0f MB/s\n", encryptRate, decryptRate);
    if (ctr <= 0 || hmac <= 0) {
        std::printf("openssl speed gave no figures: no anchor\n");
        return 0;
    }
    // One counter-mode pass plus one HMAC pass over every byte.
    const double anchor = 1.0 / (mb / ctr + mb / hmac);
    std::printf("openssl aes-256-ctr: %.0f MB/s, hmac(sha256): %.0f MB/s, combined anchor: %.0f MB/s\n", ctr / mb,
                hmac / mb, anchor);
    std::printf("ratio encryption/anchor: %.2f\nratio decryption/anchor: %.2f (target: at least 0.90 each)\n",
                encryptRate / anchor, decryptRate / anchor);
    return 0;
}
