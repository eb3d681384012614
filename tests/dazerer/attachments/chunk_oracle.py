#!/usr/bin/env python3
"""Independent second opinion on attachment chunk files, written with
python3-cryptography only (no code of the project).

  chunk_oracle.py verify DESCRIPTOR_FILE WORK_DIR PLAIN_FILE
      checks the MAC over every chunk file of the descriptor, decrypts it and
      compares header and plaintext with the attachment's part at
      chunk_number x chunk_size; exit 0 when everything matches.
  chunk_oracle.py write WORK_DIR PLAIN_FILE OFFSET NAME
      writes a chunk file NAME for the plaintext at OFFSET with fresh keys
      and prints its chunk entry as JSON.
"""
import base64
import json
import os
import struct
import sys

from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def ctr(key, counter_block, data):
    # The chunk's counter wraps in its last four bytes only; the library's
    # files never come near a wrap, so the standard 128-bit counter agrees.
    low = struct.unpack(">I", counter_block[12:])[0]
    assert low + (len(data) + 15) // 16 < 2**32
    crypt = Cipher(algorithms.AES(key), modes.CTR(counter_block)).encryptor()
    return crypt.update(data) + crypt.finalize()


def mac_of(key, data):
    h = hmac.HMAC(key, hashes.SHA256())
    h.update(data)
    return h.finalize()


def verify_chunk(entry, work_dir, plain, offset):
    with open(os.path.join(work_dir, entry["filename"]), "rb") as f:
        chunk = f.read()
    key = base64.b64decode(entry["aes_key"])
    mac_key = base64.b64decode(entry["hmac_key"])
    counter = base64.b64decode(entry["iv_ctr"])
    if mac_of(mac_key, chunk) != base64.b64decode(entry["hmac"]):
        print("MAC mismatch", entry["filename"])
        return False
    if counter[12:] != b"\0\0\0\0" or len(key) != 32 or len(mac_key) != 32:
        print("bad key or counter sizes", entry["filename"])
        return False
    clear = ctr(key, counter, chunk)
    got_offset, length = struct.unpack(">QQ", clear[:16])
    if got_offset != offset or length != len(plain) or clear[16:32] != bytes(16):
        print("bad header", entry["filename"], got_offset, length)
        return False
    if clear[32:] != plain or entry["chunk_file_size"] != len(chunk):
        print("plaintext differs", entry["filename"])
        return False
    return True


def verify(descriptor_file, work_dir, plain_file):
    with open(descriptor_file) as f:
        descriptor = json.load(f)
    with open(plain_file, "rb") as f:
        plain = f.read()
    size = descriptor["chunk_size"]
    ok = descriptor["status"] == 0 and len(descriptor["chunks"]) > 0
    for entry in descriptor["chunks"]:
        offset = entry["chunk_number"] * size
        ok = verify_chunk(entry, work_dir, plain[offset:offset + size], offset) and ok
    return 0 if ok else 1


def write(work_dir, plain_file, offset, name):
    with open(plain_file, "rb") as f:
        plain = f.read()
    key = os.urandom(32)
    mac_key = os.urandom(32)
    counter = os.urandom(12) + b"\0\0\0\0"
    chunk = ctr(key, counter, struct.pack(">QQ", offset, len(plain)) + bytes(16) + plain)
    with open(os.path.join(work_dir, name), "wb") as f:
        f.write(chunk)
    b64 = lambda b: base64.b64encode(b).decode()
    print(json.dumps({"aes_key": b64(key), "chunk_file_size": len(chunk), "chunk_number": 0,
                      "filename": name, "hmac": b64(mac_of(mac_key, chunk)),
                      "hmac_key": b64(mac_key), "iv_ctr": b64(counter)}))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "verify":
        sys.exit(verify(sys.argv[2], sys.argv[3], sys.argv[4]))
    if len(sys.argv) == 6 and sys.argv[1] == "write":
        sys.exit(write(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]))
    print(__doc__)
    sys.exit(2)
