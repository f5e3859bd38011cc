#!/usr/bin/env python3
"""Writes the shipped code-page map files: TAVEK8 text shown in and typed
from code pages 850 and 437 (the console code pages the terminal layer
chooses by default), and the line-drawing set shown with the code page's
box characters.  Run from this folder: python3 gen_maps.py"""

# TAVEK8 160..255 as ISO 8859-1 (0x80-0x9F standing for the characters of
# code page 1252 there).
TAVEK8_ISO = bytes.fromhex(
    "20C0C2C8CACBCECF276088A898D9DBA3"
    "AFDDFDB0C7E7D1F1A1BFA4A3A5A783A2"
    "E2EAF4FBE1E9F3FAE0E8F2F9E4EBF6FC"
    "C5EED8C6E5EDF8E6C4ECD6DCC9EFDFD4"
    "C1C3E3D0F0CDCCD3D2D5F58A9ADA9FFF"
    "DEFEB7B5B6BE2DBCBDAABAAB20BBB120")


# The line-drawing set (codes 33-95): the frames of popup boxes, dialogs and
# the softkey area use the single and double lines and corners below; the
# other codes draw the line of their kind (vertical, horizontal, crossing).
LDRAW_NAMED = {
    ",": "\u2500", ".": "\u2502", "R": "\u250c", "T": "\u2510", "F": "\u2514", "G": "\u2518",
    ";": "\u2550", ":": "\u2551", "Q": "\u2554", "W": "\u2557", "A": "\u255a", "S": "\u255d",
}
LDRAW_VERTICAL = "!\"%&)-.1256:=@IOPUVY["
LDRAW_HORIZONTAL = "#$'(,34789;HJKLXZ\\]^_"
LDRAW_CROSSING = "*+/0<>?ABCDEFGMNQRSTW"


def ldraw_unicode(code):
    c = chr(code)
    if c in LDRAW_NAMED:
        return LDRAW_NAMED[c]
    if c in LDRAW_VERTICAL:
        return "\u2502"
    if c in LDRAW_HORIZONTAL:
        return "\u2500"
    if c in LDRAW_CROSSING:
        return "\u253c"
    return None


def unicode_of_iso(b):
    return bytes([b]).decode("cp1252") if 0x80 <= b <= 0x9F else chr(b)


def write(cp):
    out, inp = {}, {}
    for t in range(160, 256):
        u = unicode_of_iso(TAVEK8_ISO[t - 160])
        if u == " ":
            continue
        try:
            c = u.encode("cp%d" % cp)[0]
        except UnicodeEncodeError:
            continue
        out[t] = c
        inp.setdefault(c, t)
    with open("cp%d.map" % cp, "w") as f:
        f.write("# TAVEK8 on the console in code page %d (written by gen_maps.py)\n" % cp)
        f.write("TAVEK8 OUTPUT {\n")
        for t, c in sorted(out.items()):
            f.write("  %d = 0x%02x;\n" % (t, c))
        f.write("}\n")
        f.write("TAVEK8 INPUT {\n")
        # Console characters without a TAVEK8 character are not typed.
        for c in range(128, 256):
            f.write("  0x%02x = %d;\n" % (c, inp.get(c, 0)))
        f.write("}\n")
        f.write("LDRAW OUTPUT {\n")
        for code in range(33, 96):
            u = ldraw_unicode(code)
            f.write("  %d = 0x%02x;\n" % (code, u.encode("cp%d" % cp)[0]))
        f.write("}\n")


for cp in (850, 437):
    write(cp)
