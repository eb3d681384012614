#!/usr/bin/python3
"""Generates key_messages.txt: serialized duzi.OmemoHeader messages written
with a hand-made protocol-buffer encoder (varints, tags, length-delimited
fields in ascending number order, defaults left out), so the library's
generated code is checked against bytes it did not produce."""
import sys


def varint(n):
    if n < 0:
        n += 1 << 64  # negative int32 travels as a ten-byte varint
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field(number, value, kind):
    if kind == "varint":
        return b"" if value == 0 else varint(number << 3) + varint(value)
    if kind == "bytes":
        return b"" if not value else varint(number << 3 | 2) + varint(len(value)) + value
    raise ValueError(kind)


def ratchet(**f):
    order = [("useversion", 1, "varint"), ("maxversion", 2, "varint"), ("contextid", 3, "varint"),
             ("curvetype", 4, "varint"), ("flags", 5, "varint"), ("ratchetmsgtype", 6, "varint"),
             ("np", 7, "varint"), ("pnp", 8, "varint"), ("ratchet", 9, "bytes"), ("mac", 10, "bytes"),
             ("bobprekeyid", 11, "varint"), ("bobsignedprekeyid", 12, "varint"),
             ("remoteprekey", 13, "bytes"), ("remoteidkey", 14, "bytes"), ("prekeyhash", 15, "bytes"),
             ("recvidhash", 16, "bytes"), ("senderidhash", 17, "bytes"), ("contextidlong", 18, "varint")]
    return b"".join(field(n, f.get(name, b"" if k == "bytes" else 0), k) for name, n, k in order)


def header(ratchet_bytes, symmetrickey=b"", hmackey=b"", messagetype=0, ratchet_present=True):
    out = b""
    if ratchet_present:
        out += varint(1 << 3 | 2) + varint(len(ratchet_bytes)) + ratchet_bytes
    return out + field(2, symmetrickey, "bytes") + field(3, hmackey, "bytes") + field(4, messagetype, "varint")


def pattern(start, n):
    return bytes((start + i) & 0xFF for i in range(n))


def main():
    cases = []
    pre_key = ratchet(useversion=1, maxversion=1, curvetype=1, ratchetmsgtype=2, ratchet=pattern(0, 32),
                      bobprekeyid=7, bobsignedprekeyid=300, remoteprekey=pattern(32, 32),
                      remoteidkey=pattern(64, 32), prekeyhash=pattern(96, 32), contextidlong=(1 << 63) + 5)
    cases.append(("PREKEY", header(pre_key, pattern(128, 48), pattern(176, 32), 2)))
    normal = ratchet(useversion=1, maxversion=1, curvetype=1, ratchetmsgtype=1, np=5, pnp=3,
                     ratchet=pattern(200, 32), contextidlong=0x1122334455667788)
    cases.append(("NORMAL", header(normal, pattern(9, 32), pattern(40, 32), 0)))
    first = ratchet(useversion=1, maxversion=1, curvetype=1, ratchetmsgtype=1, ratchet=pattern(1, 32))
    cases.append(("FIRST_OF_CHAIN", header(first, pattern(2, 16), pattern(3, 32), 15)))
    cases.append(("EMPTY_RATCHET", header(b"")))
    cases.append(("NEGATIVE_NP", header(ratchet(np=-1, ratchetmsgtype=3))))
    # Unknown field 20 (varint 42) inside the ratchet and 9 (bytes) in the header.
    unknown = ratchet(ratchetmsgtype=1) + varint(20 << 3) + varint(42)
    cases.append(("UNKNOWN_FIELDS", header(unknown, b"\x01") + varint(9 << 3 | 2) + b"\x02zz"))

    lines = ["# Serialized duzi.OmemoHeader messages from gen_message_fixtures.py (hand-made encoder).", ""]
    for name, data in cases:
        lines += ["NAME = " + name, "BYTES = " + data.hex(), ""]
    with open(sys.argv[1] if len(sys.argv) > 1 else "key_messages.txt", "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
