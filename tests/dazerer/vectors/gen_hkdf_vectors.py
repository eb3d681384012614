#!/usr/bin/python3
"""Generates hkdf_sha256.txt: the SHA-256 cases of RFC 5869 (A.1-A.3, copied
as published) and cases of the library's derivation, computed here with
Python's own hmac module: salt of 32 zero bytes and PREFIX bytes of 0xFF in
front of the input key material."""
import hashlib
import hmac
import sys

RFC = """# RFC 5869 A.1
IKM = 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b
SALT = 000102030405060708090a0b0c
INFO = f0f1f2f3f4f5f6f7f8f9
PREFIX = 0
PRK = 077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5
OKM = 3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865

# RFC 5869 A.2
IKM = 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f
SALT = 606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf
INFO = b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
PREFIX = 0
PRK = 06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244
OKM = b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87

# RFC 5869 A.3 (empty salt and info)
IKM = 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b
SALT =
INFO =
PREFIX = 0
PRK = 19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04
OKM = 8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8
"""


def hkdf(ikm, salt, info, length):
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    okm, block, i = b"", b"", 1
    while len(okm) < length:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        okm += block
        i += 1
    return prk, okm[:length]


def main():
    lines = [RFC, "# The library's derivation: default salt (32 zero bytes), PREFIX bytes of 0xFF before IKM."]
    cases = [
        (bytes(range(32)), b"", 64, 32),
        (bytes((i * 29 + 1) & 0xFF for i in range(96)), b"label of 24 characters..", 64, 32),
        (bytes((i * 3) & 0xFF for i in range(32)), b"message key derivation label..", 80, 32),
        (bytes((i * 5 + 7) & 0xFF for i in range(32)), b"some info", 128, 32),
        (bytes((i * 11) & 0xFF for i in range(33)), b"short", 42, 0),
    ]
    for ikm, info, length, prefix in cases:
        salt = bytes(32)
        prk, okm = hkdf(b"\xff" * prefix + ikm, salt, info, length)
        lines.append("\n".join(["IKM = " + ikm.hex(), "SALT = " + salt.hex(), "INFO = " + info.hex(),
                                "PREFIX = %d" % prefix, "PRK = " + prk.hex(), "OKM = " + okm.hex(), ""]))
    with open(sys.argv[1] if len(sys.argv) > 1 else "hkdf_sha256.txt", "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
