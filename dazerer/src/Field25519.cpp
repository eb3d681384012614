#include "Field25519.h"

namespace duzi::field25519 {
namespace {

// Five limbs of 51 bits.
using u128 = unsigned __int128;
struct Fe {
    uint64_t v[5];
};

constexpr uint64_t kMask = (uint64_t{1} << 51) - 1;

uint64_t load64(const uint8_t* p)
{
    uint64_t r = 0;
    for (int i = 7; i >= 0; --i) {
        r = (r << 8) | p[i];
    }
    return r;
}

Fe fromBytes(const uint8_t* s)
{
    Fe h;
    h.v[0] = load64(s) & kMask;
    h.v[1] = (load64(s + 6) >> 3) & kMask;
    h.v[2] = (load64(s + 12) >> 6) & kMask;
    h.v[3] = (load64(s + 19) >> 1) & kMask;
    h.v[4] = (load64(s + 24) >> 12) & kMask;
    return h;
}

Fe carry(const u128 r[5])
{
    Fe h;
    u128 c0 = r[0];
    u128 c1 = r[1] + (c0 >> 51);
    h.v[0] = static_cast<uint64_t>(c0) & kMask;
    u128 c2 = r[2] + (c1 >> 51);
    h.v[1] = static_cast<uint64_t>(c1) & kMask;
    u128 c3 = r[3] + (c2 >> 51);
    h.v[2] = static_cast<uint64_t>(c2) & kMask;
    u128 c4 = r[4] + (c3 >> 51);
    h.v[3] = static_cast<uint64_t>(c3) & kMask;
    h.v[4] = static_cast<uint64_t>(c4) & kMask;
    uint64_t top = static_cast<uint64_t>(c4 >> 51);
    h.v[0] += top * 19;
    h.v[1] += h.v[0] >> 51;
    h.v[0] &= kMask;
    return h;
}

Fe mul(const Fe& a, const Fe& b)
{
    const uint64_t* x = a.v;
    const uint64_t* y = b.v;
    const uint64_t y1 = y[1] * 19, y2 = y[2] * 19, y3 = y[3] * 19, y4 = y[4] * 19;
    u128 r[5];
    r[0] = (u128)x[0] * y[0] + (u128)x[1] * y4 + (u128)x[2] * y3 + (u128)x[3] * y2 + (u128)x[4] * y1;
    r[1] = (u128)x[0] * y[1] + (u128)x[1] * y[0] + (u128)x[2] * y4 + (u128)x[3] * y3 + (u128)x[4] * y2;
    r[2] = (u128)x[0] * y[2] + (u128)x[1] * y[1] + (u128)x[2] * y[0] + (u128)x[3] * y4 + (u128)x[4] * y3;
    r[3] = (u128)x[0] * y[3] + (u128)x[1] * y[2] + (u128)x[2] * y[1] + (u128)x[3] * y[0] + (u128)x[4] * y4;
    r[4] = (u128)x[0] * y[4] + (u128)x[1] * y[3] + (u128)x[2] * y[2] + (u128)x[3] * y[1] + (u128)x[4] * y[0];
    return carry(r);
}

Fe square(const Fe& a, int times = 1)
{
    // Squaring needs 15 limb products where a multiplication needs 25.
    Fe h = a;
    for (int i = 0; i < times; ++i) {
        const uint64_t r0 = h.v[0], r1 = h.v[1], r2 = h.v[2], r3 = h.v[3], r4 = h.v[4];
        const uint64_t d0 = r0 * 2, d1 = r1 * 2, d2 = r2 * 2 * 19, d419 = r4 * 19, d4 = d419 * 2;
        u128 t[5];
        t[0] = (u128)r0 * r0 + (u128)d4 * r1 + (u128)d2 * r3;
        t[1] = (u128)d0 * r1 + (u128)d4 * r2 + (u128)r3 * (r3 * 19);
        t[2] = (u128)d0 * r2 + (u128)r1 * r1 + (u128)d4 * r3;
        t[3] = (u128)d0 * r3 + (u128)d1 * r2 + (u128)r4 * d419;
        t[4] = (u128)d0 * r4 + (u128)d1 * r3 + (u128)r2 * r2;
        h = carry(t);
    }
    return h;
}

Fe add(const Fe& a, const Fe& b)
{
    u128 r[5];
    for (int i = 0; i < 5; ++i) {
        r[i] = (u128)a.v[i] + b.v[i];
    }
    return carry(r);
}

Fe sub(const Fe& a, const Fe& b)
{
    // a + 2p - b keeps every limb positive.
    static const uint64_t twoP[5] = {0xFFFFFFFFFFFDAULL, 0xFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFEULL,
                                     0xFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFEULL};
    u128 r[5];
    for (int i = 0; i < 5; ++i) {
        r[i] = (u128)a.v[i] + twoP[i] - b.v[i];
    }
    return carry(r);
}

// z^(p-2), the inverse of z (0 for z = 0).
Fe invert(const Fe& z)
{
    Fe t0 = square(z);                  // 2
    Fe t1 = square(t0, 2);              // 8
    t1 = mul(z, t1);                    // 9
    t0 = mul(t0, t1);                   // 11
    Fe t2 = square(t0);                 // 22
    t1 = mul(t1, t2);                   // 2^5 - 1
    t2 = square(t1, 5);
    t1 = mul(t2, t1);                   // 2^10 - 1
    t2 = square(t1, 10);
    t2 = mul(t2, t1);                   // 2^20 - 1
    Fe t3 = square(t2, 20);
    t2 = mul(t3, t2);                   // 2^40 - 1
    t2 = square(t2, 10);
    t1 = mul(t2, t1);                   // 2^50 - 1
    t2 = square(t1, 50);
    t2 = mul(t2, t1);                   // 2^100 - 1
    t3 = square(t2, 100);
    t2 = mul(t3, t2);                   // 2^200 - 1
    t2 = square(t2, 50);
    t1 = mul(t2, t1);                   // 2^250 - 1
    t1 = square(t1, 5);                 // 2^255 - 32
    return mul(t1, t0);                 // 2^255 - 21 = p - 2
}

void carryFull(uint64_t* t)
{
    t[1] += t[0] >> 51;
    t[0] &= kMask;
    t[2] += t[1] >> 51;
    t[1] &= kMask;
    t[3] += t[2] >> 51;
    t[2] &= kMask;
    t[4] += t[3] >> 51;
    t[3] &= kMask;
    t[0] += 19 * (t[4] >> 51);
    t[4] &= kMask;
}

void toBytes(const Fe& in, uint8_t* s)
{
    Fe h = in;
    carryFull(h.v);
    carryFull(h.v);
    // Now 0 <= h < 2^255, fully carried. Adding 19 and then 2^255 - 19
    // (limb-wise) and dropping bit 255 leaves h mod p.
    h.v[0] += 19;
    carryFull(h.v);
    h.v[0] += (uint64_t{1} << 51) - 19;
    for (int i = 1; i < 5; ++i) {
        h.v[i] += (uint64_t{1} << 51) - 1;
    }
    h.v[1] += h.v[0] >> 51;
    h.v[0] &= kMask;
    h.v[2] += h.v[1] >> 51;
    h.v[1] &= kMask;
    h.v[3] += h.v[2] >> 51;
    h.v[2] &= kMask;
    h.v[4] += h.v[3] >> 51;
    h.v[3] &= kMask;
    h.v[4] &= kMask;

    const uint64_t w0 = h.v[0] | (h.v[1] << 51);
    const uint64_t w1 = (h.v[1] >> 13) | (h.v[2] << 38);
    const uint64_t w2 = (h.v[2] >> 26) | (h.v[3] << 25);
    const uint64_t w3 = (h.v[3] >> 39) | (h.v[4] << 12);
    const uint64_t words[4] = {w0, w1, w2, w3};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 8; ++b) {
            s[w * 8 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
        }
    }
}

} // namespace

void montgomeryToEdwardsY(const uint8_t u[32], uint8_t y[32])
{
    const Fe one = {{1, 0, 0, 0, 0}};
    const Fe fu = fromBytes(u);
    const Fe numerator = sub(fu, one);
    const Fe denominator = add(fu, one);
    toBytes(mul(numerator, invert(denominator)), y);
}

} // namespace duzi::field25519
