#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints Blowfish's initial P-array and S-boxes: the fractional hexadecimal digits of pi,
computed here with Machin's formula, 18 + 4*256 words in order. Used to produce the tables in
src/cipher/Cipher_Blowfish.cpp; rerun and compare to check them."""


def arctan_inv(x, one):
    total = term = one // x
    x2, n, sign = x * x, 1, -1
    while term:
        term //= x2
        total += sign * (term // (2 * n + 1))
        sign, n = -sign, n + 1
    return total


def pi_words(count):
    guard = 64
    one = 1 << (32 * count + guard)
    pi = 4 * (4 * arctan_inv(5, one) - arctan_inv(239, one))
    frac = (pi - 3 * one) >> guard
    hexdigits = format(frac, "x").zfill(8 * count)
    return [int(hexdigits[8 * i: 8 * i + 8], 16) for i in range(count)]


def emit(name, words):
    print(f"const std::uint32_t {name}[{len(words)}] = {{")
    for i in range(0, len(words), 8):
        print("    " + ", ".join(f"0x{w:08X}u" for w in words[i:i + 8]) + ",")
    print("};")


def main():
    words = pi_words(18 + 4 * 256)
    emit("kInitialP", words[:18])
    for box in range(4):
        emit(f"kInitialS{box}", words[18 + 256 * box: 18 + 256 * (box + 1)])


if __name__ == "__main__":
    main()
