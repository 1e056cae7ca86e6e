#!/usr/bin/python3
"""Generates the game's original placeholder assets under assets/res/.

Run with Debian's Python (Pillow comes from python3-pil, the MP3 encoder is Debian's lame):

    /usr/bin/python3 tools/gen_assets.py            # writes assets/res/
    /usr/bin/python3 tools/gen_assets.py --out DIR  # writes DIR/ instead

What it makes is listed in tools/asset_manifest.py; tools/README.md explains the choices.
Everything is deterministic: fixed seeds, sorted iteration, no timestamps in any file, so two
runs give byte-identical output.
"""

import argparse
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import asset_manifest as M  # noqa: E402

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# --------------------------------------------------------------------------------------------
# Colour helpers
# --------------------------------------------------------------------------------------------


def rgba(c, a=255):
    if len(c) == 4:
        return tuple(c)
    return (c[0], c[1], c[2], a)


def mix(c1, c2, t):
    """Linear blend of two RGB(A) colours, t = 0 gives c1."""
    n = min(len(c1), len(c2))
    return tuple(int(round(c1[i] + (c2[i] - c1[i]) * t)) for i in range(n))


def lighter(c, t=0.35):
    return mix(c[:3], (255, 255, 255), t)


def darker(c, t=0.35):
    return mix(c[:3], (0, 0, 0), t)


def gray(c):
    y = int(0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2])
    return (y, y, y)


def luma(c):
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]


# --------------------------------------------------------------------------------------------
# Canvas: draws at a supersampled resolution and scales down at the end (anti-aliasing).
# Every primitive paints a mask and composites a colour through it, so translucent colours
# blend correctly and edges keep straight alpha.
# --------------------------------------------------------------------------------------------

_font_cache = {}


def font(size, bold=True):
    key = (size, bold)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(FONT_BOLD if bold else FONT_REGULAR, size)
    return _font_cache[key]


def cap_ratio(bold=True):
    """Height of a capital letter as a share of the font size."""
    key = ("cap", bold)
    if key not in _font_cache:
        box = font(1000, bold).getbbox("H", anchor="ls")
        _font_cache[key] = (box[3] - box[1]) / 1000
    return _font_cache[key]


# (text, cap height in the picture's units) of every text a drawing routine paints; render()
# empties it for each picture.
WORDS_DRAWN = []

# Height of the design area the scenes lay out (800 wide).
DESIGN_HEIGHT = 1280


class Canvas:
    def __init__(self, w, h, ss=4, bg=None):
        self.w, self.h, self.ss = w, h, ss
        self.img = Image.new("RGBA", (w * ss, h * ss), rgba(bg) if bg else (0, 0, 0, 0))

    # -- coordinate helpers
    def s(self, v):
        return int(round(v * self.ss))

    def _bbox(self, pts, pad):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        x0 = max(0, int(math.floor(min(xs))) - pad)
        y0 = max(0, int(math.floor(min(ys))) - pad)
        x1 = min(self.img.width, int(math.ceil(max(xs))) + pad + 1)
        y1 = min(self.img.height, int(math.ceil(max(ys))) + pad + 1)
        return x0, y0, x1, y1

    def _composite(self, box, paint, fill):
        """paint(draw, ox, oy) draws white into a mask covering box; fill is a colour or a
        (kind, c1, c2) gradient tuple."""
        x0, y0, x1, y1 = box
        if x1 <= x0 or y1 <= y0:
            return
        mask = Image.new("L", (x1 - x0, y1 - y0), 0)
        paint(ImageDraw.Draw(mask), -x0, -y0)
        if isinstance(fill, tuple) and len(fill) == 3 and isinstance(fill[0], str):
            layer = self._gradient(fill, x0, y0, x1, y1)
            a = layer.getchannel("A")
            layer.putalpha(Image.composite(a, Image.new("L", a.size, 0), mask))
        else:
            col = rgba(fill)
            layer = Image.new("RGBA", mask.size, col[:3] + (0,))
            if col[3] < 255:
                mask = mask.point(lambda v, a=col[3]: v * a // 255)
            layer.putalpha(mask)
        self.img.alpha_composite(layer, (x0, y0))

    def _gradient(self, grad, x0, y0, x1, y1):
        kind, c1, c2 = grad
        c1, c2 = rgba(c1), rgba(c2)
        w, h = x1 - x0, y1 - y0
        if kind == "v":  # top c1 -> bottom c2, over the whole canvas height
            total = self.img.height
            col = Image.new("RGBA", (1, h))
            for y in range(h):
                col.putpixel((0, y), mix(c1, c2, (y0 + y) / max(1, total - 1)))
            return col.resize((w, h), Image.NEAREST)
        if kind == "vb":  # top c1 -> bottom c2 over this box only
            col = Image.new("RGBA", (1, h))
            for y in range(h):
                col.putpixel((0, y), mix(c1, c2, y / max(1, h - 1)))
            return col.resize((w, h), Image.NEAREST)
        if kind == "h":
            row = Image.new("RGBA", (w, 1))
            for x in range(w):
                row.putpixel((x, 0), mix(c1, c2, x / max(1, w - 1)))
            return row.resize((w, h), Image.NEAREST)
        raise ValueError(kind)

    # -- primitives (logical coordinates)
    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=0, r=0):
        S = self.s
        b = (S(x0), S(y0), S(x1), S(y1))
        box = self._bbox([(b[0], b[1]), (b[2], b[3])], 2)
        if fill is not None:
            self._composite(box, lambda d, ox, oy: d.rounded_rectangle(
                (b[0] + ox, b[1] + oy, b[2] + ox, b[3] + oy), radius=S(r), fill=255), fill)
        if outline is not None and width > 0:
            self._composite(box, lambda d, ox, oy: d.rounded_rectangle(
                (b[0] + ox, b[1] + oy, b[2] + ox, b[3] + oy), radius=S(r), outline=255,
                width=max(1, S(width))), outline)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=0):
        S = self.s
        b = (S(x0), S(y0), S(x1), S(y1))
        box = self._bbox([(b[0], b[1]), (b[2], b[3])], 2)
        if fill is not None:
            self._composite(box, lambda d, ox, oy: d.ellipse(
                (b[0] + ox, b[1] + oy, b[2] + ox, b[3] + oy), fill=255), fill)
        if outline is not None and width > 0:
            self._composite(box, lambda d, ox, oy: d.ellipse(
                (b[0] + ox, b[1] + oy, b[2] + ox, b[3] + oy), outline=255,
                width=max(1, S(width))), outline)

    def circle(self, cx, cy, r, fill=None, outline=None, width=0):
        self.ellipse(cx - r, cy - r, cx + r, cy + r, fill, outline, width)

    def poly(self, pts, fill=None, outline=None, width=0):
        P = [(self.s(x), self.s(y)) for x, y in pts]
        box = self._bbox(P, self.s(width) + 2)
        if fill is not None:
            self._composite(box, lambda d, ox, oy: d.polygon(
                [(x + ox, y + oy) for x, y in P], fill=255), fill)
        if outline is not None and width > 0:
            self.line(list(pts) + [pts[0]], outline, width)

    def line(self, pts, fill, width, round_caps=True):
        P = [(self.s(x), self.s(y)) for x, y in pts]
        wv = max(1, self.s(width))
        box = self._bbox(P, wv + 2)

        def paint(d, ox, oy):
            Q = [(x + ox, y + oy) for x, y in P]
            d.line(Q, fill=255, width=wv, joint="curve")
            if round_caps:
                r = wv / 2
                for x, y in (Q[0], Q[-1]):
                    d.ellipse((x - r, y - r, x + r, y + r), fill=255)

        self._composite(box, paint, fill)

    def pieslice(self, x0, y0, x1, y1, a0, a1, fill):
        S = self.s
        b = (S(x0), S(y0), S(x1), S(y1))
        box = self._bbox([(b[0], b[1]), (b[2], b[3])], 2)
        self._composite(box, lambda d, ox, oy: d.pieslice(
            (b[0] + ox, b[1] + oy, b[2] + ox, b[3] + oy), a0, a1, fill=255), fill)

    def arc(self, x0, y0, x1, y1, a0, a1, fill, width):
        S = self.s
        b = (S(x0), S(y0), S(x1), S(y1))
        box = self._bbox([(b[0], b[1]), (b[2], b[3])], 2)
        self._composite(box, lambda d, ox, oy: d.arc(
            (b[0] + ox, b[1] + oy, b[2] + ox, b[3] + oy), a0, a1, fill=255,
            width=max(1, S(width))), fill)

    def text(self, cx, cy, txt, size, fill, stroke=0, stroke_fill=None, max_w=None,
             max_h=None, bold=True, anchor="mm", spacing=4):
        """Draws txt with its anchor point at (cx, cy); shrinks the size to fit max_w/max_h.
        Returns the size used."""
        size = self.fit(txt, size, max_w, max_h, stroke, bold, spacing)
        WORDS_DRAWN.append((txt, size * cap_ratio(bold)))
        f = font(self.s(size), bold)
        sw = self.s(stroke)
        X, Y = self.s(cx), self.s(cy)
        multi = "\n" in txt
        d0 = ImageDraw.Draw(Image.new("L", (1, 1)))
        if multi:
            bb = d0.multiline_textbbox((X, Y), txt, font=f, anchor=anchor, stroke_width=sw,
                                       spacing=self.s(spacing), align="center")
        else:
            bb = d0.textbbox((X, Y), txt, font=f, anchor=anchor, stroke_width=sw)
        box = self._bbox([(bb[0], bb[1]), (bb[2], bb[3])], 2)

        def painter(with_stroke):
            def paint(d, ox, oy):
                kw = dict(font=f, anchor=anchor, fill=255)
                if with_stroke:
                    kw.update(stroke_width=sw, stroke_fill=255)
                if multi:
                    d.multiline_text((X + ox, Y + oy), txt, spacing=self.s(spacing),
                                     align="center", **kw)
                else:
                    d.text((X + ox, Y + oy), txt, **kw)
            return paint

        if stroke > 0:
            self._composite(box, painter(True), stroke_fill or (0, 0, 0))
        self._composite(box, painter(False), fill)
        return size

    def fit(self, txt, size, max_w, max_h, stroke=0, bold=True, spacing=4):
        if max_w is None and max_h is None:
            return size
        d0 = ImageDraw.Draw(Image.new("L", (1, 1)))
        while size > 6:
            f = font(self.s(size), bold)
            if "\n" in txt:
                bb = d0.multiline_textbbox((0, 0), txt, font=f, stroke_width=self.s(stroke),
                                           spacing=self.s(spacing))
            else:
                bb = d0.textbbox((0, 0), txt, font=f, stroke_width=self.s(stroke))
            w, h = (bb[2] - bb[0]) / self.ss, (bb[3] - bb[1]) / self.ss
            if (max_w is None or w <= max_w) and (max_h is None or h <= max_h):
                break
            size -= 1
        return size

    def blur_glow(self, cx, cy, r, color, blur):
        """Soft round glow."""
        S = self.s
        pad = S(blur) * 3
        size = 2 * (S(r) + pad)
        mask = Image.new("L", (size, size), 0)
        ImageDraw.Draw(mask).ellipse((pad, pad, size - pad, size - pad), fill=255)
        mask = mask.filter(ImageFilter.GaussianBlur(S(blur)))
        col = rgba(color)
        if col[3] < 255:
            mask = mask.point(lambda v, a=col[3]: v * a // 255)
        layer = Image.new("RGBA", mask.size, col[:3] + (0,))
        layer.putalpha(mask)
        x0, y0 = S(cx) - size // 2, S(cy) - size // 2
        self.paste_clipped(layer, x0, y0)

    def paste_clipped(self, layer, x0, y0):
        sx0, sy0 = max(0, -x0), max(0, -y0)
        ex, ey = min(layer.width, self.img.width - x0), min(layer.height, self.img.height - y0)
        if ex <= sx0 or ey <= sy0:
            return
        self.img.alpha_composite(layer.crop((sx0, sy0, ex, ey)), (x0 + sx0, y0 + sy0))

    def result(self):
        if self.ss == 1:
            return self.img
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def pick_ss(w, h):
    area = w * h
    if area > 600000:
        return 2
    if area > 150000:
        return 3
    return 4


# --------------------------------------------------------------------------------------------
# Shared motifs
# --------------------------------------------------------------------------------------------


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for k in range(2 * n):
        a = math.radians(rot + k * 180 / n)
        r = r_out if k % 2 == 0 else r_in
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def rot_pt(x, y, cx, cy, deg):
    a = math.radians(deg)
    dx, dy = x - cx, y - cy
    return (cx + dx * math.cos(a) - dy * math.sin(a), cy + dx * math.sin(a) + dy * math.cos(a))


def stroke_for(color):
    return (40, 24, 10) if luma(color) > 150 else (255, 255, 255)


def glossy_body(c, x0, y0, x1, y1, r, color, pressed=False, shadow=True):
    """A raised button body: shadow, gradient, white rim, highlight."""
    col = darker(color, 0.25) if pressed else color
    if shadow and not pressed:
        c.rect(x0 + 1, y0 + 3, x1 + 1, y1 + 3, fill=(0, 0, 0, 90), r=r)
    c.rect(x0, y0, x1, y1, fill=("vb", lighter(col, 0.3), darker(col, 0.2)), r=r)
    c.rect(x0, y0, x1, y1, outline=(255, 255, 255, 235), width=max(1.5, (y1 - y0) * 0.05), r=r)
    if not pressed:
        hh = (y1 - y0) * 0.38
        c.rect(x0 + (x1 - x0) * 0.1, y0 + (y1 - y0) * 0.08, x1 - (x1 - x0) * 0.1, y0 + hh,
               fill=(255, 255, 255, 70), r=min(r, hh / 2))


# --------------------------------------------------------------------------------------------
# Frame drawers. Each takes (canvas, params) and paints the frame's content.
# --------------------------------------------------------------------------------------------

PIECE_SYMBOLS = ["circle", "triangle", "diamond", "square", "star"]


def draw_piece(c, p):
    kind, frame = p["kind"], p["frame"]
    col = M.PIECE_KINDS[kind][2]
    marked = frame == 1
    if marked:
        col = lighter(col, 0.22)
    c.rect(3, 4, 73, 74, fill=(0, 0, 0, 70), r=14)
    c.rect(3, 3, 73, 73, fill=("vb", lighter(col, 0.35), darker(col, 0.25)), r=14)
    c.rect(3, 3, 73, 73, outline=darker(col, 0.45), width=2.5, r=14)
    c.ellipse(12, 8, 64, 30, fill=(255, 255, 255, 80))
    sym = PIECE_SYMBOLS[kind]
    sc = (255, 255, 255, 255 if marked else 190)
    cx, cy = 38, 41
    if sym == "circle":
        c.circle(cx, cy, 13, fill=sc)
    elif sym == "triangle":
        c.poly([(cx, cy - 15), (cx + 15, cy + 11), (cx - 15, cy + 11)], fill=sc)
    elif sym == "diamond":
        c.poly([(cx, cy - 16), (cx + 13, cy), (cx, cy + 16), (cx - 13, cy)], fill=sc)
    elif sym == "square":
        c.rect(cx - 12, cy - 12, cx + 12, cy + 12, fill=sc, r=3)
    else:
        c.poly(star_points(cx, cy, 16, 7), fill=sc)
    if marked:
        c.rect(1.5, 1.5, 74.5, 74.5, outline=(255, 255, 255), width=4.5, r=15)
        c.rect(6, 6, 70, 70, outline=(255, 255, 255, 120), width=1.5, r=11)


def animal_face(c, kind, cx, cy, r=22, blink=False):
    """The head of animal `kind` (5-9) as the board pieces show it (drawn for r = 22)."""
    name = M.PIECE_KINDS[kind][0]
    col = M.PIECE_KINDS[kind][2]
    outline = darker(col, 0.5)
    # kind features behind the face
    if name == "chicken":
        for k, dx in enumerate((-8, 0, 8)):
            c.circle(cx + dx, cy - r - 1 + (2 if k != 1 else 0), 6, fill=(226, 40, 40))
    elif name == "dog":
        c.ellipse(cx - r - 6, cy - 14, cx - r + 8, cy + 12, fill=darker(col, 0.3))
        c.ellipse(cx + r - 8, cy - 14, cx + r + 6, cy + 12, fill=darker(col, 0.3))
    elif name == "pig":
        c.poly([(cx - 18, cy - 14), (cx - 8, cy - 24), (cx - 4, cy - 12)], fill=darker(col, 0.15))
        c.poly([(cx + 18, cy - 14), (cx + 8, cy - 24), (cx + 4, cy - 12)], fill=darker(col, 0.15))
    elif name == "sheep":
        for a in range(0, 360, 40):
            x = cx + (r + 1) * math.cos(math.radians(a))
            y = cy + (r + 1) * math.sin(math.radians(a))
            c.circle(x, y, 7, fill=(250, 250, 250), outline=(170, 170, 180), width=1)
    elif name == "ox":
        for s_ in (-1, 1):
            c.poly([(cx + s_ * 12, cy - 15), (cx + s_ * 31, cy - 31), (cx + s_ * 23, cy - 10)],
                   fill=(246, 240, 222), outline=(90, 60, 30), width=1.5)
    c.circle(cx, cy, r, fill=col, outline=outline, width=2)
    if name == "chicken":
        c.poly([(cx - 5, cy + 2), (cx + 5, cy + 2), (cx, cy + 8)], fill=(246, 150, 30))
    elif name == "pig":
        c.ellipse(cx - 9, cy + 1, cx + 9, cy + 12, fill=darker(col, 0.12))
    # eyes
    ey = cy - 8
    if blink:
        c.line([(cx - 11, ey), (cx - 5, ey)], (20, 20, 20), 2)
        c.line([(cx + 5, ey), (cx + 11, ey)], (20, 20, 20), 2)
    else:
        eye = (255, 255, 255) if luma(col) < 110 else (20, 20, 20)
        c.circle(cx - 8, ey, 3, fill=eye)
        c.circle(cx + 8, ey, 3, fill=eye)


def paste_animal_face(c, kind, cx, cy, scale):
    """An animal's head at `scale` times its size on a board piece, centred on (cx, cy)."""
    tmp = Canvas(76, 76, c.ss)
    animal_face(tmp, kind, 38, 40)
    size = max(1, int(round(76 * scale * c.ss)))
    layer = tmp.img.resize((size, size), Image.LANCZOS)
    c.img.alpha_composite(layer, (c.s(cx) - size // 2, c.s(cy) - size // 2))


def draw_animal(c, p):
    kind, frame = p["kind"], p["frame"]
    letter = M.PIECE_KINDS[kind][1]
    col = M.PIECE_KINDS[kind][2]
    rescued = frame == 4
    tile = (196, 240, 190) if rescued else M.C["cream"]
    c.rect(3, 4, 73, 74, fill=(0, 0, 0, 70), r=14)
    c.rect(3, 3, 73, 73, fill=("vb", lighter(tile, 0.3), darker(tile, 0.08)), r=14)
    c.rect(3, 3, 73, 73, outline=(90, 60, 30), width=2.5, r=14)
    dy = [0, -3, 0, 2, -2][frame]
    cx, cy, r = 38, 39 + dy, 22
    animal_face(c, kind, cx, cy, r, blink=frame == 3)
    # initial letter
    tc = (255, 255, 255) if luma(col) < 110 else (40, 26, 12)
    c.text(cx, cy + 8, letter, 19, tc, stroke=0, max_w=28, max_h=20)
    if rescued:
        c.arc(cx - 12, cy - 2, cx + 12, cy + 18, 20, 160, (30, 120, 30), 2)
        c.poly(star_points(14, 14, 9, 4), fill=M.C["gold"])
        c.poly(star_points(62, 14, 7, 3), fill=M.C["gold"])


def draw_window_icon(c, p):
    tmp = Canvas(76, 76, c.ss)
    draw_animal(tmp, {"kind": p["kind"], "frame": 0})
    c.img = tmp.img.resize(c.img.size, Image.LANCZOS)


def draw_button(c, p):
    w, h = c.w, c.h
    text, color, shape, pressed = p["text"], p["color"], p["shape"], p["pressed"]
    sub = p.get("sub")
    off = 2 if pressed else 0
    m = p.get("margin", 3)
    if shape == "circle":
        r = min(w, h) / 2 - m
        cx, cy = w / 2, h / 2
        if not pressed:
            c.circle(cx + 1, cy + 3, r, fill=(0, 0, 0, 90))
        col = darker(color, 0.25) if pressed else color
        c.circle(cx, cy + off, r, fill=("vb", lighter(col, 0.3), darker(col, 0.2)))
        c.circle(cx, cy + off, r, outline=(255, 255, 255), width=max(2, r * 0.07))
        if not pressed:
            c.ellipse(cx - r * 0.6, cy - r * 0.82, cx + r * 0.6, cy - r * 0.2,
                      fill=(255, 255, 255, 70))
        tw = r * 1.45
        if p.get("symbol"):
            draw_symbol(c, p["symbol"], cx, cy + off, r * 0.62, darker(col, 0.55))
        elif sub:
            c.text(cx, cy - r * 0.12 + off, text, r * 0.8, (255, 255, 255), stroke=max(1, r * 0.05),
                   stroke_fill=darker(col, 0.55), max_w=tw, max_h=r * 0.85)
            c.text(cx, cy + r * 0.5 + off, sub, r * 0.26, (255, 255, 255), max_w=tw * 0.9)
        else:
            c.text(cx, cy + off, text, r * 0.6, (255, 255, 255), stroke=max(1, r * 0.05),
                   stroke_fill=darker(col, 0.55), max_w=tw, max_h=r * 0.9)
        return
    if shape == "pill":
        r = (h - 2 * m) / 2
    elif shape == "corner":
        r = 26
    else:
        r = min(w, h) * 0.22
    glossy_body(c, m, m + off, w - m, h - m - 2 + off, r, color, pressed)
    col = darker(color, 0.25) if pressed else color
    inner_w = w - 2 * m - 2 * r * 0.6
    if shape == "rrect" or shape == "corner":
        inner_w = w - 2 * m - 12
    sf = darker(col, 0.55)
    if p.get("symbol"):
        hh = h - 2 * m
        word = p.get("text")
        size = min(hh * 0.45, 30)
        if word:
            # the symbol at the left, the word (ON, OFF) beside it
            c.text(w * 0.65, h / 2 - 1 + off, word, hh * 0.6, (255, 255, 255), stroke=1.5,
                   stroke_fill=sf, max_w=w * 0.6, max_h=hh * 0.62)
            draw_symbol(c, p["symbol"], w * 0.22, h / 2 - 1 + off, hh * 0.34, sf)
        else:
            draw_symbol(c, p["symbol"], w / 2, h / 2 - 1 + off, size, sf)
    elif sub:
        hh = h - 2 * m
        sub_size = max(hh * 0.2, 26)
        c.text(w / 2, m + hh * 0.36 + off, text, hh * 0.46, (255, 255, 255), stroke=1.5,
               stroke_fill=sf, max_w=inner_w, max_h=hh * 0.46)
        c.text(w / 2, m + hh * 0.76 + off, sub, sub_size, (255, 255, 255), max_w=inner_w)
    else:
        hh = h - 2 * m
        c.text(w / 2, h / 2 - 1 + off, text, hh * 0.55, (255, 255, 255), stroke=1.5,
               stroke_fill=sf, max_w=inner_w, max_h=hh * 0.62)


def draw_symbol(c, symbol, cx, cy, r, edge):
    """A white symbol about 2r across centred on (cx, cy), outlined in `edge`: what a button
    does, where one picture serves buttons whose words would differ."""
    white = (255, 255, 255)
    if symbol == "play":  # onwards: the next level, or back to the game
        pts = [(cx - r * 0.6, cy - r * 0.85), (cx + r * 0.85, cy), (cx - r * 0.6, cy + r * 0.85)]
        c.poly(pts, fill=white, outline=edge, width=max(1.5, r * 0.1))
    elif symbol == "again":  # an arrow going round: the same start again, or another time
        ring = r * 0.7
        # an arc's width grows inwards from its box
        for colour, width in ((edge, r * 0.36), (white, r * 0.22)):
            out = ring + width / 2
            c.arc(cx - out, cy - out, cx + out, cy + out, 320, 235, colour, width)
        # the head at the ring's upper-left end, pointing on round (clockwise)
        a = math.radians(235)
        ex, ey = cx + ring * math.cos(a), cy + ring * math.sin(a)
        tx, ty = -math.sin(a), math.cos(a)  # clockwise tangent, y down
        nx, ny = math.cos(a), math.sin(a)
        head = [(ex + tx * r * 0.6, ey + ty * r * 0.6),
                (ex + nx * r * 0.4 - tx * r * 0.05, ey + ny * r * 0.4 - ty * r * 0.05),
                (ex - nx * r * 0.4 - tx * r * 0.05, ey - ny * r * 0.4 - ty * r * 0.05)]
        c.poly(head, fill=white, outline=edge, width=max(1.5, r * 0.08))
    elif symbol == "pause":
        for x in (cx - r * 0.45, cx + r * 0.15):
            c.rect(x, cy - r * 0.75, x + r * 0.32, cy + r * 0.75, fill=white, outline=edge,
                   width=max(1, r * 0.08), r=r * 0.06)
    elif symbol == "close":
        for a, b in (((-1, -1), (1, 1)), ((-1, 1), (1, -1))):
            pts = [(cx + a[0] * r * 0.55, cy + a[1] * r * 0.55),
                   (cx + b[0] * r * 0.55, cy + b[1] * r * 0.55)]
            c.line(pts, edge, r * 0.42)
        for a, b in (((-1, -1), (1, 1)), ((-1, 1), (1, -1))):
            pts = [(cx + a[0] * r * 0.55, cy + a[1] * r * 0.55),
                   (cx + b[0] * r * 0.55, cy + b[1] * r * 0.55)]
            c.line(pts, white, r * 0.26)
    elif symbol in ("music", "music_off"):
        c.line([(cx + r * 0.25, cy + r * 0.55), (cx + r * 0.25, cy - r * 0.85),
                (cx + r * 0.8, cy - r * 0.55)], white, max(2, r * 0.2))
        c.ellipse(cx - r * 0.55, cy + r * 0.25, cx + r * 0.35, cy + r * 0.85, fill=white,
                  outline=edge, width=max(1, r * 0.06))
    elif symbol in ("sound", "sound_off"):
        c.poly([(cx - r * 0.9, cy - r * 0.3), (cx - r * 0.5, cy - r * 0.3), (cx, cy - r * 0.8),
                (cx, cy + r * 0.8), (cx - r * 0.5, cy + r * 0.3), (cx - r * 0.9, cy + r * 0.3)],
               fill=white, outline=edge, width=max(1, r * 0.06))
        if symbol == "sound":
            for k in (0.45, 0.8):
                c.arc(cx - r * k, cy - r * k, cx + r * k, cy + r * k, 300, 60, white,
                      max(1.5, r * 0.14))
    elif symbol == "podium":  # the leaderboard
        for x0, x1, top, colour in ((-0.95, -0.33, 0.05, (220, 220, 230)),
                                    (-0.33, 0.33, -0.4, white), (0.33, 0.95, 0.3, (240, 190, 140))):
            c.rect(cx + x0 * r, cy + top * r, cx + x1 * r, cy + 0.8 * r, fill=colour, outline=edge,
                   width=max(1, r * 0.06))
        c.poly(star_points(cx, cy - r * 0.72, r * 0.3, r * 0.12), fill=white, outline=edge,
               width=max(1, r * 0.05))
    elif symbol == "games":  # more games: a square of game tiles
        cols = [k[2] for k in M.PIECE_KINDS[:4]]
        for k, (dx, dy) in enumerate(((-1, -1), (0, -1), (-1, 0), (0, 0))):
            x0, y0 = cx + dx * r * 0.85 + r * 0.04, cy + dy * r * 0.85 + r * 0.04
            c.rect(x0, y0, x0 + r * 0.77, y0 + r * 0.77, fill=cols[k], outline=white,
                   width=max(1.5, r * 0.08), r=r * 0.16)
    else:
        raise ValueError(symbol)
    if symbol.endswith("_off"):
        c.line([(cx - r * 0.9, cy + r * 0.9), (cx + r * 0.9, cy - r * 0.9)], edge, r * 0.34)
        c.line([(cx - r * 0.9, cy + r * 0.9), (cx + r * 0.9, cy - r * 0.9)], (255, 90, 80),
               r * 0.18)


def draw_caption(c, p):
    col = p["color"]
    c.text(c.w / 2, c.h / 2, p["text"], c.h * 0.8, col, stroke=max(2, c.h * 0.07),
           stroke_fill=stroke_for(col) if col != M.C["red"] else (255, 246, 224),
           max_w=c.w - 6, max_h=c.h - 4)


def draw_word(c, p):
    col = p["color"]
    sub = p.get("sub")
    main_h = c.h * (0.62 if sub else 0.86)
    sw = max(2.5, c.h * 0.05)
    cy = c.h * (0.38 if sub else 0.5)
    c.text(c.w / 2 + 2, cy + 3, p["text"], main_h, (0, 0, 0, 110), stroke=sw,
           stroke_fill=(0, 0, 0, 110), max_w=c.w - 10, max_h=main_h)
    c.text(c.w / 2, cy, p["text"], main_h, col, stroke=sw, stroke_fill=(60, 30, 10),
           max_w=c.w - 10, max_h=main_h)
    if sub:
        c.text(c.w / 2, c.h * 0.82, sub, c.h * 0.2, (255, 255, 255), stroke=1.5,
               stroke_fill=(60, 30, 10), max_w=c.w - 20, max_h=c.h * 0.24)


def draw_plate(c, p):
    col = p["color"]
    c.rect(1, 1, c.w - 1, c.h - 1, fill=rgba(col, 225), r=c.h * 0.35)
    c.rect(1, 1, c.w - 1, c.h - 1, outline=M.C["gold"], width=2.5, r=c.h * 0.35)
    c.rect(5, 5, c.w - 5, c.h * 0.45, fill=(255, 255, 255, 30), r=c.h * 0.2)


def draw_badge(c, p):
    r = c.w / 2 - 1.5
    cy = c.h / 2 - p.get("rise", 0)
    c.circle(c.w / 2, cy, r, fill=("vb", (240, 80, 70), (170, 20, 20)))
    c.circle(c.w / 2, cy, r, outline=(255, 255, 255), width=2.5)


def draw_digit(c, p):
    ch = p["char"]
    c.text(c.w / 2, c.h / 2, ch, c.h * 0.86, (255, 222, 70), stroke=3, stroke_fill=(90, 40, 0),
           max_w=c.w - 1, max_h=c.h - 2)


def draw_panel(c, p):
    w, h = c.w, c.h
    col = p["color"]
    title = p.get("title")
    c.rect(4, 8, w - 2, h - 1, fill=(0, 0, 0, 90), r=28)
    c.rect(2, 2, w - 4, h - 6, fill=darker(col, 0.35), r=28)
    c.rect(10, 10, w - 12, h - 14, fill=("vb", (255, 249, 232), (240, 222, 186)), r=22)
    c.rect(18, 18, w - 20, h - 22, outline=rgba(col, 200), width=3, r=18)
    if p.get("ribbon"):
        band_h = 110
        c.poly([(24, 40), (70, 40), (60, 78), (70, 116), (24, 116), (38, 78)], fill=darker(col, 0.2))
        c.poly([(w - 24, 40), (w - 70, 40), (w - 60, 78), (w - 70, 116), (w - 24, 116),
                (w - 38, 78)], fill=darker(col, 0.2))
        c.rect(56, 30, w - 56, 30 + band_h, fill=("vb", lighter(col, 0.2), darker(col, 0.15)), r=16)
        c.rect(56, 30, w - 56, 30 + band_h, outline=(255, 255, 255), width=3, r=16)
        for sx in (110, w - 110):
            c.poly(star_points(sx, 85, 22, 9), fill=M.C["gold"], outline=(120, 70, 0), width=2)
        txt = title or "RESULT"
        c.text(w / 2, 85, txt, 54, (255, 255, 255), stroke=3, stroke_fill=darker(col, 0.6),
               max_w=w - 280, max_h=70)
    elif title:
        band_h = max(44, min(90, h * 0.11))
        c.rect(40, 14, w - 40, 14 + band_h, fill=("vb", lighter(col, 0.2), darker(col, 0.15)), r=16)
        c.rect(40, 14, w - 40, 14 + band_h, outline=(255, 255, 255), width=2.5, r=16)
        c.text(w / 2, 14 + band_h / 2, title, band_h * 0.7, (255, 255, 255), stroke=2.5,
               stroke_fill=darker(col, 0.6), max_w=w - 200, max_h=band_h * 0.8)
    hint = p.get("hint")
    if hint:
        # bottom left: the one corner no panel content uses
        c.text(40, h - 46, hint, 26, M.C["navy"], anchor="lm", max_w=w * 0.5)
    body = p.get("body")
    if body:
        y = h * 0.42
        for line in body:
            c.text(w / 2, y, line, 40, (80, 50, 20), max_w=w - 100, max_h=50)
            y += 62


def draw_target_pic(c, p):
    # The tip centres the picture at half its height above the panel's foot: the box leaves
    # the bottom rows clear, where the panel's border runs.
    w, h = c.w, c.h - TARGET_PIC_MARGIN
    c.rect(6, 6, w - 6, h - 6, fill=(255, 255, 255, 235), r=18)
    c.rect(6, 6, w - 6, h - 6, outline=(120, 80, 30), width=3, r=18)
    if p["text"] == "SCORE":
        gold = M.C["gold"]
        c.poly([(60, 40), (160, 40), (150, 110), (110, 135), (70, 110)],
               fill=("vb", lighter(gold, 0.3), darker(gold, 0.2)))
        c.arc(30, 46, 80, 100, 90, 270, darker(gold, 0.2), 7)
        c.arc(140, 46, 190, 100, 270, 90, darker(gold, 0.2), 7)
        c.rect(100, 130, 120, 160, fill=darker(gold, 0.15))
        c.rect(70, 160, 150, 180, fill=M.C["wood"], r=4)
        c.poly(star_points(110, 80, 20, 8), fill=(255, 255, 255, 220))
    else:
        # every animal a rescue level may hold, as the board shows them
        for kind, x, y in ((5, 46, 66), (6, 110, 66), (7, 174, 66), (8, 78, 140), (9, 142, 140)):
            c.circle(x, y + 2, 31, fill=(0, 0, 0, 40))
            c.circle(x, y, 31, fill=M.C["cream"], outline=(120, 80, 30), width=2)
            paste_animal_face(c, kind, x, y, 0.95)
    c.text(w / 2, h - 38, p["text"], 40, M.C["red"], stroke=2.5, stroke_fill=(255, 246, 224),
           max_w=w - 30)


def _bomb_icon(c, cx, cy, r, g=False):
    col = (40, 40, 52)
    c.circle(cx, cy + r * 0.1, r, fill=("vb", (110, 110, 130), col))
    c.rect(cx + r * 0.35, cy - r * 0.95, cx + r * 0.75, cy - r * 0.55, fill=(90, 90, 100),
           r=r * 0.08)
    c.line([(cx + r * 0.6, cy - r * 0.9), (cx + r * 0.9, cy - r * 1.25)], (140, 100, 60),
           max(1.5, r * 0.12))
    if not g:
        c.poly(star_points(cx + r * 0.95, cy - r * 1.3, r * 0.4, r * 0.16, 6), fill=(255, 200, 40))
    c.ellipse(cx - r * 0.6, cy - r * 0.5, cx - r * 0.1, cy - r * 0.1, fill=(255, 255, 255, 90))


def _rocket_icon(c, cx, cy, r, g=False, angle=-45):
    body = [(-0.35, 0.6), (-0.35, -0.35), (0, -1.0), (0.35, -0.35), (0.35, 0.6)]
    fins_l = [(-0.35, 0.2), (-0.7, 0.75), (-0.35, 0.6)]
    fins_r = [(0.35, 0.2), (0.7, 0.75), (0.35, 0.6)]
    flame = [(-0.22, 0.6), (0, 1.15), (0.22, 0.6)]

    def tf(pts):
        return [rot_pt(cx + x * r, cy + y * r, cx, cy, angle + 45) for x, y in pts]

    if not g:
        c.poly(tf(flame), fill=(255, 150, 30))
    c.poly(tf(fins_l), fill=(200, 40, 40))
    c.poly(tf(fins_r), fill=(200, 40, 40))
    c.poly(tf(body), fill=("vb", (250, 250, 250), (190, 190, 200)))
    wx, wy = tf([(0, -0.3)])[0]
    c.circle(wx, wy, r * 0.16, fill=(60, 150, 230), outline=(60, 60, 70), width=max(1, r * 0.05))


def _colorful_icon(c, cx, cy, r, g=False, rot=0):
    cols = [k[2] for k in M.PIECE_KINDS[:5]]
    for k in range(10):
        a0 = rot + k * 36 - 90
        c.pieslice(cx - r, cy - r, cx + r, cy + r, a0, a0 + 36, cols[k % 5])
    c.circle(cx, cy, r, outline=(255, 255, 255), width=max(1.5, r * 0.08))
    c.circle(cx, cy, r * 0.3, fill=(255, 255, 255))


PROP_COLOR = {"bomb": (230, 110, 40), "rocket": (40, 140, 220), "colorful": (170, 70, 200)}


def draw_prop_button(c, p):
    prop, g = p["prop"], p["gray"]
    col = PROP_COLOR[prop]
    # disc of radius 40 centred at (44, 44): the bottom-right corner stays clear for the
    # count badge that lies under the button
    cx, cy, r = 44, 44, 40
    base = gray(col) if g else col
    c.circle(cx + 1, cy + 3, r, fill=(0, 0, 0, 80))
    c.circle(cx, cy, r, fill=("vb", lighter(base, 0.35), darker(base, 0.2)))
    c.circle(cx, cy, r, outline=(255, 255, 255) if not g else (200, 200, 200), width=3)
    tmp = Canvas(c.w, c.h, c.ss)
    if prop == "bomb":
        _bomb_icon(tmp, cx - 2, cy + 3, 22, g)
    elif prop == "rocket":
        _rocket_icon(tmp, cx, cy, 27, g)
    else:
        _colorful_icon(tmp, cx, cy, 25, g)
    if g:
        a = tmp.img.getchannel("A")
        tmp.img = Image.merge("RGBA", (*tmp.img.convert("L").convert("RGB").split(), a))
    c.img.alpha_composite(tmp.img)


def draw_prop_icon(c, p):
    prop = p["prop"]
    cx, cy = c.w / 2, c.h / 2
    if prop == "bomb":
        c.circle(cx, cy, 46, fill=(255, 230, 190, 200))
        _bomb_icon(c, cx - 2, cy + 4, 30)
    elif prop == "rocket":
        c.circle(cx, cy, 46, fill=(210, 235, 255, 200))
        _rocket_icon(c, cx, cy, 36)
    else:
        _colorful_icon(c, cx, cy, 46)


def draw_prop_text(c, p):
    c.text(12, 22, p["title"], 28, M.C["red"], stroke=2, stroke_fill=(255, 246, 224),
           anchor="lm", max_w=c.w - 24)
    c.text(12, 58, p["text"], 26, (70, 44, 18), anchor="lm", bold=False, max_w=c.w - 24)


# Transparent columns at the left of the first level's tip, where the panel's border runs.
TIP_MARGIN = 28
# Transparent rows at the foot of the level goal's target pictures, for the same reason.
TARGET_PIC_MARGIN = 36

# Target of the first level, read from its level file when the levels are there: the first
# level's tip shows this picture instead of the target's digits.
LEVEL_ONE_TARGET = None


def draw_props_tip(c, p):
    # The tip is laid with its left edge on the panel's: the box starts past the panel's border.
    w, h = c.w, c.h
    x0 = TIP_MARGIN
    c.rect(x0, 4, w - 4, h - 4, fill=(255, 255, 255, 170), r=18)
    c.rect(x0, 4, w - 4, h - 4, outline=(120, 80, 30), width=3, r=18)
    goal = f"REACH {LEVEL_ONE_TARGET} POINTS" if LEVEL_ONE_TARGET else "REACH THE TARGET"
    c.text((x0 + w) / 2, 30, goal, 30, M.C["red"], stroke=2, stroke_fill=(255, 246, 224),
           max_w=w - x0 - 24)
    # the three props, an arrow, and a piece of board: drag a prop onto the board
    for k, prop in enumerate(("bomb", "rocket", "colorful")):
        x = x0 + 40 + k * 58
        if prop == "bomb":
            _bomb_icon(c, x, 84, 17)
        elif prop == "rocket":
            _rocket_icon(c, x, 82, 20)
        else:
            _colorful_icon(c, x, 82, 20)
    ax = x0 + 200
    _arrow_along(c, (ax, 82), (ax + 80, 82), 6, 20, fletch=(120, 80, 30))
    cols = [k[2] for k in M.PIECE_KINDS[:5]]
    for row in range(2):
        for col in range(3):
            bx, by = ax + 100 + col * 26, 60 + row * 26
            c.rect(bx, by, bx + 23, by + 23, fill=cols[(row * 3 + col) % 5], r=5)


def draw_hand(c, p):
    # An index finger pointing up beside the thumb, the other fingers curled to the right, a
    # cuff below: read at a glance as "this one".
    skin, out = (255, 218, 176), (120, 70, 30)
    c.rect(16, 4, 36, 52, fill=skin, outline=out, width=2.5, r=10)
    c.rect(14, 40, 68, 80, fill=skin, outline=out, width=2.5, r=14)
    for y in (50, 60, 70):
        c.rect(36, y - 6, 70, y + 4, fill=skin, outline=out, width=2, r=5)
    c.rect(2, 44, 20, 68, fill=skin, outline=out, width=2.5, r=9)
    c.rect(14, 78, 68, 90, fill=(80, 120, 200), outline=(40, 60, 110), width=2.5, r=4)
    c.ellipse(19, 7, 33, 17, fill=(255, 255, 255, 140))


def draw_promo(c, p):
    w, h = c.w, c.h
    col = p["color"]
    glossy_body(c, 4, 4, w - 4, h - 6, 26, col)
    for k in range(5):
        pc = M.PIECE_KINDS[k][2]
        c.rect(30 + k * 62, 20, 70 + k * 62, 60, fill=pc, outline=(255, 255, 255), width=2, r=8)
    c.text(w / 2, h * 0.56, p["text"], 64, (255, 255, 255), stroke=3, stroke_fill=darker(col, 0.6),
           max_w=w - 40, max_h=70)
    c.text(w / 2, h * 0.83, p["sub"], 26, (255, 255, 255), stroke=1.5,
           stroke_fill=darker(col, 0.6), max_w=w - 60)
    c.rect(w - 72, h - 50, w - 14, h - 14, fill=(255, 255, 255, 220), r=6)
    c.text(w - 43, h - 32, "AD", 26, (60, 60, 60))


def draw_dog_body(c, p):
    col = M.PIECE_KINDS[6][2]
    out = darker(col, 0.5)
    c.line([(140, 110), (160, 70)], darker(col, 0.2), 12)  # tail
    c.ellipse(30, 60, 140, 146, fill=col, outline=out, width=3)
    c.ellipse(55, 80, 115, 140, fill=lighter(col, 0.4))
    c.ellipse(34, 124, 72, 148, fill=lighter(col, 0.2), outline=out, width=2.5)
    c.ellipse(98, 124, 136, 148, fill=lighter(col, 0.2), outline=out, width=2.5)


def draw_dog_head(c, p):
    frame = p["frame"]
    col = M.PIECE_KINDS[6][2]
    out = darker(col, 0.5)
    tilt = [-6, 6][frame]
    c.ellipse(6, 14 + (tilt if tilt > 0 else 0), 30, 62, fill=darker(col, 0.3))
    c.ellipse(70, 14 - (tilt if tilt < 0 else 0), 94, 62, fill=darker(col, 0.3))
    c.ellipse(20, 8, 80, 78, fill=col, outline=out, width=3)
    c.ellipse(34, 40, 66, 74, fill=lighter(col, 0.45))
    c.circle(38, 34, 4.5, fill=(255, 255, 255))
    c.circle(62, 34, 4.5, fill=(255, 255, 255))
    c.circle(38, 34, 2.5, fill=(20, 20, 20))
    c.circle(62, 34, 2.5, fill=(20, 20, 20))
    c.ellipse(44, 44, 56, 52, fill=(30, 20, 20))
    if frame == 1:
        c.ellipse(45, 60, 55, 76, fill=(236, 90, 110))
    else:
        c.arc(40, 50, 60, 64, 20, 160, (30, 20, 20), 2)


def draw_maker_logo(c, p):
    c.circle(60, 80, 52, fill=("vb", (255, 190, 60), (230, 90, 30)))
    c.poly([(36, 52), (60, 112), (84, 52), (72, 52), (60, 86), (48, 52)], fill=(255, 255, 255))
    c.text(235, 70, "VELTO", 84, (255, 255, 255), stroke=4, stroke_fill=(120, 50, 10),
           max_w=250, max_h=90)
    c.text(235, 128, "GAMES", 28, (255, 220, 150), stroke=1.5, stroke_fill=(120, 50, 10),
           max_w=200)


def draw_pirate(c, p):
    frame = p.get("frame")
    w, h = c.w, c.h
    cx, cy = w / 2, h * 0.58
    r = min(w, h) * 0.3
    if frame is None:
        # the menu's mascot stands behind the play button: a tall figure whose head and hat
        # rise above the turning decoration
        r = 50
        cy = 92
        c.poly([(cx - 62, 150), (cx + 62, 150), (cx + 84, h - 2), (cx - 84, h - 2)],
               fill=(200, 40, 40), outline=(90, 20, 20), width=3)
        for y in range(166, h - 10, 26):
            c.line([(cx - 66 - (y - 150) * 0.17, y), (cx + 66 + (y - 150) * 0.17, y)],
                   (255, 255, 255), 8, round_caps=False)
        c.text(cx, 210, "PIRATE", 30, (255, 255, 255), stroke=2.5, stroke_fill=(90, 20, 20))
    bob = 0 if frame in (None, 0) else -4
    cy += bob
    skin = (255, 214, 170)
    c.circle(cx, cy, r, fill=skin, outline=(120, 70, 30), width=3)
    # hat
    c.poly([(cx - r * 1.35, cy - r * 0.45), (cx + r * 1.35, cy - r * 0.45),
            (cx + r * 0.8, cy - r * 1.35), (cx, cy - r * 1.05), (cx - r * 0.8, cy - r * 1.35)],
           fill=(34, 30, 40))
    c.circle(cx, cy - r * 0.85, r * 0.2, fill=(255, 255, 255))
    # eye patch and eye
    c.line([(cx - r, cy - r * 0.45), (cx + r * 0.2, cy - r * 0.05)], (20, 20, 20), 3)
    c.ellipse(cx - r * 0.55, cy - r * 0.3, cx - r * 0.1, cy + r * 0.1, fill=(20, 20, 20))
    c.circle(cx + r * 0.35, cy - r * 0.12, r * 0.12, fill=(20, 20, 20))
    if frame == 1:
        c.ellipse(cx - r * 0.25, cy + r * 0.3, cx + r * 0.25, cy + r * 0.7, fill=(150, 40, 40))
    else:
        c.arc(cx - r * 0.45, cy + r * 0.05, cx + r * 0.45, cy + r * 0.6, 20, 160, (120, 40, 20), 3)
    # waving hand
    hx = cx + r * 1.35
    hy = cy + (r * 0.1 if frame in (None, 0) else -r * 0.5)
    c.circle(hx, hy, r * 0.28, fill=skin, outline=(120, 70, 30), width=2)


def draw_han(c, p):
    frame = p["frame"]
    w, h = c.w, c.h
    col = (40, 180, 90)
    cx, cy = w / 2, h * 0.55
    c.ellipse(cx - 30, cy - 34, cx + 30, cy + 40, fill=col, outline=darker(col, 0.5), width=3)
    c.circle(cx, cy - 44, 22, fill=lighter(col, 0.1), outline=darker(col, 0.5), width=3)
    c.poly([(cx + 16, cy - 48), (cx + 36, cy - 40), (cx + 16, cy - 34)], fill=(250, 170, 30))
    c.circle(cx + 6, cy - 50, 5, fill=(255, 255, 255))
    c.circle(cx + 7, cy - 50, 2.5, fill=(20, 20, 20))
    ang = [-40, -15, 10, -15, -40][frame]
    for side in (-1, 1):
        base = (cx + side * 26, cy - 10)
        tip = rot_pt(base[0] + side * 40, base[1], base[0], base[1], ang * side)
        mid = rot_pt(base[0] + side * 24, base[1] + 22, base[0], base[1], ang * side)
        c.poly([base, tip, mid], fill=darker(col, 0.15), outline=darker(col, 0.5), width=2)
    c.poly([(cx - 12, cy + 36), (cx, cy + 58), (cx + 12, cy + 36)], fill=(230, 60, 60))


def draw_arrow_down(c, p):
    w, h = c.w, c.h
    cx = w / 2
    c.line([(cx, 30), (cx, h - 40)], (130, 84, 40), 8)
    c.poly([(cx - 26, h - 48), (cx + 26, h - 48), (cx, h - 2)], fill=(190, 190, 204),
           outline=(80, 80, 90), width=2)
    for dy in (4, 20):
        c.poly([(cx, 12 + dy), (cx - 22, dy), (cx - 22, 18 + dy)], fill=(226, 60, 60))
        c.poly([(cx, 12 + dy), (cx + 22, dy), (cx + 22, 18 + dy)], fill=(226, 60, 60))


def _arrow_along(c, tail, tip, shaft=7, head=22, fletch=(226, 60, 60)):
    dx, dy = tip[0] - tail[0], tip[1] - tail[1]
    L = math.hypot(dx, dy)
    ux, uy = dx / L, dy / L
    nx, ny = -uy, ux
    hb = (tip[0] - ux * head * 1.6, tip[1] - uy * head * 1.6)
    c.line([tail, hb], (130, 84, 40), shaft)
    c.poly([tip, (hb[0] + nx * head * 0.75, hb[1] + ny * head * 0.75),
            (hb[0] - nx * head * 0.75, hb[1] - ny * head * 0.75)],
           fill=(190, 190, 204), outline=(80, 80, 90), width=2)
    for k in (0, 1):
        b = (tail[0] + ux * (6 + k * 14), tail[1] + uy * (6 + k * 14))
        for s in (1, -1):
            c.poly([b, (b[0] - ux * 14 + s * nx * 14, b[1] - uy * 14 + s * ny * 14),
                    (b[0] - ux * 4 + s * nx * 14, b[1] - uy * 4 + s * ny * 14)], fill=fletch)


def draw_arrow_fly(c, p):
    w, h = c.w, c.h
    for k in range(3):
        c.line([(8, 30 + k * 18), (40, 38 + k * 18)], (255, 255, 255, 150), 3)
    _arrow_along(c, (24, 22), (w - 6, h - 8), 7, 18)


def draw_arrow(c, p):
    # the tip lies at 90 % of the width on the bottom edge (where the sprite is anchored)
    w, h = c.w, c.h
    _arrow_along(c, (22, 22), (w * 0.9, h - 1), 8, 22)


def draw_bar_frame(c, p):
    w, h = c.w, c.h
    c.rect(2, 2, w - 2, h - 2, outline=M.C["gold"], width=7, r=h / 2 - 2)
    c.rect(2, 2, w - 2, h - 2, outline=(120, 70, 10), width=2, r=h / 2 - 2)
    c.rect(9, 9, w - 9, h - 9, outline=(255, 240, 180), width=1.5, r=h / 2 - 9)


def draw_bar_fill(c, p):
    w, h = c.w, c.h
    c.rect(0, 0, w, h, fill=("vb", (140, 240, 110), (30, 150, 40)), r=h / 2)
    for x in range(-20, w, 28):
        c.poly([(x, h), (x + 14, h), (x + 28, 0), (x + 14, 0)], fill=(255, 255, 255, 40))
    c.text(w / 2, h / 2 + 1, "LOADING", 26, (255, 255, 255), stroke=1.5,
           stroke_fill=(20, 90, 20))


def draw_bar_track(c, p):
    w, h = c.w, c.h
    c.rect(2, 2, w - 2, h - 2, fill=(30, 24, 40, 230), r=h / 2 - 2)


def draw_title_logo(c, p):
    frame = p.get("frame")
    w, h = c.w, c.h
    glossy_body(c, 6, 20, w - 6, h - 16, 40, M.C["sky"])
    for k in range(5):
        col = M.PIECE_KINDS[k][2]
        x = 70 + k * 95
        c.rect(x - 20, 8, x + 20, 48, fill=col, outline=(255, 255, 255), width=2.5, r=8)
    c.text(w / 2, h * 0.58, "QUOBILAND", 90, M.C["gold"], stroke=5, stroke_fill=(80, 30, 10),
           max_w=w - 60, max_h=100)
    if frame is not None:
        # a shine sweeping across the title, one step per frame
        x = 90 + frame * (w - 180) / (p["count"] - 1)
        c.poly([(x, 24), (x + 40, 24), (x + 0, h - 20), (x - 40, h - 20)], fill=(255, 255, 255, 110))


def draw_spokes(c, p):
    cx, cy = c.w / 2, c.h / 2
    for k in range(12):
        a = k * 30
        p1 = rot_pt(cx + 148, cy, cx, cy, a)
        p2 = rot_pt(cx + 96, cy - 16, cx, cy, a)
        p3 = rot_pt(cx + 96, cy + 16, cx, cy, a)
        c.poly([p1, p2, p3], fill=(255, 210, 60, 230), outline=(150, 90, 10), width=2)
    c.circle(cx, cy, 108, outline=(255, 230, 120), width=10)
    c.circle(cx, cy, 108, outline=(150, 90, 10), width=2)


def draw_rope(c, p):
    w, h = c.w, c.h
    c.rect(3, 0, w - 3, h, fill=(176, 126, 70))
    for y in range(-10, h, 14):
        c.poly([(3, y), (w - 3, y + 8), (w - 3, y + 13), (3, y + 5)], fill=(120, 80, 40))
    c.rect(3, 0, w - 3, h, outline=(90, 56, 24), width=1.5)


def draw_game_map(c, p):
    """The play map: a wooden frame around the 10 x 11 board (cells of 76 units starting 16
    units from the left edge, rows from 1083 up to 247 in picture rows) and the prop bar below
    it, with slots under the three prop buttons."""
    W, H = c.w, c.h
    P = M.PIECE_SIZE
    bx0, bx1 = 16, 16 + 10 * P
    by1 = 1083
    by0 = by1 - 11 * P
    wood, dark = M.C["wood"], M.C["wood_dark"]
    c.rect(0, 0, W, H, fill=("vb", lighter(wood, 0.1), darker(wood, 0.15)), r=30)
    for y in range(40, H - 20, 56):
        c.line([(24, y), (W - 24, y + 6)], rgba(dark, 50), 3)
    c.rect(0, 0, W, H, outline=dark, width=6, r=30)
    # board
    c.rect(bx0 - 8, by0 - 8, bx1 + 8, by1 + 8, fill=dark, r=12)
    for row in range(11):
        for col in range(10):
            x0 = bx0 + col * P
            y0 = by1 - (row + 1) * P
            shade = (232, 224, 204) if (row + col) % 2 == 0 else (214, 204, 180)
            if row == 10:
                shade = mix(shade, (190, 210, 240), 0.35)
            c.rect(x0, y0, x0 + P, y0 + P, fill=shade)
    c.rect(bx0, by0, bx1, by1, outline=(255, 240, 200), width=2)
    # prop bar (below the board)
    c.rect(18, 1104, W - 18, H - 10, fill=("vb", (60, 40, 26), (36, 24, 14)), r=24)
    c.rect(18, 1104, W - 18, H - 10, outline=M.C["gold"], width=3, r=24)
    c.text(165, 1182, "PROPS", 48, M.C["gold"], stroke=3, stroke_fill=(40, 20, 6), max_w=250)
    for x in (415, 553, 683):
        c.circle(x, 1185, 54, fill=(20, 14, 8, 200), outline=(120, 90, 50), width=3)


def draw_topboard(c, p):
    W, H = c.w, c.h
    c.rect(0, -30, W, H - 4, fill=("vb", (40, 70, 150), (20, 34, 86)), r=34)
    c.rect(0, -30, W, H - 4, outline=M.C["gold"], width=5, r=34)
    c.rect(12, -20, W - 12, H - 16, outline=(120, 160, 230), width=2, r=26)
    for x in (130, 350, 570):
        c.rect(x - 100, 20, x + 100, 180, fill=(255, 255, 255, 22), r=20)


def draw_light(c, p):
    cx, cy = c.w / 2, c.h / 2
    for k in range(16):
        a = k * 22.5
        p1 = rot_pt(cx + 198, cy - 22, cx, cy, a)
        p2 = rot_pt(cx + 198, cy + 22, cx, cy, a)
        c.poly([(cx, cy), p1, p2], fill=(255, 236, 140, 90 if k % 2 else 140))
    c.blur_glow(cx, cy, 70, (255, 250, 210, 200), 18)


def draw_broadsword(c, p):
    # the hilt sits at the anchor point (25, 49) counted from the bottom-left corner
    hx, hy = 25, c.h - 49
    tip = (c.w - 12, 12)
    ux, uy = tip[0] - hx, tip[1] - hy
    L = math.hypot(ux, uy)
    ux, uy = ux / L, uy / L
    nx, ny = -uy, ux
    g0 = (hx + ux * 34, hy + uy * 34)
    blade = [(g0[0] + nx * 13, g0[1] + ny * 13), (tip[0] - ux * 36 + nx * 13, tip[1] - uy * 36 + ny * 13),
             tip, (tip[0] - ux * 36 - nx * 13, tip[1] - uy * 36 - ny * 13),
             (g0[0] - nx * 13, g0[1] - ny * 13)]
    c.poly(blade, fill=("vb", (246, 248, 255), (160, 170, 190)), outline=(80, 86, 100), width=2)
    c.line([g0, (tip[0] - ux * 30, tip[1] - uy * 30)], (255, 255, 255, 160), 3)
    c.line([(g0[0] + nx * 34, g0[1] + ny * 34), (g0[0] - nx * 34, g0[1] - ny * 34)],
           (200, 150, 30), 11)
    c.line([(hx - ux * 6, hy - uy * 6), g0], (110, 60, 30), 10)
    c.circle(hx - ux * 10, hy - uy * 10, 9, fill=(220, 170, 40), outline=(110, 70, 10), width=2)


def draw_star_burst(c, p):
    i, n = p["frame"], p["count"]
    t = i / (n - 1)
    cx, cy = c.w / 2, c.h / 2
    r = 18 + 52 * math.sin(t * math.pi * 0.5 + 0.15)
    a = int(255 * (1 - max(0, t - 0.6) / 0.4 * 0.85))
    c.blur_glow(cx, cy, r * 0.7, (255, 240, 150, a // 2), 10)
    c.poly(star_points(cx, cy, r, r * 0.42, 5, -90 + i * 12), fill=(255, 214, 40, a),
           outline=(200, 110, 0, a), width=2.5)
    for k in range(6):
        ang = math.radians(k * 60 + i * 20)
        d = r * 1.0 + 6
        c.poly(star_points(cx + d * math.cos(ang), cy + d * math.sin(ang), 9, 4, 4),
               fill=(255, 255, 255, a))


def draw_pop_burst(c, p):
    """A piece bursting: sparks fly out of a puff of smoke that spreads and fades."""
    i, n = p["frame"], p["count"]
    t = i / (n - 1)
    cx, cy = c.w / 2, c.h / 2
    smoke = int(150 * (1 - t))
    for k in range(5):
        ang = math.radians(k * 72 + 20)
        d = 6 + 18 * t
        c.circle(cx + d * math.cos(ang), cy + d * math.sin(ang), 9 + 14 * t,
                 fill=(200, 196, 190, smoke))
    a = int(255 * (1 - t) ** 0.7)
    for k in range(10):
        ang = math.radians(k * 36 + 8)
        r0 = 8 + 34 * t
        r1 = r0 + 12 * (1 - t) + 3
        p0 = (cx + r0 * math.cos(ang), cy + r0 * math.sin(ang))
        p1 = (cx + r1 * math.cos(ang), cy + r1 * math.sin(ang))
        c.line([p0, p1], (255, 236, 140, a) if k % 2 else (255, 255, 255, a), 3 * (1 - t) + 1.5)
    if t < 0.4:
        c.blur_glow(cx, cy, 14 * (1 - t), (255, 250, 220, int(220 * (1 - t / 0.4))), 5)


def draw_banner(c, p):
    w, h = c.w, c.h
    c.blur_glow(w / 2, h / 2, h * 0.42, (255, 230, 140, 34), 18)


def draw_ribbon_word(c, p):
    w, h = c.w, c.h
    gold, red = M.C["gold"], M.C["red"]
    c.rect(2, 6, w - 2, h - 1, fill=(0, 0, 0, 140), r=h * 0.3)
    c.rect(2, 2, w - 2, h - 6, fill=("vb", lighter(red, 0.2), darker(red, 0.25)), r=h * 0.3)
    c.rect(2, 2, w - 2, h - 6, outline=gold, width=5, r=h * 0.3)
    c.text(w / 2, h / 2 - 1, p["text"], h * 0.56, (255, 255, 255), stroke=2.5,
           stroke_fill=darker(red, 0.6), max_w=w - 24, max_h=h * 0.62)


def draw_ox_run(c, p):
    i = p["frame"]
    w = c.w
    col = M.PIECE_KINDS[9][2]
    out = darker(col, 0.5)
    bob = [0, -4, 0, -4][i]
    swing = [18, 6, -18, -6][i]
    for k, (lx, s) in enumerate(((60, 1), (82, -1), (124, 1), (146, -1))):
        top = (lx, 92 + bob)
        foot = (lx + swing * s * 0.6, 140)
        c.line([top, foot], darker(col, 0.2), 10)
        c.circle(foot[0], foot[1] - 2, 6, fill=(40, 30, 20))
    c.ellipse(40, 44 + bob, 168, 110 + bob, fill=col, outline=out, width=3)
    c.ellipse(10 + 140, 30 + bob, 196, 86 + bob, fill=lighter(col, 0.1), outline=out, width=3)
    c.poly([(160, 36 + bob), (150, 10 + bob), (168, 30 + bob)], fill=(240, 230, 200))
    c.poly([(186, 36 + bob), (196, 10 + bob), (180, 30 + bob)], fill=(240, 230, 200))
    c.circle(166, 52 + bob, 3.5, fill=(255, 255, 255))
    c.circle(182, 52 + bob, 3.5, fill=(255, 255, 255))
    c.ellipse(158, 64 + bob, 190, 82 + bob, fill=(230, 170, 150))
    c.line([(42, 60 + bob), (18, 80 + bob)], out, 4)
    c.img = c.img.transpose(Image.FLIP_LEFT_RIGHT)  # it enters from the right, heading left
    c.text(w - 104, 77 + bob, "OX", 30, (255, 255, 255), stroke=1.5, stroke_fill=out)


def draw_sad_figure(c, p):
    i = p["frame"]
    w = c.w
    col = (120, 150, 220)
    # Against the frame's right edge: the notice lets the frame's left part hang over its text.
    cx, cy = w - 80, 100 + [0, 3, 6, 3][i]
    c.ellipse(cx - 56, cy - 60, cx + 56, cy + 62, fill=col, outline=darker(col, 0.5), width=3)
    c.arc(cx - 34, cy - 30, cx - 8, cy - 12, 200, 340, (30, 30, 40), 3)
    c.arc(cx + 8, cy - 30, cx + 34, cy - 12, 200, 340, (30, 30, 40), 3)
    c.arc(cx - 22, cy + 14, cx + 22, cy + 44, 200, 340, (30, 30, 40), 4)
    for k, x in enumerate((cx - 22, cx + 22)):
        ty = cy - 8 + ((i * 10 + k * 14) % 34)
        c.poly([(x, ty - 8), (x + 6, ty + 4), (x - 6, ty + 4)], fill=(120, 200, 255))
        c.circle(x, ty + 4, 6, fill=(120, 200, 255))
    c.rect(cx - 62, 168, cx + 62, 176, fill=(0, 0, 0, 60), r=4)


def draw_explosion(c, p):
    i, n = p["frame"], p["count"]
    t = i / (n - 1)
    cx, cy = c.w / 2, c.h / 2
    r = 28 + 52 * min(1, t * 1.6)
    a = int(255 * (1 - max(0, t - 0.5) * 1.4))
    a = max(60, a)
    if t > 0.4:
        for k in range(6):
            ang = math.radians(k * 60 + 30)
            d = r * 0.7
            c.circle(cx + d * math.cos(ang), cy + d * math.sin(ang), r * 0.35,
                     fill=(110, 100, 100, int(a * 0.8)))
    c.poly(star_points(cx, cy, r, r * 0.6, 10, i * 9), fill=(255, 120, 20, a))
    c.poly(star_points(cx, cy, r * 0.72, r * 0.45, 10, i * 9 + 18), fill=(255, 200, 40, a))
    c.circle(cx, cy, r * 0.3, fill=(255, 250, 210, a))


def draw_rocket_burst(c, p):
    """Where the rocket leaves the board: a streak of light that stretches, thins and fades,
    with sparks thrown off it."""
    i, n = p["frame"], p["count"]
    t = i / (n - 1)
    cx, cy = c.w / 2, c.h / 2
    a = int(255 * (1 - t * 0.85))
    half = 14 + 44 * min(1, t * 1.5)
    thick = 12 * (1 - t) + 3
    c.blur_glow(cx, cy, thick * 1.4, (255, 200, 90, a // 2), 6)
    c.rect(cx - half, cy - thick / 2, cx + half, cy + thick / 2, fill=(255, 170, 50, a),
           r=thick / 2)
    c.rect(cx - half * 0.8, cy - thick / 4, cx + half * 0.8, cy + thick / 4,
           fill=(255, 250, 220, a), r=thick / 4)
    for k in range(6):
        x = cx - half + (k + 0.5) * (2 * half) / 6
        dy = (10 + 22 * t) * (1 if k % 2 else -1)
        c.line([(x, cy + dy * 0.4), (x + 6, cy + dy)], (255, 230, 150, a), 2)


def draw_rainbow_ring(c, p):
    i, n = p["frame"], p["count"]
    t = i / (n - 1)
    cx, cy = c.w / 2, c.h / 2
    r = 26 + 26 * t
    a = int(255 * (1 - max(0, t - 0.5)))
    for k in range(10):
        ang = math.radians(k * 36 + i * 22)
        c.circle(cx + r * math.cos(ang), cy + r * math.sin(ang), 9 - 3 * t,
                 fill=rgba(M.PIECE_KINDS[k % 5][2], a))
    c.circle(cx, cy, r - 10, outline=(255, 255, 255, a), width=3)


def draw_row_line(c, p):
    w, h = c.w, c.h
    c.rect(0, 0, w, h, fill=(255, 220, 60, 90), r=h / 2)
    c.rect(0, h * 0.28, w, h * 0.72, fill=(255, 250, 200, 200), r=h * 0.22)
    for x in range(20, w, 80):
        c.poly([(x, h / 2 - 6), (x + 16, h / 2), (x, h / 2 + 6)], fill=(255, 140, 20, 220))


def draw_rocket_fly(c, p):
    w, h = c.w, c.h
    cy = h / 2
    c.poly([(0, cy), (34, cy - 16), (44, cy), (34, cy + 16)], fill=(255, 150, 30, 230))
    c.poly([(14, cy), (38, cy - 9), (44, cy), (38, cy + 9)], fill=(255, 240, 150))
    c.poly([(50, cy - 14), (40, cy - 32), (78, cy - 14)], fill=(200, 40, 40))
    c.poly([(50, cy + 14), (40, cy + 32), (78, cy + 14)], fill=(200, 40, 40))
    c.poly([(44, cy - 16), (120, cy - 16), (w - 2, cy), (120, cy + 16), (44, cy + 16)],
           fill=("vb", (250, 250, 250), (180, 180, 196)), outline=(80, 80, 96), width=2)
    c.circle(112, cy, 8, fill=(60, 150, 230), outline=(60, 60, 70), width=2)
    c.text(78, cy, "R", 18, M.C["red"])


def draw_comet(c, p):
    w, h = c.w, c.h
    cx = w / 2
    for k in range(12):
        y = 24 + k * 14
        a = int(200 * (1 - k / 12))
        c.circle(cx, y, 12 * (1 - k / 14) + 2, fill=(255, 255, 255, a // 2))
    c.poly([(cx - 14, 24), (cx + 14, 24), (cx, h - 2)], fill=(255, 230, 120, 120))
    c.blur_glow(cx, 22, 12, (255, 255, 255, 255), 4)
    c.poly(star_points(cx, 22, 16, 6, 4), fill=(255, 255, 255))


def draw_sparkle(c, p):
    i, n = p["frame"], p["count"]
    t = i / (n - 1)
    cx, cy = c.w / 2, c.h / 2
    a = int(255 * math.sin(math.pi * (0.1 + 0.8 * t)))
    for k in range(6):
        ang = math.radians(k * 60 + i * 15)
        d = 20 + 36 * t
        c.poly(star_points(cx + d * math.cos(ang), cy + d * math.sin(ang), 13, 4, 4),
               fill=(255, 248, 170, a))
    c.circle(cx, cy, 50, outline=(255, 220, 80, a // 2), width=4)
    c.poly(star_points(cx, cy, 22, 7, 4, 45 + i * 10), fill=(255, 255, 255, a))


# -- full-screen backgrounds and adverts ------------------------------------------------------


def draw_bg_play(c, p):
    # Drawn for the tallest phone shape (9:21) and shown centred: the 800 x 1280 design area
    # holds the moon and the hills' tops, and sky and hills go on above and below it, so no
    # phone shape shows a band without picture.
    w, h = c.w, c.h
    top = (h - DESIGN_HEIGHT) / 2
    c.rect(0, 0, w, h, fill=("v", (30, 24, 70), (70, 40, 110)))
    rng = random.Random(1101)
    for _ in range(180):
        x, y, r = rng.uniform(0, w), rng.uniform(0, top + DESIGN_HEIGHT * 0.8), rng.uniform(1, 3)
        c.circle(x, y, r, fill=(255, 255, 230, rng.randint(120, 240)))
    c.ellipse(-200, top + DESIGN_HEIGHT - 300, 500, h + 200, fill=(40, 90, 70))
    c.ellipse(300, top + DESIGN_HEIGHT - 240, 1000, h + 260, fill=(30, 70, 56))
    c.circle(640, top + 200, 70, fill=(250, 244, 210))
    c.circle(665, top + 185, 60, fill=(30, 24, 70))


def draw_bg_menu(c, p):
    w, h = c.w, c.h
    c.rect(0, 0, w, h, fill=("v", (110, 200, 250), (230, 248, 255)))
    c.circle(150, 220, 90, fill=(255, 236, 140))
    for cx, cy in ((560, 180), (300, 360), (650, 520)):
        for dx, r in ((-50, 40), (0, 56), (50, 40)):
            c.circle(cx + dx, cy, r, fill=(255, 255, 255, 220))
    c.rect(0, h * 0.68, w, h, fill=("vb", (40, 140, 200), (20, 70, 140)))
    for y in range(int(h * 0.7), h, 40):
        c.line([(40, y), (180, y + 4)], (255, 255, 255, 90), 3)
        c.line([(420, y + 18), (600, y + 22)], (255, 255, 255, 90), 3)
    c.ellipse(-120, h * 0.62, 460, h * 0.78, fill=(238, 214, 150))
    c.ellipse(-60, h * 0.56, 360, h * 0.7, fill=(70, 170, 80))
    c.line([(180, h * 0.6), (210, h * 0.42)], (120, 80, 40), 12)
    for a in (-60, -20, 20, 60, 100):
        tip = rot_pt(210 + 110, h * 0.42, 210, h * 0.42, a - 90)
        c.line([(210, h * 0.42), tip], (40, 150, 60), 14)


def draw_bg_loading(c, p):
    w, h = c.w, c.h
    c.rect(0, 0, w, h, fill=("v", (255, 190, 90), (240, 110, 80)))
    rng = random.Random(2202)
    for _ in range(24):
        x, y, r = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(30, 110)
        c.circle(x, y, r, fill=(255, 255, 255, rng.randint(20, 50)))
    for k in range(5):
        col = M.PIECE_KINDS[k][2]
        x = 120 + k * 140
        c.rect(x - 36, h - 150, x + 36, h - 78, fill=rgba(col, 200), r=12)


def draw_advert(c, p):
    w, h = c.w, c.h
    col = p["color"]
    c.rect(0, 0, w, h, fill=("vb", lighter(col, 0.35), darker(col, 0.3)), r=40)
    c.rect(6, 6, w - 6, h - 6, outline=(255, 255, 255), width=8, r=36)
    rng = random.Random(sum(map(ord, p["text"])))
    for _ in range(30):
        k = rng.randrange(5)
        x, y = rng.uniform(40, w - 80), rng.uniform(300, h - 260)
        c.rect(x, y, x + 44, y + 44, fill=rgba(M.PIECE_KINDS[k][2], 220), outline=(255, 255, 255),
               width=2, r=8)
    c.text(w / 2, 170, p["text"], 130, (255, 255, 255), stroke=6, stroke_fill=darker(col, 0.6),
           max_w=w - 80, max_h=150)
    c.text(w / 2, 270, "NEW PUZZLE GAME", 40, (255, 255, 255), stroke=2,
           stroke_fill=darker(col, 0.6), max_w=w - 100)
    glossy_body(c, 110, h - 200, w - 110, h - 90, 55, M.C["green"])
    c.text(w / 2, h - 147, "TAP TO PLAY", 48, (255, 255, 255), stroke=2.5,
           stroke_fill=(20, 90, 20), max_w=w - 260)
    c.rect(w - 120, 26, w - 26, 80, fill=(255, 255, 255, 230), r=8)
    c.text(w - 73, 53, "AD", 34, (60, 60, 60))


DRAWERS = {
    "piece": draw_piece, "animal": draw_animal, "button": draw_button, "caption": draw_caption,
    "word": draw_word, "plate": draw_plate, "badge": draw_badge, "digit": draw_digit,
    "panel": draw_panel, "target_pic": draw_target_pic, "props_tip": draw_props_tip,
    "hand": draw_hand, "promo": draw_promo, "dog_body": draw_dog_body, "dog_head": draw_dog_head,
    "maker_logo": draw_maker_logo, "pirate": draw_pirate, "han": draw_han,
    "arrow_down": draw_arrow_down, "arrow_fly": draw_arrow_fly, "arrow": draw_arrow,
    "bar_frame": draw_bar_frame, "bar_fill": draw_bar_fill, "bar_track": draw_bar_track,
    "title_logo": draw_title_logo, "spokes": draw_spokes, "rope": draw_rope,
    "game_map": draw_game_map, "topboard": draw_topboard, "light": draw_light,
    "broadsword": draw_broadsword, "star_burst": draw_star_burst, "pop_burst": draw_pop_burst,
    "banner": draw_banner, "ribbon_word": draw_ribbon_word, "window_icon": draw_window_icon, "ox_run": draw_ox_run, "sad_figure": draw_sad_figure,
    "prop_button": draw_prop_button, "prop_icon": draw_prop_icon, "prop_text": draw_prop_text,
    "explosion": draw_explosion, "rocket_burst": draw_rocket_burst,
    "rainbow_ring": draw_rainbow_ring, "row_line": draw_row_line, "rocket_fly": draw_rocket_fly,
    "comet": draw_comet, "sparkle": draw_sparkle, "bg_play": draw_bg_play,
    "bg_menu": draw_bg_menu, "bg_loading": draw_bg_loading, "advert": draw_advert,
}


def render(w, h, kind, params, name=None, small_words=None):
    """The picture; with `small_words` (a list) given, every word it carries whose capitals
    come out below M.MIN_CAP_HEIGHT design units where the game draws it is added to it."""
    WORDS_DRAWN.clear()
    c = Canvas(w, h, pick_ss(w, h))
    DRAWERS[kind](c, params)
    img = c.result()
    assert img.size == (w, h), (kind, img.size)
    if small_words is not None and name not in M.PICTURE_MARKS:
        scale = M.DRAWN_SCALE.get(name, 1.0)
        for txt, cap in WORDS_DRAWN:
            if cap * scale < M.MIN_CAP_HEIGHT - 0.05:
                small_words.append(f"{name}: {txt!r} has capitals {cap * scale:.1f} units high")
    return img


# --------------------------------------------------------------------------------------------
# Atlas packing and writing
# --------------------------------------------------------------------------------------------

PAD = 2  # transparent pixels around every frame on a page


def skyline_pack(items, width):
    """items: list of (key, w, h) in placing order. Returns ({key: (x, y)}, height) or None."""
    sky = [[0, 0, width]]  # segments [x, y, w]
    pos = {}
    for key, w, h in items:
        if w > width:
            return None
        best = None
        for i in range(len(sky)):
            x = sky[i][0]
            if x + w > width:
                break
            y, rem, j = 0, w, i
            while rem > 0:
                y = max(y, sky[j][1])
                rem -= sky[j][2]
                j += 1
            cand = (y + h, x, i, y)
            if best is None or cand < best:
                best = cand
        if best is None:
            return None
        _, x, i, y = best
        pos[key] = (x, y)
        new = [x, y + h, w]
        sky.insert(i, new)
        j = i + 1
        end = x + w
        while j < len(sky) and sky[j][0] < end:
            sx, sy, sw = sky[j]
            if sx + sw <= end:
                del sky[j]
            else:
                sky[j] = [end, sy, sx + sw - end]
                break
        k = 0
        while k < len(sky) - 1:
            if sky[k][1] == sky[k + 1][1]:
                sky[k][2] += sky[k + 1][2]
                del sky[k + 1]
            else:
                k += 1
    height = max((pos[k][1] + h for k, _w, h in items), default=0)
    return pos, height


def choose_page(items):
    """Tries a few page widths and keeps the smallest page."""
    best = None
    for width in (256, 512, 1024, 2048):
        r = skyline_pack(items, width)
        if r is None:
            continue
        pos, height = r
        height = (height + 3) // 4 * 4
        if height > 2048:
            continue
        key = (width * height, abs(width - height), width)
        if best is None or key < best[0]:
            best = (key, width, height, pos)
    assert best is not None, "frames do not fit a 2048-wide page"
    return best[1], best[2], best[3]


def trim_box(img):
    """Bounding box of the non-transparent pixels, grown so that the offsets stay whole."""
    W, H = img.size
    bb = img.getchannel("A").getbbox() or (0, 0, 1, 1)
    x0, y0, x1, y1 = bb
    if (W - (x1 - x0)) % 2:
        if x1 < W:
            x1 += 1
        else:
            x0 -= 1
    if (H - (y1 - y0)) % 2:
        if y1 < H:
            y1 += 1
        else:
            y0 -= 1
    return x0, y0, x1, y1


def build_atlas(atlas, frame_images):
    """Packs one atlas. Returns (page image, plist text, frame records)."""
    entries = []
    for name, w, h, _kind, _p in atlas["frames"]:
        img = frame_images[name]
        if atlas["trim"] and name not in atlas["rotated"]:
            box = trim_box(img)
        else:
            box = (0, 0, w, h)
        piece = img.crop(box)
        rotated = name in atlas["rotated"]
        if rotated:
            piece = piece.transpose(Image.ROTATE_270)  # 90 degrees clockwise
        entries.append({"name": name, "src": (w, h), "box": box, "img": piece,
                        "rotated": rotated})
    order = sorted(entries, key=lambda e: (-e["img"].height, -e["img"].width, e["name"]))
    items = [(e["name"], e["img"].width + 2 * PAD, e["img"].height + 2 * PAD) for e in order]
    width, height, pos = choose_page(items)
    page = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for e in entries:
        x, y = pos[e["name"]]
        e["at"] = (x + PAD, y + PAD)
        page.paste(e["img"], e["at"])
    return page, plist_text(entries, atlas["texture"], (width, height)), entries


def plist_text(entries, texture, size):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
           '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
           '<plist version="1.0">', '<dict>', '    <key>frames</key>', '    <dict>']
    for e in sorted(entries, key=lambda e: e["name"]):
        W, H = e["src"]
        x0, y0, x1, y1 = e["box"]
        tw, th = x1 - x0, y1 - y0
        ox = (x0 + tw // 2) - W // 2 if (W - tw) % 2 == 0 else None
        oy = H // 2 - (y0 + th // 2) if (H - th) % 2 == 0 else None
        assert ox is not None and oy is not None, e["name"]
        # the frame rectangle gives the upright size; a turned frame covers h x w on the page
        sw, sh = e["img"].size
        if e["rotated"]:
            sw, sh = sh, sw
        out += [f'        <key>{e["name"]}</key>', '        <dict>',
                '            <key>frame</key>',
                f'            <string>{{{{{e["at"][0]},{e["at"][1]}}},{{{sw},{sh}}}}}</string>',
                '            <key>offset</key>',
                f'            <string>{{{ox},{oy}}}</string>',
                '            <key>rotated</key>',
                '            <true/>' if e["rotated"] else '            <false/>',
                '            <key>sourceColorRect</key>',
                f'            <string>{{{{{x0},{y0}}},{{{tw},{th}}}}}</string>',
                '            <key>sourceSize</key>',
                f'            <string>{{{W},{H}}}</string>',
                '        </dict>']
    out += ['    </dict>', '    <key>metadata</key>', '    <dict>',
            '        <key>format</key>', '        <integer>2</integer>',
            '        <key>realTextureFileName</key>', f'        <string>{texture}</string>',
            '        <key>size</key>', f'        <string>{{{size[0]},{size[1]}}}</string>',
            '        <key>textureFileName</key>', f'        <string>{texture}</string>',
            '    </dict>', '</dict>', '</plist>', '']
    return "\n".join(out)


def pvr_ccz_bytes(img):
    """An uncompressed RGBA8888 PVR v3 texture wrapped in a zlib CCZ container."""
    img = img.convert("RGBA")
    w, h = img.size
    header = struct.pack("<II8sIIIIIIIII", 0x03525650, 0, b"rgba\x08\x08\x08\x08", 0, 0,
                         h, w, 1, 1, 1, 1, 0)
    assert len(header) == 52
    payload = header + img.tobytes()
    return b"CCZ!" + struct.pack(">HHII", 0, 2, 0, len(payload)) + zlib.compress(payload, 9)


def save_png(img, path):
    """RGBA PNG whose rows carry no filter. Pillow picks a filter per row (Paeth mostly), which
    saves a few percent of the file and makes the game's start undo it for every pixel of every
    atlas page: unfiltered pages decode in about a third of the time."""
    img = img.convert("RGBA")
    w, h = img.size
    pixels = img.tobytes()
    stride = w * 4
    rows = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(h))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def save_jpg(img, path):
    img.convert("RGB").save(path, "JPEG", quality=85, optimize=False, progressive=False,
                            subsampling=2)


# --------------------------------------------------------------------------------------------
# Bitmap font (AngelCode BMFont, text format)
# --------------------------------------------------------------------------------------------


def build_bitmap_font(fontdef):
    f = ImageFont.truetype(fontdef["source"], fontdef["size"])
    sw = fontdef["outline"]
    ascent, descent = f.getmetrics()
    base = ascent + sw
    line_height = ascent + descent + 2 * sw
    glyphs = []
    for ch in fontdef["chars"]:
        adv = int(round(f.getlength(ch))) + sw
        if ch == " ":
            glyphs.append({"ch": ch, "img": None, "x0": 0, "y0": 0, "adv": adv})
            continue
        x0, y0, x1, y1 = f.getbbox(ch, anchor="ls", stroke_width=sw)
        gw, gh = x1 - x0, y1 - y0
        masks = []
        for stroke in (sw, 0):
            m = Image.new("L", (gw, gh), 0)
            ImageDraw.Draw(m).text((-x0, -y0), ch, font=f, anchor="ls", fill=255,
                                   stroke_width=stroke, stroke_fill=255)
            masks.append(m)
        g = Image.new("RGBA", (gw, gh), (0, 0, 0, 0))
        for m, col in zip(masks, ((60, 30, 8), (255, 255, 255))):
            layer = Image.new("RGBA", (gw, gh), col + (0,))
            layer.putalpha(m)
            g.alpha_composite(layer)
        glyphs.append({"ch": ch, "img": g, "x0": x0, "y0": y0, "adv": adv})
    drawn = [g for g in glyphs if g["img"] is not None]
    order = sorted(drawn, key=lambda g: (-g["img"].height, -g["img"].width, ord(g["ch"])))
    items = [(g["ch"], g["img"].width + 2 * PAD, g["img"].height + 2 * PAD) for g in order]
    width, height, pos = choose_page(items)
    page = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for g in drawn:
        x, y = pos[g["ch"]]
        g["at"] = (x + PAD, y + PAD)
        page.paste(g["img"], g["at"])
    lines = [
        f'info face="DejaVu Sans Bold" size={fontdef["size"]} bold=1 italic=0 charset="" '
        f'unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing={PAD},{PAD} '
        f'outline={sw}',
        f'common lineHeight={line_height} base={base} scaleW={width} scaleH={height} '
        f'pages=1 packed=0 alphaChnl=0 redChnl=0 greenChnl=0 blueChnl=0',
        f'page id=0 file="{fontdef["page"]}"',
        f'chars count={len(glyphs)}',
    ]
    for g in sorted(glyphs, key=lambda g: ord(g["ch"])):
        if g["img"] is None:
            x = y = w = h = xo = yo = 0
        else:
            x, y = g["at"]
            w, h = g["img"].size
            xo, yo = g["x0"], base + g["y0"]
        lines.append(f'char id={ord(g["ch"]):<4} x={x:<5} y={y:<5} width={w:<5} height={h:<5} '
                     f'xoffset={xo:<5} yoffset={yo:<5} xadvance={g["adv"]:<5} page=0  chnl=15')
    return page, "\n".join(lines) + "\n"


# --------------------------------------------------------------------------------------------
# Sounds: synthesised in Python, encoded to MP3 by Debian's lame with fixed options
# --------------------------------------------------------------------------------------------

SR = 22050
LAME = ["lame", "--quiet", "-m", "m", "-b", "64", "--resample", "22.05", "--noreplaygain"]


class Track:
    def __init__(self, seconds):
        self.n = int(round(seconds * SR))
        self.buf = [0.0] * self.n

    def note(self, t0, dur, f0, f1=None, wave_="sine", amp=0.5, attack=0.005, decay=None,
             release=0.02, vibrato=(0, 0), curve="exp"):
        """One tone from t0 for dur seconds, sweeping f0 -> f1."""
        f1 = f0 if f1 is None else f1
        s0 = int(round(t0 * SR))
        n = int(round(dur * SR))
        phase = 0.0
        a_n, r_n = max(1, int(attack * SR)), max(1, int(release * SR))
        buf = self.buf
        for k in range(n):
            i = s0 + k
            if i >= self.n:
                break
            u = k / max(1, n - 1)
            if curve == "exp" and f0 > 0 and f1 > 0:
                f = f0 * (f1 / f0) ** u
            else:
                f = f0 + (f1 - f0) * u
            if vibrato[0]:
                f *= 1 + vibrato[1] * math.sin(2 * math.pi * vibrato[0] * k / SR)
            phase += f / SR
            ph = phase % 1.0
            if wave_ == "sine":
                v = math.sin(2 * math.pi * ph)
            elif wave_ == "square":
                v = 0.7 if ph < 0.5 else -0.7
            elif wave_ == "saw":
                v = 2 * ph - 1
            elif wave_ == "tri":
                v = 4 * ph - 1 if ph < 0.5 else 3 - 4 * ph
            else:
                raise ValueError(wave_)
            env = 1.0
            if k < a_n:
                env = k / a_n
            if decay:
                env *= math.exp(-k / (decay * SR))
            if k > n - r_n:
                env *= max(0.0, (n - k) / r_n)
            buf[i] += amp * env * v

    def noise(self, t0, dur, amp=0.4, seed=1, attack=0.002, decay=None, release=0.02,
              smooth=0.0, smooth_to=None):
        """Noise burst; smooth (0..0.99) is a one-pole low-pass, optionally swept."""
        rng = random.Random(seed)
        s0 = int(round(t0 * SR))
        n = int(round(dur * SR))
        a_n, r_n = max(1, int(attack * SR)), max(1, int(release * SR))
        y = 0.0
        for k in range(n):
            i = s0 + k
            if i >= self.n:
                break
            u = k / max(1, n - 1)
            a = smooth if smooth_to is None else smooth + (smooth_to - smooth) * u
            y = a * y + (1 - a) * rng.uniform(-1, 1)
            env = 1.0
            if k < a_n:
                env = k / a_n
            if decay:
                env *= math.exp(-k / (decay * SR))
            if k > n - r_n:
                env *= max(0.0, (n - k) / r_n)
            self.buf[i] += amp * env * y * (1.0 + 2.5 * a)

    def samples(self, peak=0.72):
        m = max(1e-9, max(abs(v) for v in self.buf))
        g = peak / m
        return [v * g for v in self.buf]


def midi(n):
    return 440.0 * 2 ** ((n - 69) / 12)


def sound_recipes():
    R = {}

    def btn(t):
        t.note(0, 0.08, 900, 1500, "tri", 0.6, decay=0.03, release=0.01)
    R["btn.mp3"] = btn

    def exit_(t):
        t.note(0, 0.26, 880, 440, "sine", 0.6, decay=0.15, release=0.04)
        t.note(0.03, 0.2, 1320, 660, "sine", 0.2, decay=0.1, release=0.04)
    R["exit.mp3"] = exit_

    def squobi(t):
        t.note(0, 0.2, 500, 1300, "sine", 0.6, decay=0.09, release=0.03)
        t.noise(0, 0.05, 0.25, seed=3, decay=0.015, release=0.01)
        t.note(0.07, 0.13, 1800, 2200, "sine", 0.2, decay=0.05, release=0.02)
    R["squobi.mp3"] = squobi

    def quobidie(t):
        t.noise(0, 0.18, 0.6, seed=5, decay=0.05, smooth=0.3, smooth_to=0.8)
        t.note(0, 0.15, 700, 220, "sine", 0.4, decay=0.05, release=0.02)
    R["quobidie.mp3"] = quobidie

    def quobidown(t):
        t.note(0, 0.11, 190, 110, "sine", 0.8, attack=0.002, decay=0.04, release=0.01)
        t.noise(0, 0.03, 0.15, seed=7, decay=0.01, smooth=0.7, release=0.005)
    R["quobidown.mp3"] = quobidown

    def chicken(t):
        for k, (s, f) in enumerate(((0, 950), (0.1, 1150), (0.2, 900), (0.3, 1400))):
            t.note(s, 0.08 if k < 3 else 0.14, f, f * 1.35, "square", 0.35, decay=0.04,
                   release=0.015)
    R["chicken.mp3"] = chicken

    def dog(t):
        for s in (0, 0.22):
            t.note(s, 0.16, 420, 240, "saw", 0.45, attack=0.004, decay=0.07, release=0.02)
            t.noise(s, 0.12, 0.3, seed=int(s * 100) + 11, decay=0.04, smooth=0.6)
    R["dog.mp3"] = dog

    def pig(t):
        t.note(0, 0.22, 230, 300, "square", 0.4, decay=0.2, release=0.03, vibrato=(28, 0.06))
        t.note(0.24, 0.2, 260, 200, "square", 0.35, decay=0.15, release=0.03, vibrato=(28, 0.06))
        t.noise(0, 0.42, 0.12, seed=13, smooth=0.5, release=0.05)
    R["pig.mp3"] = pig

    def sheep(t):
        t.note(0, 0.58, 420, 380, "saw", 0.35, attack=0.03, release=0.1, vibrato=(11, 0.04))
        t.note(0, 0.58, 840, 760, "sine", 0.15, attack=0.03, release=0.1, vibrato=(11, 0.04))
    R["sleep.mp3"] = sheep

    def ox(t):
        t.note(0, 0.72, 130, 96, "saw", 0.45, attack=0.06, release=0.15, vibrato=(5, 0.03))
        t.note(0, 0.72, 260, 192, "sine", 0.2, attack=0.06, release=0.15)
    R["ox.mp3"] = ox

    def arrow(t):
        t.noise(0, 0.24, 0.6, seed=17, attack=0.05, release=0.08, smooth=0.9, smooth_to=0.3)
        t.note(0.18, 0.06, 300, 150, "sine", 0.4, decay=0.02, release=0.01)
    R["arrow.mp3"] = arrow

    def sword(t):
        t.noise(0, 0.2, 0.5, seed=19, attack=0.04, release=0.05, smooth=0.85, smooth_to=0.2)
        for f, a in ((1210, 0.3), (1870, 0.2), (2630, 0.12)):
            t.note(0.18, 0.3, f, f, "sine", a, attack=0.001, decay=0.1, release=0.03)
    R["broadswork.mp3"] = sword

    def bomb(t):
        t.noise(0, 0.78, 0.9, seed=23, attack=0.003, decay=0.22, smooth=0.6, smooth_to=0.95)
        t.note(0, 0.5, 90, 40, "sine", 0.7, decay=0.18, release=0.05)
    R["bomb.mp3"] = bomb

    def rocket(t):
        t.noise(0, 0.88, 0.5, seed=29, attack=0.2, release=0.2, smooth=0.95, smooth_to=0.4)
        t.note(0.05, 0.8, 200, 1200, "saw", 0.15, attack=0.1, release=0.2)
    R["rocket.mp3"] = rocket

    def colorful(t):
        for k, n in enumerate((84, 88, 91, 96, 100)):
            t.note(k * 0.05, 0.12, midi(n), None, "sine", 0.35, decay=0.05, release=0.02)
    R["Colorful.mp3"] = colorful

    def good(t):
        t.note(0, 0.15, midi(72), None, "tri", 0.5, decay=0.1, release=0.02)
        t.note(0.15, 0.24, midi(76), None, "tri", 0.5, decay=0.12, release=0.04)
    R["good.mp3"] = good

    def wonderful(t):
        for k, n in enumerate((72, 76, 79)):
            t.note(k * 0.14, 0.3 if k == 2 else 0.14, midi(n), None, "tri", 0.5, decay=0.15,
                   release=0.03)
    R["wonderful.mp3"] = wonderful

    def perfect(t):
        for k, n in enumerate((72, 76, 79, 84)):
            t.note(k * 0.1, 0.1, midi(n), None, "square", 0.25, decay=0.08, release=0.02)
        for n in (72, 76, 79, 84):
            t.note(0.42, 0.46, midi(n), None, "tri", 0.3, decay=0.25, release=0.08)
    R["perfet.mp3"] = perfect

    def success(t):
        seq = ((67, 0, 0.15), (72, 0.15, 0.15), (76, 0.3, 0.15), (79, 0.45, 0.3), (76, 0.75, 0.12),
               (79, 0.87, 0.42))
        for n, s, d in seq:
            t.note(s, d, midi(n), None, "square", 0.25, decay=0.3, release=0.03)
            t.note(s, d, midi(n - 12), None, "tri", 0.25, decay=0.3, release=0.03)
    R["success.mp3"] = success

    def target(t):
        for k, n in enumerate((72, 76, 79, 84)):
            t.note(k * 0.08, 0.08, midi(n), None, "sine", 0.4, release=0.01)
        for k in range(8):
            n = 88 if k % 2 == 0 else 91
            t.note(0.34 + k * 0.07, 0.07, midi(n), None, "sine", 0.3, release=0.01)
        t.note(0.9, 0.1, midi(96), None, "sine", 0.3, decay=0.05, release=0.02)
    R["targetComplite.mp3"] = target

    def failed(t):
        for k, (f0, f1) in enumerate(((392, 370), (370, 349), (349, 262))):
            d = 0.25 if k < 2 else 0.45
            t.note(k * 0.27, d, f0, f1, "saw", 0.35, attack=0.02, release=0.05,
                   vibrato=(6, 0.02 if k == 2 else 0))
    R["faild.mp3"] = failed

    def game_over(t):
        for k, n in enumerate((69, 67, 64, 60, 57)):
            t.note(k * 0.26, 0.3 if k < 4 else 0.35, midi(n), None, "tri", 0.45, decay=0.3,
                   release=0.05)
            t.note(k * 0.26, 0.3 if k < 4 else 0.35, midi(n - 12), None, "sine", 0.2,
                   release=0.05)
    R["game_over.mp3"] = game_over

    def go_good(t):
        t.note(0, 0.3, midi(79), None, "sine", 0.5, decay=0.2, release=0.05)
        t.note(0.25, 0.34, midi(74), None, "sine", 0.5, decay=0.2, release=0.05)
    R["goGood.mp3"] = go_good

    def music(t, bpm, chords, key_notes, seed, wave_lead):
        beat = 60.0 / bpm
        rng = random.Random(seed)
        bars = len(chords)
        for b, chord in enumerate(chords):
            t0 = b * 4 * beat
            root = chord[0]
            for k in range(4):  # bass on every beat
                n = root - 24 + (7 if k % 2 else 0)
                t.note(t0 + k * beat, beat * 0.9, midi(n), None, "tri", 0.45, attack=0.01,
                       release=0.05)
            for k in range(8):  # arpeggio in eighths
                n = chord[k % 3] + (12 if k >= 4 else 0)
                t.note(t0 + k * beat / 2, beat * 0.45, midi(n), None, "sine", 0.16,
                       attack=0.005, decay=0.15, release=0.03)
            for k in range(8):  # soft hats
                t.noise(t0 + k * beat / 2, 0.04, 0.06 if k % 2 else 0.1, seed=seed * 100 + b * 8 + k,
                        decay=0.01, release=0.01)
            pos = 0
            while pos < 8:  # lead melody from the chord and the scale
                length = rng.choice((1, 1, 2, 2, 3)) if pos < 7 else 1
                length = min(length, 8 - pos)
                if b == bars - 1 and pos + length >= 8:
                    n = chord[0] + 12
                else:
                    n = rng.choice(chord + key_notes) + 12
                t.note(t0 + pos * beat / 2, length * beat / 2 * 0.92, midi(n), None, wave_lead,
                       0.22, attack=0.01, decay=0.5, release=0.04)
                pos += length

    R["bg.mp3"] = lambda t: music(t, 120, [[60, 64, 67], [57, 60, 64], [53, 57, 60],
                                           [55, 59, 62]], [62, 69], 41, "tri")
    R["gameing.mp3"] = lambda t: music(t, 128, [[57, 60, 64], [53, 57, 60], [60, 64, 67],
                                                [55, 59, 62]], [62, 71], 43, "square")
    return R


def write_wav(samples, path):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, v)) * 32767))
                               for v in samples))


def build_sounds(out_dir, tmp):
    recipes = sound_recipes()
    for name in sorted(M.SOUNDS):
        seconds, _what = M.SOUNDS[name]
        t = Track(seconds)
        recipes[name](t)
        wav = os.path.join(tmp, name[:-4] + ".wav")
        write_wav(t.samples(), wav)
        subprocess.run(LAME + [wav, os.path.join(out_dir, name)], check=True)


# --------------------------------------------------------------------------------------------
# Main
# --------------------------------------------------------------------------------------------


def licence_text(src):
    """The DejaVu fonts' licence paragraph from Debian's copyright file."""
    with open(src, encoding="utf-8") as f:
        text = f.read()
    start = text.index("Files: *")
    end = text.index("\nFiles: debian/*")
    return ("Bold.ttf is DejaVuSans-Bold.ttf from Debian's fonts-dejavu-core package, copied\n"
            "unchanged; num1.png holds glyphs rendered from the same font. Their licence,\n"
            "as Debian states it:\n\n" + text[start:end].rstrip() + "\n")


SHEET_WIDTH = 1600
SHEET_BIG = 600  # pictures wider or taller than this are shown at half size


def contact_sheet(groups):
    """Every picture on one sheet, at the size the game draws it (one pixel a design unit, the
    size of an 800-unit-wide window), over a checkerboard so transparency shows; each group
    (an atlas, the image files) under a heading, each picture with its name."""
    label_h, gap = 16, 10
    rows = []  # (y, heading) or (y, [(x, name, img)])
    x, y, row_h, row = gap, gap, 0, []
    for heading, items in groups:
        if row:
            rows.append((y, row))
            y += row_h + label_h + gap
            x, row_h, row = gap, 0, []
        rows.append((y, heading))
        y += 26
        for name, img in items:
            if img.width > SHEET_BIG or img.height > SHEET_BIG:
                img = img.resize((img.width // 2, img.height // 2), Image.LANCZOS)
                name += " (half size)"
            cell_w = max(img.width, min(len(name) * 7, 180))
            if row and x + cell_w > SHEET_WIDTH - gap:
                rows.append((y, row))
                y += row_h + label_h + gap
                x, row_h, row = gap, 0, []
            row.append((x, name, img))
            x += cell_w + gap
            row_h = max(row_h, img.height)
    if row:
        rows.append((y, row))
        y += row_h + label_h + gap
    sheet = Image.new("RGBA", (SHEET_WIDTH, y), (96, 96, 104, 255))
    draw = ImageDraw.Draw(sheet)
    small, big = font(11, bold=False), font(16)
    for top, content in rows:
        if isinstance(content, str):
            draw.text((gap, top + 4), content, font=big, fill=(255, 255, 255, 255))
            continue
        for left, name, img in content:
            checker = Image.new("RGBA", img.size, (150, 150, 158, 255))
            cd = ImageDraw.Draw(checker)
            for cy in range(0, img.height, 8):
                for cx in range((cy // 8) % 2 * 8, img.width, 16):
                    cd.rectangle((cx, cy, cx + 7, cy + 7), fill=(180, 180, 188, 255))
            checker.alpha_composite(img)
            sheet.paste(checker, (left, top))
            draw.text((left, top + img.height + 2), name, font=small, fill=(255, 255, 255, 255))
    return sheet.convert("RGB")


def sheet_difference(made, path):
    """Why the picture at `path` is not `made` (empty when it is, pixel for pixel)."""
    try:
        with Image.open(path) as f:
            stored = f.convert("RGB")
    except OSError as e:
        return f"cannot read it: {e}"
    if stored.size != made.size:
        return f"{stored.size[0]}x{stored.size[1]} pixels, the art's sheet is " \
               f"{made.size[0]}x{made.size[1]}"
    box = ImageChops.difference(stored, made).getbbox()
    if box:
        return f"pixels differ within x {box[0]}-{box[2] - 1}, y {box[1]}-{box[3] - 1}"
    return ""


def level_target(path):
    """The <target> of a level file, or None when there is no such file."""
    try:
        with open(path, encoding="utf-8") as f:
            found = re.search(r"<target>(\d+)</target>", f.read())
    except OSError:
        return None
    return int(found.group(1)) if found else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(REPO, "assets", "res"),
                    help="output directory (default: assets/res of this repository)")
    ap.add_argument("--frames", help="also write every frame as its own PNG into this directory")
    ap.add_argument("--contact-sheet", default=None,
                    help="where the contact sheet of every picture goes (default: "
                    "docs/contact_sheet.png when writing assets/res, none otherwise)")
    ap.add_argument("--compare-sheet", default=None, metavar="FILE",
                    help="fail when FILE (the committed docs/contact_sheet.png) differs from "
                    "the contact sheet of the art made now")
    ap.add_argument("--skip", default="", help="comma list of parts to skip: "
                    "atlases,images,fonts,sounds (for quick previews)")
    args = ap.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    out = args.out
    sheet_path = args.contact_sheet
    if sheet_path is None and os.path.abspath(out) == os.path.join(REPO, "assets", "res"):
        sheet_path = os.path.join(REPO, "docs", "contact_sheet.png")
    sheet = []
    small_words = []
    os.makedirs(os.path.join(out, M.LEVEL_DIR), exist_ok=True)

    global LEVEL_ONE_TARGET
    LEVEL_ONE_TARGET = (level_target(os.path.join(out, M.LEVEL_DIR, "001.xml")) or
                        level_target(os.path.join(REPO, "assets", "res", M.LEVEL_DIR, "001.xml")))

    if "atlases" not in skip:
        for atlas in M.ATLASES:
            imgs = {}
            for name, w, h, kind, params in atlas["frames"]:
                imgs[name] = render(w, h, kind, params, name, small_words)
                if args.frames:
                    os.makedirs(args.frames, exist_ok=True)
                    save_png(imgs[name], os.path.join(args.frames, name))
            sheet.append((atlas["plist"], sorted(imgs.items())))
            page, plist, entries = build_atlas(atlas, imgs)
            tex = atlas["texture"]
            if tex.endswith(".pvr.ccz"):
                with open(os.path.join(out, tex), "wb") as f:
                    f.write(pvr_ccz_bytes(page))
            else:
                save_png(page, os.path.join(out, tex))
            with open(os.path.join(out, atlas["plist"]), "w", encoding="utf-8", newline="\n") as f:
                f.write(plist)
            print(f"{atlas['plist']:20} {len(entries):3} frames  page {page.size[0]}x{page.size[1]}")

    if "images" not in skip:
        images = []
        for name, w, h, kind, params in M.IMAGES:
            img = render(w, h, kind, params, name, small_words)
            images.append((name, img))
            path = os.path.join(out, name)
            if name.endswith(".jpg"):
                save_jpg(img, path)
            else:
                save_png(img, path)
            print(f"{name:20} {w}x{h}")
        sheet.append(("image files", images))

    if "fonts" not in skip:
        page, fnt = build_bitmap_font(M.BITMAP_FONT)
        save_png(page, os.path.join(out, M.BITMAP_FONT["page"]))
        with open(os.path.join(out, M.BITMAP_FONT["fnt"]), "w", encoding="utf-8", newline="\n") as f:
            f.write(fnt)
        shutil.copyfile(M.TRUETYPE_FONT["source"], os.path.join(out, M.TRUETYPE_FONT["name"]))
        with open(os.path.join(out, M.TRUETYPE_FONT["licence"]), "w", encoding="utf-8",
                  newline="\n") as f:
            f.write(licence_text(M.TRUETYPE_FONT["licence_source"]))
        print(f"{M.BITMAP_FONT['fnt']:20} {len(M.BITMAP_FONT['chars'])} glyphs, page "
              f"{page.size[0]}x{page.size[1]}; {M.TRUETYPE_FONT['name']} copied")

    if small_words:
        print("words too small to read at 400 x 640 (capitals under "
              f"{M.MIN_CAP_HEIGHT} design units):", file=sys.stderr)
        for line in small_words:
            print("  " + line, file=sys.stderr)
        sys.exit(1)

    made = contact_sheet(sheet) if sheet else None
    if sheet_path and made:
        made.save(sheet_path, optimize=True)
        print(f"contact sheet {os.path.relpath(sheet_path, REPO)}")
    if args.compare_sheet:
        if made is None or "atlases" in skip or "images" in skip:
            sys.exit("--compare-sheet needs the atlases and the image files")
        difference = sheet_difference(made, args.compare_sheet)
        if difference:
            sys.exit(f"{args.compare_sheet} is not the art the generator makes ({difference}): "
                     "run /usr/bin/python3 tools/gen_assets.py")
        print(f"{args.compare_sheet} shows the generated art")

    if "sounds" not in skip:
        with tempfile.TemporaryDirectory() as tmp:
            build_sounds(out, tmp)
        print(f"{len(M.SOUNDS)} sounds")

    # The level files are made by the level tool (quobiland-levels generate), not here.

if __name__ == "__main__":
    main()
