#!/usr/bin/env python3
"""Checks the generated assets against tools/asset_manifest.py.

    python3 tools/check_assets.py [--res assets/res] [--decode]

Standard library only. Checks that every listed file exists; that each atlas plist parses, is
format 2, names its texture, lists exactly the manifest's frames with the manifest's sizes, and
that every frame rectangle lies on its page (rotated ones covering height x width) with
offsets that match the source colour rectangle; that the .pvr.ccz and PNG pages have the sizes
the plists give; that no frame name is used twice; that num1.fnt lists every glyph inside its
page; that every sound is an MPEG audio file (with --decode, that lame decodes it to sound of
the listed length); and that every level file holds one "Data" element of 112 sound values.
Ends with the line "N passed, N failed"; the exit status is 1 when anything failed.
"""

import argparse
import os
import plistlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import asset_manifest as M  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Checker:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {what}")
        return ok


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def jpeg_size(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    return None


def pvr_ccz_size(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"CCZ!":
        return None
    ctype, version, _reserved, length = struct.unpack(">HHII", data[4:16])
    if ctype != 0 or version != 2:
        return None
    payload = zlib.decompress(data[16:])
    if len(payload) != length or len(payload) < 52:
        return None
    (ver, flags, fmt, cspace, ctype2, h, w, depth, surf, faces, mips,
     meta) = struct.unpack("<II8sIIIIIIIII", payload[:52])
    if ver != 0x03525650 or fmt != b"rgba\x08\x08\x08\x08" or depth != 1 or mips != 1:
        return None
    if len(payload) != 52 + meta + w * h * 4:
        return None
    return w, h


def parse_rect(s):
    nums = [int(float(v)) for v in re.findall(r"-?\d+(?:\.\d+)?", s)]
    return nums


def check_atlases(res, ck):
    seen = {}
    for atlas in M.ATLASES:
        pl = os.path.join(res, atlas["plist"])
        if not ck.check(os.path.isfile(pl), f"{atlas['plist']} exists"):
            continue
        with open(pl, "rb") as f:
            try:
                data = plistlib.load(f)
            except Exception as e:  # noqa: BLE001
                ck.check(False, f"{atlas['plist']} parses: {e}")
                continue
        meta = data.get("metadata", {})
        ck.check(meta.get("format") == 2, f"{atlas['plist']} is format 2")
        ck.check(meta.get("textureFileName") == atlas["texture"],
                 f"{atlas['plist']} names texture {atlas['texture']}")
        tex = os.path.join(res, atlas["texture"])
        if atlas["texture"].endswith(".pvr.ccz"):
            size = pvr_ccz_size(tex) if os.path.isfile(tex) else None
        else:
            size = png_size(tex) if os.path.isfile(tex) else None
        page = tuple(parse_rect(meta.get("size", "")))
        ck.check(size is not None and tuple(size) == page,
                 f"{atlas['texture']} decodes with the size {page} the plist gives (got {size})")
        frames = data.get("frames", {})
        want = {f[0]: (f[1], f[2]) for f in atlas["frames"]}
        ck.check(set(frames) == set(want), f"{atlas['plist']} lists exactly the manifest's frames"
                 f" (missing {sorted(set(want) - set(frames))}, extra "
                 f"{sorted(set(frames) - set(want))})")
        for name in sorted(set(frames) & set(want)):
            fd = frames[name]
            where = f"{atlas['plist']}:{name}"
            ck.check(name not in seen, f"{where} is not also in {seen.get(name)}")
            seen[name] = atlas["plist"]
            x, y, fw, fh = parse_rect(fd["frame"])
            sx, sy, sw, sh = parse_rect(fd["sourceColorRect"])
            W, H = parse_rect(fd["sourceSize"])
            ox, oy = parse_rect(fd["offset"])
            rot = bool(fd.get("rotated", False))
            ck.check((W, H) == want[name], f"{where} source size {W}x{H} is {want[name]}")
            ck.check(rot == (name in atlas["rotated"]), f"{where} rotated flag")
            ck.check((fw, fh) == (sw, sh), f"{where} frame size {fw}x{fh} matches the colour "
                     f"rectangle {sw}x{sh}")
            if rot:
                fw, fh = fh, fw  # a turned frame covers h x w of the page
            ck.check(0 <= sx and 0 <= sy and sx + sw <= W and sy + sh <= H,
                     f"{where} colour rectangle inside the source")
            ck.check(2 * ox == 2 * sx + sw - W and 2 * oy == H - 2 * sy - sh,
                     f"{where} offset matches the colour rectangle")
            ck.check(x >= 0 and y >= 0 and x + fw <= page[0] and y + fh <= page[1],
                     f"{where} lies on the page")


def check_images(res, ck):
    for name, w, h, _k, _p in M.IMAGES:
        path = os.path.join(res, name)
        if not ck.check(os.path.isfile(path), f"{name} exists"):
            continue
        size = jpeg_size(path) if name.endswith(".jpg") else png_size(path)
        ck.check(size == (w, h), f"{name} is {w}x{h} (got {size})")


def check_fonts(res, ck):
    fontdef = M.BITMAP_FONT
    path = os.path.join(res, fontdef["fnt"])
    if not ck.check(os.path.isfile(path), f"{fontdef['fnt']} exists"):
        return
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()

    def fields(line):
        return dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))

    common = next((fields(l) for l in lines if l.startswith("common ")), {})
    pages = [fields(l) for l in lines if l.startswith("page ")]
    chars = [fields(l) for l in lines if l.startswith("char ")]
    ck.check(len(pages) == 1 and pages[0].get("file") == f'"{fontdef["page"]}"',
             f"{fontdef['fnt']} has one page {fontdef['page']}")
    size = png_size(os.path.join(res, fontdef["page"])) if os.path.isfile(
        os.path.join(res, fontdef["page"])) else None
    sw, sh = int(common.get("scaleW", -1)), int(common.get("scaleH", -1))
    ck.check(size == (sw, sh), f"{fontdef['page']} is {sw}x{sh} (got {size})")
    ids = {int(c["id"]) for c in chars}
    ck.check(ids == {ord(ch) for ch in fontdef["chars"]}, f"{fontdef['fnt']} has every glyph")
    inside = all(int(c["x"]) + int(c["width"]) <= sw and int(c["y"]) + int(c["height"]) <= sh
                 for c in chars)
    ck.check(inside, f"{fontdef['fnt']} glyphs lie on the page")
    tt = os.path.join(res, M.TRUETYPE_FONT["name"])
    ok = os.path.isfile(tt)
    if ok:
        with open(tt, "rb") as f:
            ok = f.read(4) in (b"\x00\x01\x00\x00", b"true")
    ck.check(ok, f"{M.TRUETYPE_FONT['name']} is a TrueType font")
    ck.check(os.path.isfile(os.path.join(res, M.TRUETYPE_FONT["licence"])),
             f"{M.TRUETYPE_FONT['licence']} exists")


def check_sounds(res, ck, decode):
    lame = shutil.which("lame") if decode else None
    ck.check(not decode or lame, "lame is there for --decode")
    tmp = tempfile.mkdtemp() if lame else None
    try:
        for name in sorted(M.SOUNDS):
            path = os.path.join(res, name)
            if not ck.check(os.path.isfile(path), f"{name} exists"):
                continue
            with open(path, "rb") as f:
                head = f.read(3)
            ck.check(head[:3] == b"ID3" or (head[0] == 0xFF and head[1] & 0xE0 == 0xE0),
                     f"{name} is MPEG audio")
            if lame:
                wav = os.path.join(tmp, "x.wav")
                r = subprocess.run(["lame", "--quiet", "--decode", path, wav])
                if ck.check(r.returncode == 0, f"{name} decodes"):
                    with wave.open(wav) as w:
                        secs = w.getnframes() / w.getframerate()
                        frames = w.readframes(w.getnframes())
                    want = M.SOUNDS[name][0]
                    ck.check(abs(secs - want) < 0.06, f"{name} lasts {want}s (got {secs:.3f}s)")
                    peak = max(abs(v) for v in struct.unpack(f"<{len(frames) // 2}h", frames))
                    ck.check(peak > 3000, f"{name} is not silent")
    finally:
        if tmp:
            shutil.rmtree(tmp)


def check_levels(res, ck):
    for n in range(1, M.LEVEL_COUNT + 1):
        name = f"{M.LEVEL_DIR}/{n:03d}.xml"
        path = os.path.join(res, name)
        if not ck.check(os.path.isfile(path), f"{name} exists"):
            continue
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError as e:
            ck.check(False, f"{name} parses: {e}")
            continue
        datas = root.findall(".//Data")
        if not ck.check(len(datas) == 1 and len(root) == 1, f"{name} has one Data element"):
            continue
        d = datas[0]
        ck.check(not d.attrib and not any(len(e) or e.attrib for e in d),
                 f"{name} Data holds plain value elements")
        tags = [e.tag for e in d]
        ck.check(len(set(tags)) == len(tags), f"{name} value names are unique")
        try:
            vals = [int(e.text.strip()) for e in d]
        except (AttributeError, ValueError):
            ck.check(False, f"{name} values are integers")
            continue
        if not ck.check(len(vals) == 112, f"{name} has 112 values (got {len(vals)})"):
            continue
        ltype, target, cells = vals[0], vals[1], vals[2:]
        ck.check(ltype in (1, 2), f"{name} type is 1 or 2")
        ck.check(target > 0, f"{name} target is positive")
        ck.check(all(-1 <= k <= 9 for k in cells), f"{name} cells are -1..9")
        animals = [i for i, k in enumerate(cells) if k > 4]
        if ltype == 2:
            ck.check(len(animals) >= target, f"{name} has at least {target} animals")
            cols = [i % 10 for i in animals]
            ck.check(len(set(cols)) == len(cols), f"{name} has one animal a column at most")
            ok = all(all(cells[r * 10 + i % 10] == -1 for r in range(i // 10 + 1, 11))
                     for i in animals)
            ck.check(ok, f"{name} animals stand at the top of their columns")
            ok = all(i >= 10 for i in animals)
            ck.check(ok, f"{name} no animal starts on the bottom row")
        else:
            ck.check(not animals, f"{name} score level holds no animal")
        # no piece floats above an empty cell
        ok = all(not (cells[r * 10 + c] >= 0 and cells[(r - 1) * 10 + c] < 0)
                 for r in range(1, 11) for c in range(10))
        ck.check(ok, f"{name} columns are packed from the bottom")
        ok = all(not (cells[c] < 0 and any(cells[k] >= 0 for k in range(c + 1, 10)))
                 for c in range(10))
        ck.check(ok, f"{name} columns are packed to the left")


def main():
    ap = argparse.ArgumentParser(description="check the generated assets")
    ap.add_argument("--res", default=os.path.join(REPO, "assets", "res"))
    ap.add_argument("--decode", action="store_true", help="decode every sound with lame")
    args = ap.parse_args()
    ck = Checker()
    for rel in M.expected_files():
        ck.check(os.path.isfile(os.path.join(args.res, rel)), f"{rel} exists")
    check_atlases(args.res, ck)
    check_images(args.res, ck)
    check_fonts(args.res, ck)
    check_sounds(args.res, ck, args.decode)
    check_levels(args.res, ck)
    print(f"{ck.passed} passed, {ck.failed} failed")
    return 1 if ck.failed else 0


if __name__ == "__main__":
    sys.exit(main())
