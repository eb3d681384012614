#include "Field25519.h"

namespace duzi::field25519 {
namespace {

// Five limbs of 51 bits.
using u128 = unsigned __int128;
using i128 = __int128;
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

// The inverse below runs in variable time, which is sound because the value
// inverted comes from a public key. It follows the divstep method of
// Bernstein and Yang: f and g start as p and z and shrink together as a gcd
// computation does, 62 steps at a time driven by their lowest bits only,
// while d and e track f = d·z and g = e·z modulo p. When g reaches 0, f is ±1 and ±d is
// the inverse. It costs a fraction of the 265 multiplications of the power
// chain it replaces, which showed as a tenth of every signature check.

// Numbers as five signed limbs of 62 bits: limbs 0..3 in [0, 2^62), the top
// one carrying the sign.
struct Signed62 {
    int64_t v[5];
};

constexpr uint64_t kMask62 = (uint64_t{1} << 62) - 1;

// p as limbs; the unnormalised form {-19, 0, 0, 0, 128} has the same value
// and makes multiples of p cheap to add.
constexpr Signed62 kP = {{static_cast<int64_t>(kMask62 - 18), static_cast<int64_t>(kMask62),
                          static_cast<int64_t>(kMask62), static_cast<int64_t>(kMask62), 127}};

// p^-1 mod 2^64 by Newton's iteration (each step doubles the correct bits).
constexpr uint64_t inverseMod64(uint64_t a)
{
    uint64_t x = a;  // right to 3 bits for odd a
    for (int i = 0; i < 5; ++i) {
        x *= 2 - a * x;
    }
    return x;
}
constexpr uint64_t kPInverse62 = inverseMod64(uint64_t{0} - 19) & kMask62;
static_assert(((uint64_t{0} - 19) * kPInverse62 & kMask62) == 1);

// The 2x2 matrix of 62 divsteps, scaled so that [u v; q r]·[f; g] = 2^62·[f'; g'].
struct Steps {
    int64_t u, v, q, r;
};

// 62 divsteps on the low 64 bits of f and g (which decide them). A step
// with g odd first makes g even, by g - f with f and g swapped when delta is
// positive, else by g + f; each halving of g then counts as one step.
int64_t divsteps62(int64_t delta, uint64_t f, uint64_t g, Steps* out)
{
    uint64_t u = 1, v = 0, q = 0, r = 1;
    int left = 62;
    for (;;) {
        const int zeros = __builtin_ctzll(g | (~uint64_t{0} << left));
        g >>= zeros;
        u <<= zeros;
        v <<= zeros;
        delta += zeros;
        left -= zeros;
        if (left == 0) {
            break;
        }
        if (delta > 0) {
            const uint64_t of = f, ou = u, ov = v;
            f = g;
            u = q;
            v = r;
            g -= of;
            q -= ou;
            r -= ov;
            delta = -delta;
        } else {
            g += f;
            q += u;
            r += v;
        }
    }
    *out = {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q), static_cast<int64_t>(r)};
    return delta;
}

// [f; g] = [u v; q r]·[f; g] / 2^62, exactly (the low 62 bits cancel).
void applyToFg(const Steps& s, Signed62* f, Signed62* g)
{
    i128 cf = static_cast<i128>(s.u) * f->v[0] + static_cast<i128>(s.v) * g->v[0];
    i128 cg = static_cast<i128>(s.q) * f->v[0] + static_cast<i128>(s.r) * g->v[0];
    cf >>= 62;
    cg >>= 62;
    for (int i = 1; i < 5; ++i) {
        cf += static_cast<i128>(s.u) * f->v[i] + static_cast<i128>(s.v) * g->v[i];
        cg += static_cast<i128>(s.q) * f->v[i] + static_cast<i128>(s.r) * g->v[i];
        f->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cf) & kMask62);
        g->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cg) & kMask62);
        cf >>= 62;
        cg >>= 62;
    }
    f->v[4] = static_cast<int64_t>(cf);
    g->v[4] = static_cast<int64_t>(cg);
}

// [d; e] = [u v; q r]·[d; e] / 2^62 mod p: a multiple of p (below 2^62·p)
// is added first so that the division is exact. Each call may add up to p
// to the magnitudes, which stay far from overflowing the top limb.
void applyToDe(const Steps& s, Signed62* d, Signed62* e)
{
    i128 cd = static_cast<i128>(s.u) * d->v[0] + static_cast<i128>(s.v) * e->v[0];
    i128 ce = static_cast<i128>(s.q) * d->v[0] + static_cast<i128>(s.r) * e->v[0];
    const int64_t md = static_cast<int64_t>((uint64_t{0} - kPInverse62 * static_cast<uint64_t>(cd)) & kMask62);
    const int64_t me = static_cast<int64_t>((uint64_t{0} - kPInverse62 * static_cast<uint64_t>(ce)) & kMask62);
    cd += static_cast<i128>(md) * -19;
    ce += static_cast<i128>(me) * -19;
    cd >>= 62;
    ce >>= 62;
    for (int i = 1; i < 5; ++i) {
        cd += static_cast<i128>(s.u) * d->v[i] + static_cast<i128>(s.v) * e->v[i];
        ce += static_cast<i128>(s.q) * d->v[i] + static_cast<i128>(s.r) * e->v[i];
        if (i == 4) {
            cd += static_cast<i128>(md) * 128;
            ce += static_cast<i128>(me) * 128;
        }
        d->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cd) & kMask62);
        e->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(ce) & kMask62);
        cd >>= 62;
        ce >>= 62;
    }
    d->v[4] = static_cast<int64_t>(cd);
    e->v[4] = static_cast<int64_t>(ce);
}

Signed62 fromCanonicalBytes(const uint8_t* s)
{
    const uint64_t w0 = load64(s), w1 = load64(s + 8), w2 = load64(s + 16), w3 = load64(s + 24);
    return {{static_cast<int64_t>(w0 & kMask62), static_cast<int64_t>(((w0 >> 62) | (w1 << 2)) & kMask62),
             static_cast<int64_t>(((w1 >> 60) | (w2 << 4)) & kMask62),
             static_cast<int64_t>(((w2 >> 58) | (w3 << 6)) & kMask62), static_cast<int64_t>(w3 >> 56)}};
}

// A field element from a non-negative number below 2^262 in limbs 0..3 in
// [0, 2^62): bits from 255 up fold back as 19 each (2^255 = 19 mod p).
Fe fromSigned62(const Signed62& a)
{
    const auto* v = reinterpret_cast<const uint64_t*>(a.v);
    uint64_t w[4] = {v[0] | (v[1] << 62), (v[1] >> 2) | (v[2] << 60), (v[2] >> 4) | (v[3] << 58),
                     (v[3] >> 6) | (v[4] << 56)};
    const uint64_t high = (w[3] >> 63) | ((v[4] >> 8) << 1);
    w[3] &= ~(uint64_t{1} << 63);
    uint8_t bytes[32];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 8; ++b) {
            bytes[i * 8 + b] = static_cast<uint8_t>(w[i] >> (8 * b));
        }
    }
    Fe h = fromBytes(bytes);
    h.v[0] += high * 19;
    return h;
}

// Limbs 0..3 back into [0, 2^62), carrying into the signed top limb.
void normalize(Signed62* a)
{
    for (int i = 0; i < 4; ++i) {
        a->v[i + 1] += a->v[i] >> 62;
        a->v[i] &= static_cast<int64_t>(kMask62);
    }
}

// z^-1 for z != 0 mod p, 0 for z = 0.
Fe invertPublic(const Fe& z)
{
    uint8_t canonical[32];
    toBytes(z, canonical);
    Signed62 f = kP;
    Signed62 g = fromCanonicalBytes(canonical);
    Signed62 d = {{0, 0, 0, 0, 0}};
    Signed62 e = {{1, 0, 0, 0, 0}};
    int64_t delta = 1;
    // At most 741 divsteps for numbers below 2^256 (Bernstein and Yang's
    // bound), so 12 rounds of 62; the limit only guards against a fault.
    for (int round = 0; round < 16; ++round) {
        if ((g.v[0] | g.v[1] | g.v[2] | g.v[3] | g.v[4]) == 0) {
            break;
        }
        Steps steps;
        delta = divsteps62(delta, static_cast<uint64_t>(f.v[0]), static_cast<uint64_t>(g.v[0]), &steps);
        applyToFg(steps, &f, &g);
        applyToDe(steps, &d, &e);
    }
    const bool fIsOne = f.v[0] == 1 && (f.v[1] | f.v[2] | f.v[3] | f.v[4]) == 0;
    const bool fIsMinusOne = f.v[4] == -1 && f.v[0] == static_cast<int64_t>(kMask62) &&
                             (f.v[1] & f.v[2] & f.v[3]) == static_cast<int64_t>(kMask62);
    if (!fIsOne && !fIsMinusOne) {
        return {{0, 0, 0, 0, 0}};  // z = 0 mod p: no inverse
    }
    // |d| < 17p here; make it non-negative (with the sign of f) by adding 32p.
    const int64_t sign = fIsOne ? 1 : -1;
    Signed62 r;
    for (int i = 0; i < 5; ++i) {
        r.v[i] = sign * d.v[i];
    }
    r.v[0] += 32 * -19;
    r.v[4] += 32 * 128;
    normalize(&r);
    return fromSigned62(r);
}

} // namespace

void montgomeryToEdwardsY(const uint8_t u[32], uint8_t y[32])
{
    const Fe one = {{1, 0, 0, 0, 0}};
    const Fe fu = fromBytes(u);
    const Fe numerator = sub(fu, one);
    const Fe denominator = add(fu, one);
    toBytes(mul(numerator, invertPublic(denominator)), y);
}

} // namespace duzi::field25519
