// Our primitives against the libraries they wrap, called directly: key
// agreement, signing and verification (libsodium) and AES-256-CBC of 1 MiB
// (OpenSSL). One run prints every pair and our overhead on each.

#include "Field25519.h"
#include "dazerer/AesCbc.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Logger.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace duzi;

namespace {

constexpr size_t kMiB = 1024 * 1024;

// Inputs shared by both sides of a pair, so that ours and the direct call work on the same keys,
// message and buffers. The member order matters: message is initialised from alice, which
// therefore has to be declared first.
struct Fixture {
    std::unique_ptr<const DhKeyPair> alice = EcCurve::generateKeyPair(Curve25519);
    std::unique_ptr<const DhKeyPair> bob = EcCurve::generateKeyPair(Curve25519);
    std::string message = alice->getPublicKey().serialize();  // a signed pre-key's encoded form
    uint8_t signature[64] = {};
    uint8_t edPublic[32] = {};
    std::string key = std::string(32, 'k');
    std::string iv = std::string(16, 'i');
    std::string plain = std::string(kMiB, 'p');
    std::string cipher;

    // The signature has to be made before edPublic is finished, because the sign bit of the
    // Edwards key is read from the signature's last byte.
    Fixture()
    {
        EcCurve::calculateSignature(alice->getPrivateKey(), reinterpret_cast<const uint8_t*>(message.data()),
                                    message.size(), signature, sizeof(signature));
        field25519::montgomeryToEdwardsY(alice->getPublicKey().getPublicKeyPointer(), edPublic);
        // A Curve25519 public key does not tell the sign of the Edwards point, so the conversion
        // yields only y and the sign comes from the top bit of the signature. With edPublic[31] =
        // 0x12 and signature[63] = 0x85 the result is 0x12 | 0x80 = 0x92.
        edPublic[31] = static_cast<uint8_t>((edPublic[31] & 0x7F) | (signature[63] & 0x80));
        aesCbcEncrypt(key, iv, plain, &cipher);
    }
};

Fixture& fixture()
{
    // Built on the first call and then shared. main makes that call after sodium_init() and before
    // the benchmarks run, so key generation and the 1 MiB encryption are not timed.
    static Fixture f;
    return f;
}

void agreementOurs(benchmark::State& state)
{
    auto& f = fixture();
    uint8_t out[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EcCurve::calculateAgreement(f.bob->getPublicKey(), f.alice->getPrivateKey(), out, sizeof(out)));
    }
}

void agreementSodium(benchmark::State& state)
{
    auto& f = fixture();
    uint8_t out[32];
    for (auto _ : state) {
        // The scalar comes first here and the public point second, the reverse of
        // calculateAgreement. Both benchmarks combine the private key of alice with the public key
        // of bob.
        benchmark::DoNotOptimize(crypto_scalarmult(out, f.alice->getPrivateKey().privateData(),
                                                   f.bob->getPublicKey().getPublicKeyPointer()));
    }
}

void signOurs(benchmark::State& state)
{
    auto& f = fixture();
    uint8_t signature[64];
    const auto* message = reinterpret_cast<const uint8_t*>(f.message.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EcCurve::calculateSignature(f.alice->getPrivateKey(), message, f.message.size(),
                                                             signature, sizeof(signature)));
    }
}

// The same signature composed from libsodium's primitives, with libsodium's
// own random bytes: the work our signer cannot avoid.
void signSodium(benchmark::State& state)
{
    auto& f = fixture();
    const uint8_t* a = f.alice->getPrivateKey().privateData();
    const auto* message = reinterpret_cast<const uint8_t*>(f.message.data());
    // This block, 0xFE followed by 31 bytes of 0xFF, opens the nonce hash. It cannot be the
    // encoding of a valid point, so the nonce hash never has the same input as the challenge hash
    // below, which opens with R.
    static const uint8_t prefix[32] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The reduce function reads 64 bytes, so the 32-byte key is widened with zeros. It is done
    // once, outside the timed loop, since the key does not change.
    uint8_t wide[64] = {};
    std::memcpy(wide, a, 32);
    uint8_t aReduced[32];
    crypto_core_ed25519_scalar_reduce(aReduced, wide);
    for (auto _ : state) {
        uint8_t z[64], A[32], digest[64], r[32], R[32], h[32], ha[32], sig[64];
        randombytes_buf(z, sizeof(z));
        crypto_scalarmult_ed25519_base_noclamp(A, a);
        crypto_hash_sha512_state st;
        crypto_hash_sha512_init(&st);
        crypto_hash_sha512_update(&st, prefix, 32);
        crypto_hash_sha512_update(&st, a, 32);
        crypto_hash_sha512_update(&st, message, f.message.size());
        crypto_hash_sha512_update(&st, z, 64);
        crypto_hash_sha512_final(&st, digest);
        // The 64-byte digest is reduced modulo the group order to give the nonce r. Starting from
        // 512 bits keeps r practically uniform.
        crypto_core_ed25519_scalar_reduce(r, digest);
        // The variant without clamping is required: clamping would alter r inside the
        // multiplication, and R would no longer match the r added into the signature below.
        crypto_scalarmult_ed25519_base_noclamp(R, r);
        crypto_hash_sha512_init(&st);
        // R, A, message is the hash order of plain Ed25519, which is why an ordinary Ed25519
        // verifier can check the result.
        crypto_hash_sha512_update(&st, R, 32);
        crypto_hash_sha512_update(&st, A, 32);
        crypto_hash_sha512_update(&st, message, f.message.size());
        crypto_hash_sha512_final(&st, digest);
        crypto_core_ed25519_scalar_reduce(h, digest);
        crypto_core_ed25519_scalar_mul(ha, h, aReduced);
        std::memcpy(sig, R, 32);
        // The second half is s = r + h * a modulo the group order, and it is stored right behind
        // R.
        crypto_core_ed25519_scalar_add(sig + 32, r, ha);
        // s is below 2^253, so the top bit of its last byte is free to carry the sign of A. With
        // sig[63] = 0x0A and A[31] = 0xC3 the byte becomes 0x8A.
        sig[63] = static_cast<uint8_t>((sig[63] & 0x7F) | (A[31] & 0x80));
        benchmark::DoNotOptimize(sig);
    }
}

void verifyOurs(benchmark::State& state)
{
    auto& f = fixture();
    const auto* message = reinterpret_cast<const uint8_t*>(f.message.data());
    for (auto _ : state) {
        // This takes the Curve25519 public key, while the direct benchmark gets the finished
        // edPublic, so the key conversion counts as our overhead.
        benchmark::DoNotOptimize(
            EcCurve::verifySignature(f.alice->getPublicKey(), message, f.message.size(), f.signature, 64));
    }
}

// libsodium's verification with the Edwards key already at hand.
void verifySodium(benchmark::State& state)
{
    auto& f = fixture();
    uint8_t plain[64];
    std::memcpy(plain, f.signature, 64);
    // libsodium rejects an s that is not below the group order, so the borrowed sign bit has to
    // go: 0x8A becomes 0x0A. This is done on a copy, because verifyOurs needs the fixture's
    // signature with the bit still set.
    plain[63] &= 0x7F;
    const auto* message = reinterpret_cast<const uint8_t*>(f.message.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto_sign_ed25519_verify_detached(plain, message, f.message.size(), f.edPublic));
    }
}

void cbcEncryptOurs(benchmark::State& state)
{
    auto& f = fixture();
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(aesCbcEncrypt(f.key, f.iv, f.plain, &out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

void cbcEncryptOpenSsl(benchmark::State& state)
{
    auto& f = fixture();
    // Padding adds a whole block when the input is already a multiple of 16, so 1048576 bytes of
    // plaintext give 1048592 bytes of output.
    std::vector<uint8_t> out(kMiB + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, m = 0;
        // The context is reused, but key and IV are set again in each iteration. Every message
        // thus starts from the same IV, and the key setup is part of the measured time.
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const uint8_t*>(f.key.data()),
                           reinterpret_cast<const uint8_t*>(f.iv.data()));
        EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const uint8_t*>(f.plain.data()),
                          static_cast<int>(f.plain.size()));
        // Final writes the padding block behind the n bytes that Update produced, hence the
        // offset.
        EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

void cbcDecryptOurs(benchmark::State& state)
{
    auto& f = fixture();
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(aesCbcDecrypt(f.key, f.iv, f.cipher, &out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

void cbcDecryptOpenSsl(benchmark::State& state)
{
    auto& f = fixture();
    std::vector<uint8_t> out(f.cipher.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const uint8_t*>(f.key.data()),
                           reinterpret_cast<const uint8_t*>(f.iv.data()));
        // With padding off, Update also hands out the last block instead of holding it back, so no
        // Final call is needed and the output is as long as the input.
        EVP_CIPHER_CTX_set_padding(ctx, 0);  // ours leaves the padding to the caller too
        EVP_DecryptUpdate(ctx, out.data(), &n, reinterpret_cast<const uint8_t*>(f.cipher.data()),
                          static_cast<int>(f.cipher.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

// Prints the usual table, then our overhead per operation.
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    // May be called many times, with one batch of results each. The times collect in cpuTime_
    // until Finalize compares them.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the mean speaks for a benchmark, else its one run.
        for (const auto& run : runs) {
            // A failed benchmark leaves no entry, and Finalize then leaves out its pair.
            if (run.error_occurred) {
                continue;
            }
            // run_name carries no aggregate suffix, so a mean and the single runs behind it share
            // one key, such as "verify/ours".
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                cpuTime_[name] = run.GetAdjustedCPUTime();
                fromMean_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && fromMean_.count(name) == 0) {
                cpuTime_[name] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %14s %14s %10s\n", "operation", "ours", "direct", "overhead");
        // These names must equal the part before the slash in the names registered in main. An
        // operation that was filtered out on the command line is missing from the map and is
        // skipped, as is a zero time that would be divided by.
        for (const char* op : {"agreement", "sign", "verify", "aes256cbc_encrypt_1MiB", "aes256cbc_decrypt_1MiB"}) {
            const auto ours = cpuTime_.find(std::string(op) + "/ours");
            const auto direct = cpuTime_.find(std::string(op) + "/direct");
            if (ours == cpuTime_.end() || direct == cpuTime_.end() || direct->second <= 0) {
                continue;
            }
            // For example, 52.5 against 50.0 gives 100 * 2.5 / 50.0 = 5.0%.
            std::printf("%-28s %14.1f %14.1f %9.1f%%\n", op, ours->second, direct->second,
                        100.0 * (ours->second - direct->second) / direct->second);
        }
        std::printf("(times in the unit of the table above; target: overhead under 5%% on verify, under 10%% on "
                    "the others)\n");
    }

private:
    std::map<std::string, double> cpuTime_;
    std::set<std::string> fromMean_;
};

} // namespace

int main(int argc, char** argv)
{
    // Only a negative value is a failure; 1 means that libsodium was already initialised.
    if (sodium_init() < 0) {
        return 1;
    }
    // The library's default level; lines go nowhere without a callback.
    setDuziLogLevel(5);
    fixture();

    benchmark::RegisterBenchmark("agreement/ours", agreementOurs);
    benchmark::RegisterBenchmark("agreement/direct", agreementSodium);
    benchmark::RegisterBenchmark("sign/ours", signOurs);
    benchmark::RegisterBenchmark("sign/direct", signSodium);
    benchmark::RegisterBenchmark("verify/ours", verifyOurs);
    benchmark::RegisterBenchmark("verify/direct", verifySodium);
    // Both halves of a pair need the same unit, because the reporter compares the adjusted times
    // as plain numbers.
    benchmark::RegisterBenchmark("aes256cbc_encrypt_1MiB/ours", cbcEncryptOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("aes256cbc_encrypt_1MiB/direct", cbcEncryptOpenSsl)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("aes256cbc_decrypt_1MiB/ours", cbcDecryptOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("aes256cbc_decrypt_1MiB/direct", cbcDecryptOpenSsl)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so whatever is left over is a mistake
    // on the command line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
