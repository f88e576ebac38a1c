#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the scenario containers in tests/data/containers, one .cry file per scenario with a
.expect sidecar (expected result code, password, size and SHA-256 of what the destination holds
afterwards, and a comment).

The containers are made here from the published definitions, independently of the program's
code: SHA-1 from hashlib for the key derivation, AES, Blowfish and Triple-DES from the Python
'cryptography' package, and the chaining modes written out below. Run it from anywhere:
    python3 tests/gen/make_containers.py
It writes the same bytes every time (salts and data are fixed)."""

import hashlib
import os
import struct
import zlib

from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish, TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "containers")

IDENTITY = {"aes": 0x4F15A976, "blowfish": 0xD1E16CE0, "3des": 0x9B178BB4, "twofish": 0x81B84CAD,
            "1des": 0xD9328CC9}
SHA1_IDENTITY = 0x4B7A306C
KEY_SIZE = {"aes": 32, "blowfish": 56, "3des": 24, "1des": 8}
MODES = ["cmCTSx", "cmCBCx", "cmCFB8", "cmCFBx", "cmOFB8", "cmOFBx", "cmCFS8", "cmCFSx", "cmECBx"]


def kdfx(data, seed, size, index=1):
    key = b""
    for i in range(size):
        h = hashlib.sha1()
        h.update(struct.pack(">I", i) + key + struct.pack(">I", index) + struct.pack(">I", len(seed)) + seed
                 + struct.pack(">I", len(data)) + data)
        x = 0
        for b in h.digest():
            x ^= b
        key += bytes([x])
    return key


def ecb(algorithm, block, encrypt):
    c = Cipher(algorithm, modes.ECB())
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(block) + op.finalize()


class BlockCipher:
    """The two block forms: in place (whole blocks, the start vector, output feedback) and
    separate blocks (byte steps, cipher feedback, the MAC). They differ only for Triple-DES, whose
    separate form is single DES under K3 (encrypt) or K1 (decrypt)."""

    def __init__(self, name, key):
        self.name, self.key = name, key
        if name == "aes":
            self.size, self.alg = 16, algorithms.AES(key)
        elif name == "blowfish":
            self.size, self.alg = 8, Blowfish(key)
        elif name == "3des":
            self.size, self.alg = 8, TripleDES(key)
        elif name == "1des":
            self.size, self.alg = 8, TripleDES(key * 3)
        else:
            raise ValueError(name)

    def enc_in_place(self, b):
        return ecb(self.alg, b, True)

    def dec_in_place(self, b):
        return ecb(self.alg, b, False)

    def enc_separate(self, b):
        if self.name == "3des":
            return ecb(TripleDES(self.key[16:24] * 3), b, True)
        return self.enc_in_place(b)

    def dec_separate(self, b):
        if self.name == "3des":
            return ecb(TripleDES(self.key[0:8] * 3), b, False)
        return self.dec_in_place(b)


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def encode(cipher, mode, data):
    """Encodes data in one call from the start vector E(FF..FF); returns (ciphertext, MAC)."""
    B = cipher.size
    F = cipher.enc_in_place(b"\xff" * B)
    out = bytearray()
    n = len(data)
    whole = n - n % B

    def cfb8(s, F):
        k = cipher.enc_separate(F)
        c = s ^ k[0]
        return c, F[1:] + bytes([c])

    def cfs8(s, F):
        k = cipher.enc_separate(F)
        c = s ^ k[0]
        return c, F[1:] + bytes([F[-1] ^ c])

    if mode in ("cmCBCx", "cmCTSx"):
        for i in range(0, whole, B):
            c = cipher.enc_in_place(xor(data[i:i + B], F))
            F = c if mode == "cmCBCx" else xor(c, F)
            out += c
        for s in data[whole:]:
            c, F = cfb8(s, F) if mode == "cmCBCx" else cfs8(s, F)
            out.append(c)
    elif mode in ("cmCFB8", "cmCFS8"):
        for s in data:
            c, F = cfb8(s, F) if mode == "cmCFB8" else cfs8(s, F)
            out.append(c)
    elif mode == "cmOFB8":
        for s in data:
            k = cipher.enc_separate(F)
            F = F[1:] + k[:1]
            out.append(s ^ k[0])
    elif mode in ("cmCFBx", "cmCFSx", "cmOFBx"):
        for i in range(0, n, B):
            s = data[i:i + B]
            if mode == "cmOFBx":
                F = cipher.enc_in_place(F)
                out += xor(s, F)
                continue
            k = cipher.enc_separate(F)
            c = xor(s, k)
            if mode == "cmCFBx":
                F = c + F[len(c):]
            else:
                F = xor(F[:len(c)], c) + F[len(c):]
            out += c
    elif mode == "cmECBx":
        assert n % B == 0
        for i in range(0, n, B):
            out += cipher.enc_in_place(data[i:i + B])
        return bytes(out), b"\x00" * B  # the reader refuses this mode's MAC in any case
    else:
        raise ValueError(mode)
    return bytes(out), cipher.enc_separate(F)


def decode_cbcx(cipher, data):
    """What the reader's stream decoding (in place) gives for a cmCBCx payload."""
    B = cipher.size
    F = cipher.enc_in_place(b"\xff" * B)
    out = bytearray()
    whole = len(data) - len(data) % B
    for i in range(0, whole, B):
        c = data[i:i + B]
        out += xor(cipher.dec_in_place(c), F)
        F = c
    for c in data[whole:]:
        k = cipher.enc_separate(F)
        F = F[1:] + bytes([c])
        out.append(c ^ k[0])
    return bytes(out)


def byte_string(b):
    return bytes([len(b) & 0xFF]) + b


def container(method, password, data, salt, mode="cmCBCx", flags=0x00, attr=0, filetime=0, mac_override=None):
    key = kdfx(password, salt, KEY_SIZE[method])
    cipher = BlockCipher(method, key)
    payload, mac = encode(cipher, mode, data)
    if mac_override is not None:
        mac = mac_override
    head = struct.pack("<I", IDENTITY[method]) + bytes([MODES.index(mode) | flags]) + struct.pack("<I", SHA1_IDENTITY)
    head += byte_string(salt)
    if flags & 0x40:
        head += bytes([attr & 0xFF]) + struct.pack("<Q", filetime)
    return head + struct.pack("<q", len(data)) + payload + byte_string(mac), payload, cipher


def raw_deflate(data):
    c = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
    return c.compress(data) + c.flush()


SALT = bytes(range(16))
PWD = b"secret"
TEXT = b"".join(b"line %d of the sample text\n" % i for i in range(400))


def scenarios():
    s = []

    def add(name, data, code, output, comment, password=PWD):
        s.append((name, data, code, output, comment, password))

    c, _, _ = container("aes", PWD, b"Hello, Quarzel.\n", SALT)
    add("aes_hello", c, 0, b"Hello, Quarzel.\n", "AES, cmCBCx, one block and no tail")
    c, _, _ = container("aes", PWD, b"", SALT)
    add("aes_empty", c, 0, b"", "empty source: the 51-byte container, MAC of the untouched start vector")
    c, _, _ = container("aes", PWD, raw_deflate(TEXT), SALT, flags=0xC0, attr=0x20, filetime=0x01DA9BBF17BA6000)
    add("aes_info_compressed", c, 0, TEXT, "method 0xC0: info block (0x20, 2024-05-01 12:00 UTC) and raw deflate")
    c, _, _ = container("aes", PWD, TEXT[:100], SALT, flags=0x30)
    add("aes_bits45", c, 0, TEXT[:100], "bits 4-5 of the mode byte set: no meaning when reading")
    c, _, _ = container("aes", PWD, TEXT[:33], bytes(range(20)))
    add("aes_salt20", c, 0, TEXT[:33], "a salt of 20 bytes is read with that length")
    c, _, _ = container("aes", PWD, TEXT[:33], b"")
    add("aes_salt0", c, 0, TEXT[:33], "an empty salt")
    c, _, _ = container("blowfish", PWD, TEXT[:37], SALT)
    add("blowfish_37", c, 0, TEXT[:37], "Blowfish, 56-byte key: four CBC blocks and five CFB-8 bytes")
    c, _, _ = container("3des", PWD, TEXT[:43], SALT)
    add("3des_43", c, 0, TEXT[:43],
        "Triple-DES, 8*5+3 bytes: TDEA-CBC blocks, tail and MAC by single DES under K3")
    c, _, _ = container("3des", PWD, TEXT[:24], SALT)
    add("3des_24", c, 0, TEXT[:24], "Triple-DES, whole blocks only; the MAC by single DES under K3")

    for i, mode in enumerate(MODES):
        for method in ("aes", "3des"):
            data = TEXT[:48] if mode == "cmECBx" else TEXT[:50]
            c, _, _ = container(method, PWD, data, SALT, mode=mode)
            if mode == "cmECBx":
                add(f"{method}_mode{i}", c, 5, b"\x00" * len(data),
                    f"mode nibble {i} ({mode}): decoded in full, then its MAC is refused; output wiped")
            else:
                add(f"{method}_mode{i}", c, 0, data, f"mode nibble {i} ({mode})")

    c, _, _ = container("aes", b"another password", TEXT[:70], SALT)
    wrong = decode_cbcx(BlockCipher("aes", kdfx(PWD, SALT, 32)), c[34:34 + 70])
    add("aes_wrong_password", c, 11, wrong, "written with another password: MAC mismatch, wrongly decoded bytes stay")
    c, _, _ = container("3des", b"another password", TEXT[:43], SALT)
    wrong = decode_cbcx(BlockCipher("3des", kdfx(PWD, SALT, 24)), c[34:34 + 43])
    add("3des_wrong_password", c, 11, wrong, "Triple-DES, another password: MAC mismatch, wrongly decoded bytes stay")
    c, _, _ = container("aes", b"another password", raw_deflate(TEXT), SALT, flags=0x80)
    add("aes_compressed_wrong_password", c, 11, b"", "compressed, another password: nothing reaches the output")

    c, payload, _ = container("aes", PWD, TEXT[:40], SALT)
    patched = bytearray(c)
    patched[4] = (patched[4] & 0xF0) | 9
    add("aes_mode9", bytes(patched), 11, payload, "mode nibble 9 names no mode: payload passes unchanged, MAC fails")

    c, _, _ = container("aes", PWD, TEXT[:40], SALT)
    mac_at = len(c) - 17
    shorter = c[:mac_at] + bytes([8]) + c[mac_at + 1:mac_at + 9]
    add("aes_mac_length8", shorter, 11, TEXT[:40], "MAC length byte 8 instead of 16, bytes present: mismatch")
    longer = c[:mac_at] + bytes([17]) + c[mac_at + 1:]
    add("aes_mac_length17_short", longer, 5, b"\x00" * 40,
        "MAC length byte 17 with only 16 bytes there: read error after decoding; output wiped")

    add("not_a_container", TEXT[:200], 5, b"", "a text file: unknown cipher identity, empty output")
    add("empty_file", b"", 5, b"", "an empty file")
    c, _, _ = container("1des", PWD, TEXT[:16], SALT)
    add("single_des", c, 5, b"", "TCipher_1DES exists in the engine but is not registered")

    big = TEXT * 3
    c, _, _ = container("aes", PWD, big, SALT)
    cut = 34 + 9000
    add("aes_truncated_payload", c[:cut], 5, b"\x00" * 8192,
        "cut inside the payload: the first 8192-byte chunk was written before the read failed; wiped")
    add("aes_truncated_header", c[:20], 5, b"", "cut inside the salt")
    return s


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith((".cry", ".expect")):
            os.remove(os.path.join(OUT, old))
    for name, data, code, output, comment, password in scenarios():
        with open(os.path.join(OUT, name + ".cry"), "wb") as f:
            f.write(data)
        with open(os.path.join(OUT, name + ".expect"), "w") as f:
            f.write(f"code = {code}\n")
            f.write(f"password = {password.decode()}\n")
            f.write(f"output_size = {len(output)}\n")
            f.write(f"output_sha256 = {hashlib.sha256(output).hexdigest()}\n")
            f.write(f"comment = {comment}\n")


if __name__ == "__main__":
    main()
