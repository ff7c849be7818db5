#!/usr/bin/env python3
"""Writes src/host/core/vga_font.cpp: the 256 glyphs of the PC's code page 437 at 8x16
and the Unicode character that each code shows. The glyphs come from the
VGA-style console fonts of Debian's console-setup-linux package
(/usr/share/consolefonts/*-VGA16.psf.gz, drawn by Dmitry Bolkhovityanov, under
an MIT/X11-style licence that the generated file repeats).

Each font file holds a part of Unicode with a table from characters to glyphs;
a code page 437 character is looked up in the files in a fixed order, the first
that has it giving its glyph.

    sudo apt-get install console-setup-linux
    tools/font/make_vga_font.py [FONT_DIR] > src/host/core/vga_font.cpp
"""
import gzip
import os
import struct
import sys

# The files searched, in order; all are drawn from the same source.
FONTS = ["FullGreek-VGA16", "Uni2-VGA16", "Uni1-VGA16", "Lat15-VGA16", "FullCyrSlav-VGA16"]

# Code page 437's graphic characters in the control range, and at 7Fh.
LOW = "\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
# Where a font has a glyph under a neighbouring character only.
ALTERNATES = {"►": "▶", "◄": "◀"}

LICENCE = """\
// The glyphs come from the VGA-style 8x16 console fonts of Debian's
// console-setup-linux package, made from u_vga16.bdf:
//
// Copyright (c) 2000, 2001 by Dmitry Bolkhovityanov.  All Rights Reserved.
//
// Permission is hereby granted, free of charge, to any person obtaining a copy
// of this software and associated documentation files (the "Software"), to deal
// in the Software without restriction, including without limitation the rights
// to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
// copies of the Software, and to permit persons to whom the Software is fur-
// nished to do so, subject to the following conditions:
//
// The above copyright notice and this permission notice shall be included in
// all copies or substantial portions of the Software.
//
// THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
// IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FIT-
// NESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.  IN NO EVENT SHALL THE
// XFREE86 PROJECT BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER
// IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CON-
// NECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
//
// Except as contained in this notice, the name of Dmitry Bolkhovityanov
// shall not be used in advertising or otherwise to promote the sale, use
// or other dealings in this Software without prior written authorization
// from the Dmitry Bolkhovityanov.
"""


def cp437(code):
    if code < 32:
        return LOW[code]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


def load_psf(path):
    """The glyphs of a PSF font and its table from characters to glyph numbers."""
    data = gzip.open(path).read()
    table = {}
    if data[:2] == b"\x36\x04":  # PSF 1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        pos, glyph = 4 + count * height, 0
        in_sequence = False
        while pos + 1 < len(data) and glyph < count:
            (value,) = struct.unpack_from("<H", data, pos)
            pos += 2
            if value == 0xFFFF:
                glyph, in_sequence = glyph + 1, False
            elif value == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                table.setdefault(chr(value), glyph)
        return height, glyphs, table
    magic, _, header, _, count, size, height, width = struct.unpack_from("<8I", data, 0)
    if magic != 0x864AB572 or width != 8:
        raise SystemExit(f"{path}: not an 8-pixel-wide PSF font")
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    entries = data[header + count * size:].split(b"\xff")
    for glyph, entry in enumerate(entries[:count]):
        for char in entry.split(b"\xfe")[0].decode("utf-8"):
            table.setdefault(char, glyph)
    return height, glyphs, table


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/consolefonts"
    fonts = []
    for name in FONTS:
        height, glyphs, table = load_psf(os.path.join(folder, name + ".psf.gz"))
        if height != 16:
            raise SystemExit(f"{name}: glyphs are {height} lines high, not 16")
        fonts.append((glyphs, table))
    rows = []
    for code in range(256):
        char = cp437(code)
        for wanted in (char, ALTERNATES.get(char)):
            found = next((g[t[wanted]] for g, t in fonts if wanted in t), None)
            if found is not None:
                break
        if found is None:
            raise SystemExit(f"no glyph for code {code:02X}h ({char})")
        if code == 0:
            found = bytes(16)  # character 0 is blank on the PC
        rows.append((code, char, found))

    out = sys.stdout
    out.write("// Generated by tools/font/make_vga_font.py; do not edit.\n//\n")
    out.write(LICENCE)
    out.write('\n#include "host/core/vga_font.h"\n\nnamespace host {\n\n')
    out.write("// clang-format off\n")
    out.write("const std::array<std::uint8_t, 256 * 16> kVgaFont = {\n")
    for code, char, glyph in rows:
        # A backslash at the end of a comment would continue it onto the next line.
        shown = char if char.isprintable() and code >= 32 and char != "\\" else ""
        values = ", ".join(f"0x{b:02X}" for b in glyph)
        out.write(f"    // {code:02X}h {shown}".rstrip() + "\n")
        out.write(f"    {values},\n")
    out.write("};\n\n")
    out.write("const std::array<char16_t, 256> kCodePage437 = {\n")
    for start in range(0, 256, 8):
        values = ", ".join(f"0x{ord(cp437(c) if c else ' '):04X}" for c in range(start, start + 8))
        out.write(f"    {values},\n")
    out.write("};\n// clang-format on\n\n}  // namespace host\n")


if __name__ == "__main__":
    main()
