#!/usr/bin/env python3
"""TernBox skin generator.

Writes one SVG document per skin image (one per frame for the animated pendants) and a
manifest that the baking program (skin/bake) turns into PNG, GIF and ICO files. Every
colour, size and shape of the look is defined in this file, so that all images share one
palette and one grid; the application icon itself is hand-drawn in resources/ternbox.svg
and embedded wherever the mark appears.

    skin.py outputs  --skin-dir DIR --res-dir DIR
        prints every file the build produces, one per line
    skin.py generate --skin-dir DIR --res-dir DIR --svg-dir DIR --manifest FILE --icon SVG
        writes the SVG documents and the manifest

Only the Python standard library is used.
"""

import argparse
import math
import os
import re
import sys
from xml.sax.saxutils import escape

FONT = "Noto Sans CJK SC"

# Palette: graphite greys with a faint blue cast, and a single teal accent.
INK0 = "#0A0C10"  # deepest: preview well
INK1 = "#121419"  # title bar and tab band
INK2 = "#16191F"  # left column, player bar
INK3 = "#1A1E25"  # right column pages
LINE = "#272C35"
LINE_HI = "#353B47"
TEXT = "#E4E8EE"
TEXT_2 = "#A3ABB8"
TEXT_3 = "#6E7684"
TEXT_OFF = "#4A505B"
ACCENT = "#2CC9B0"
ACCENT_HI = "#5BDCC7"
ACCENT_LO = "#1E9C88"
ACCENT_INK = "#06231F"  # text and glyphs on the accent
ACCENT_DIM = "#163631"  # accent-tinted surface for "on" states

WINDOW_W, WINDOW_H = 982, 648
LEFT_W = 658  # contents margin 8 + preview area 650
MARGIN = 8
TITLE_H = 34
RADIUS = 6


# --------------------------------------------------------------------------- documents

class Doc:
    """One SVG document with a view box in logical (1x) pixels."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.defs = []
        self.body = []
        self._ids = 0

    def add(self, *parts):
        self.body.extend(parts)
        return self

    def new_id(self, stem):
        self._ids += 1
        return f"{stem}{self._ids}"

    def linear(self, stops, x1=0, y1=0, x2=0, y2=1, units=None):
        gid = self.new_id("g")
        extra = f' gradientUnits="{units}"' if units else ""
        self.defs.append(
            f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}"{extra}>'
            + "".join(_stop(s) for s in stops) + "</linearGradient>")
        return f"url(#{gid})"

    def radial(self, stops, cx, cy, r, fx=None, fy=None):
        gid = self.new_id("r")
        focus = f' fx="{fx}" fy="{fy}"' if fx is not None else ""
        self.defs.append(
            f'<radialGradient id="{gid}" gradientUnits="userSpaceOnUse" cx="{cx}" cy="{cy}" '
            f'r="{r}"{focus}>' + "".join(_stop(s) for s in stops) + "</radialGradient>")
        return f"url(#{gid})"

    def text(self):
        defs = "<defs>" + "".join(self.defs) + "</defs>" if self.defs else ""
        return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
                f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.w}" height="{self.h}" '
                f'viewBox="0 0 {self.w} {self.h}">{defs}' + "".join(self.body) + "</svg>\n")


def _stop(s):
    offset, colour = s[0], s[1]
    opacity = f' stop-opacity="{s[2]}"' if len(s) > 2 else ""
    return f'<stop offset="{offset}" stop-color="{colour}"{opacity}/>'


def f2(v):
    return f"{v:.2f}".rstrip("0").rstrip(".")


def rect(x, y, w, h, fill, rx=0, stroke=None, sw=1, opacity=None, extra=""):
    s = f' stroke="{stroke}" stroke-width="{f2(sw)}"' if stroke else ""
    o = f' opacity="{opacity}"' if opacity is not None else ""
    r = f' rx="{f2(rx)}"' if rx else ""
    return (f'<rect x="{f2(x)}" y="{f2(y)}" width="{f2(w)}" height="{f2(h)}"{r} '
            f'fill="{fill}"{s}{o}{extra}/>')


def circle(cx, cy, r, fill, stroke=None, sw=1, opacity=None):
    s = f' stroke="{stroke}" stroke-width="{f2(sw)}"' if stroke else ""
    o = f' opacity="{opacity}"' if opacity is not None else ""
    return f'<circle cx="{f2(cx)}" cy="{f2(cy)}" r="{f2(r)}" fill="{fill}"{s}{o}/>'


def path(d, fill="none", stroke=None, sw=1, opacity=None, extra=""):
    s = (f' stroke="{stroke}" stroke-width="{f2(sw)}" stroke-linecap="round" '
         f'stroke-linejoin="round"') if stroke else ""
    o = f' opacity="{opacity}"' if opacity is not None else ""
    return f'<path d="{d}" fill="{fill}"{s}{o}{extra}/>'


def rr_path(x, y, w, h, r):
    """A rounded rectangle as path data (for strokes inside icon glyphs)."""
    return (f"M{f2(x + r)} {f2(y)} H{f2(x + w - r)} A{f2(r)} {f2(r)} 0 0 1 {f2(x + w)} {f2(y + r)} "
            f"V{f2(y + h - r)} A{f2(r)} {f2(r)} 0 0 1 {f2(x + w - r)} {f2(y + h)} H{f2(x + r)} "
            f"A{f2(r)} {f2(r)} 0 0 1 {f2(x)} {f2(y + h - r)} V{f2(y + r)} "
            f"A{f2(r)} {f2(r)} 0 0 1 {f2(x + r)} {f2(y)} Z")


def text_width(s, size):
    return sum(size if ord(c) >= 0x2E80 else size * 0.58 for c in s)


def label(x, y, s, size, fill, anchor="middle", bold=False, opacity=None):
    weight = ' font-weight="bold"' if bold else ""
    o = f' opacity="{opacity}"' if opacity is not None else ""
    return (f'<text x="{f2(x)}" y="{f2(y)}" font-family="{FONT}" font-size="{f2(size)}"'
            f'{weight} fill="{fill}" text-anchor="{anchor}"{o}>{escape(s)}</text>')


def baseline(cy, size):
    """Baseline that centres CJK glyphs of the given size on cy."""
    return cy + size * 0.36


# --------------------------------------------------------------------------- colours

def rgb(hexcolour):
    h = hexcolour.lstrip("#")
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def hexc(c):
    return "#" + "".join(f"{max(0, min(255, round(v * 255))):02X}" for v in c)


def mix(a, b, t):
    a, b = rgb(a), rgb(b)
    return hexc(tuple(x + (y - x) * t for x, y in zip(a, b)))


# --------------------------------------------------------------------------- glyphs
# Line glyphs on a 24-unit grid, drawn with round caps; `k` is the stroke width in grid units.

def _st(d, c, k):
    return path(d, stroke=c, sw=k)


def _fi(d, c):
    return path(d, fill=c)


def g_camera(c, k, off=False, knock=None):
    out = _st(rr_path(2.5, 6.5, 13, 11, 2.5), c, k) + _st("M15.5 10.5 L21 7.5 V16.5 L15.5 13.5", c, k)
    if off:
        if knock:
            out += path("M3.5 3.5 L20.5 20.5", stroke=knock, sw=k * 2.6)
        out += _st("M3.5 3.5 L20.5 20.5", c, k)
    return out


def g_wand(c, k):
    return (_st("M4 20 L13.5 10.5", c, k)
            + _fi("M17 2.5 L18.3 5.7 L21.5 7 L18.3 8.3 L17 11.5 L15.7 8.3 L12.5 7 L15.7 5.7 Z", c)
            + circle(7.5, 5.5, 1.3, c) + circle(20, 15.5, 1.3, c))


def g_film(c, k):
    return (_st(rr_path(3, 4, 18, 16, 2.5), c, k) + _st("M7.5 4 V20 M16.5 4 V20", c, k)
            + _st("M3 9 H7.5 M3 15 H7.5 M16.5 9 H21 M16.5 15 H21", c, k))


def g_picture(c, k):
    return (_st(rr_path(3, 5, 18, 14, 2.5), c, k) + circle(8.5, 9.8, 1.8, c)
            + _st("M3.5 17 L9 12.5 L12.5 15.5 L15.5 13 L20.5 17", c, k))


def g_record(c, k):
    return _st("M12 3.5 A8.5 8.5 0 1 1 11.99 3.5 Z", c, k) + circle(12, 12, 4.2, c)


def g_speaker(c, k, muted=False):
    out = _st("M4 9.5 H7.5 L12.5 5.5 V18.5 L7.5 14.5 H4 Z", c, k)
    if muted:
        out += _st("M16 9.5 L21 14.5 M21 9.5 L16 14.5", c, k)
    else:
        out += _st("M15.5 9.2 A3.8 3.8 0 0 1 15.5 14.8", c, k)
        out += _st("M18.2 6.6 A7.4 7.4 0 0 1 18.2 17.4", c, k)
    return out


def g_play(c, k):
    return path("M8.5 5.8 L18.5 12 L8.5 18.2 Z", fill=c, stroke=c, sw=k)


def g_pause(c, k):
    return rect(6.5, 5.5, 4, 13, c, rx=1.2) + rect(13.5, 5.5, 4, 13, c, rx=1.2)


def g_previous(c, k):
    return path("M17.5 6 L9 12 L17.5 18 Z", fill=c, stroke=c, sw=k) + _st("M6.5 6 V18", c, k)


def g_next(c, k):
    return path("M6.5 6 L15 12 L6.5 18 Z", fill=c, stroke=c, sw=k) + _st("M17.5 6 V18", c, k)


def g_stop(c, k):
    return rect(6.5, 6.5, 11, 11, c, rx=2)


def g_rec_dot(c, k):
    return circle(12, 12, 5.5, c) + _st("M12 3.8 A8.2 8.2 0 1 1 11.99 3.8 Z", c, k * 0.8)


def g_folder(c, k):
    return _st("M3 8 A2 2 0 0 1 5 6 H9.5 L11.5 8 H19 A2 2 0 0 1 21 10 V17 A2 2 0 0 1 19 19 "
               "H5 A2 2 0 0 1 3 17 Z", c, k)


def g_trash(c, k):
    return (_st("M4 7 H20 M9.5 7 V4.5 H14.5 V7", c, k) + _st("M6 7 L7 19.5 H17 L18 7", c, k)
            + _st("M10 11 V16 M14 11 V16", c, k))


def g_download(c, k):
    return _st("M12 4 V14.5 M7.5 10 L12 14.5 L16.5 10 M4.5 15.5 V19 H19.5 V15.5", c, k)


def g_pen(c, k):
    return _st("M4.5 19.5 L5.5 15 L15.5 5 L19 8.5 L9 18.5 Z M13 7.5 L16.5 11", c, k)


def g_list_add(c, k):
    return _st("M4 6.5 H15 M4 11.5 H15 M4 16.5 H10 M17.5 13.5 V20.5 M14 17 H21", c, k)


def g_close(c, k):
    return _st("M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5", c, k)


def g_minus(c, k):
    return _st("M6 12 H18", c, k)


def g_plus(c, k):
    return _st("M12 6 V18 M6 12 H18", c, k)


def g_eraser(c, k):
    return _st("M14 4.5 L20 10.5 L11.5 19 H7 L4 16 Z M9 9.5 L15 15.5 M11.5 19 H20", c, k)


def g_sliders(c, k, knock=None):
    out = _st("M4 8 H20 M4 16 H20", c, k)
    for cx, cy in ((9, 8), (15, 16)):
        out += circle(cx, cy, 2.6, knock or "none", stroke=c, sw=k)
    return out


def g_face(c, k):
    return (_st("M12 3.5 A8.5 8.5 0 1 1 11.99 3.5 Z", c, k) + circle(9, 10.5, 1.2, c)
            + circle(15, 10.5, 1.2, c) + _st("M8.8 14.5 Q12 17.5 15.2 14.5", c, k))


def g_heart(c, k):
    return _st(HEART_D, c, k)


def g_caption(c, k):
    return _st(rr_path(3, 5, 18, 14, 2.5), c, k) + _st("M7 11 H17 M7 15 H13.5", c, k)


HEART_D = ("M12 20 C5 15.5 3 12.6 3 9.3 C3 6.7 5 4.8 7.5 4.8 C9.3 4.8 11 5.9 12 7.6 "
           "C13 5.9 14.7 4.8 16.5 4.8 C19 4.8 21 6.7 21 9.3 C21 12.6 19 15.5 12 20 Z")


def glyph(fn, cx, cy, px, colour, stroke_px, **kw):
    """Places a 24-grid glyph centred on (cx, cy), px pixels wide, with strokes stroke_px wide."""
    k = px / 24.0
    # Outlines sit on half pixels, right for odd widths; even widths at full size move by half a
    # pixel so that their edges land on the pixel grid at 1x.
    if px == 24 and float(stroke_px).is_integer() and int(stroke_px) % 2 == 0:
        cx, cy = cx + 0.5, cy + 0.5
    return (f'<g transform="translate({f2(cx - px / 2)} {f2(cy - px / 2)}) scale({k:.5f})">'
            + fn(colour, stroke_px / k, **kw) + "</g>")


# --------------------------------------------------------------------------- the mark

class Mark:
    """The application icon (resources/ternbox.svg), embedded into other documents."""

    def __init__(self, svg_text):
        self.source = svg_text
        body = re.search(r"<svg[^>]*>(.*)</svg>", svg_text, re.S).group(1)
        self.body = re.sub(r"<!--.*?-->", "", body, flags=re.S).strip()
        self.uses = 0

    def place(self, x, y, size):
        self.uses += 1
        prefix = f"m{self.uses}"
        body = self.body.replace('id="tb-', f'id="{prefix}tb-').replace("url(#tb-", f"url(#{prefix}tb-")
        return f'<g transform="translate({f2(x)} {f2(y)}) scale({size / 256:.5f})">{body}</g>'


# --------------------------------------------------------------------------- buttons

class State:
    def __init__(self, fg, fill=None, stroke=None):
        self.fg, self.fill, self.stroke = fg, fill, stroke


# Push buttons: normal, hover, pressed, disabled.
STYLES = {
    "secondary": [
        State(TEXT, ("#2A303A", "#242932"), "#363C48"),
        State("#FFFFFF", ("#343B47", "#2D333E"), "#454C59"),
        State(ACCENT, ("#1B1F26", "#1F232B"), "#2E343F"),
        State(TEXT_OFF, ("#1E2128", "#1E2128"), "#262A32"),
    ],
    "primary": [
        State(ACCENT_INK, ("#3AD4BC", "#26BEA6"), "#1FA08C"),
        State(ACCENT_INK, ("#62E2CC", "#3BCFB7"), "#2AB19B"),
        State("#03201B", ("#1C9683", "#22A592"), "#187F6F"),
        State("#4C6663", ("#1E2F2D", "#1E2F2D"), "#263B38"),
    ],
    "ghost": [
        State(TEXT_2),
        State(TEXT, ("#272C35", "#272C35")),
        State(ACCENT, ("#191C22", "#191C22")),
        State(TEXT_OFF),
    ],
    "active": [
        State(ACCENT, (ACCENT_DIM, ACCENT_DIM), "#235A52"),
        State(ACCENT_HI, ("#1B443D", "#1B443D"), "#2D6E64"),
        State(ACCENT_LO, ("#112925", "#112925"), "#1D4841"),
        State(TEXT_OFF, ("#1A1E24", "#1A1E24"), "#23272E"),
    ],
    "round": [  # small round steppers beside sliders
        State(TEXT_2, ("#242932", "#1F232B"), "#3A404C"),
        State("#FFFFFF", ("#2F3540", "#2A2F39"), "#4A515E"),
        State(ACCENT, ("#181B21", "#181B21"), "#2E343F"),
        State(TEXT_OFF, ("#1B1E24", "#1B1E24"), "#262A32"),
    ],
}


def button_strip(w, h, style, content, shape="rrect", radius=5, backdrop=INK3):
    """A horizontal strip of four states; content(doc, x0, fg, state, knock) draws the face."""
    doc = Doc(4 * w, h)
    for i, st in enumerate(STYLES[style]):
        x0 = i * w
        knock = backdrop
        if st.fill:
            fill = doc.linear([(0, st.fill[0]), (1, st.fill[1])])
            knock = st.fill[1]
            if shape == "circle":
                r = min(w, h) / 2 - 0.5
                doc.add(circle(x0 + w / 2, h / 2, r, fill, stroke=st.stroke))
            elif shape == "pill":
                doc.add(rect(x0 + 0.5, 0.5, w - 1, h - 1, fill, rx=h / 2 - 0.5, stroke=st.stroke))
            else:
                doc.add(rect(x0 + 0.5, 0.5, w - 1, h - 1, fill, rx=radius, stroke=st.stroke))
                if style in ("secondary", "primary") and i != 2:
                    # a hairline of light along the top edge reads as a raised face
                    doc.add(path(f"M{f2(x0 + radius)} 1.5 H{f2(x0 + w - radius)}", stroke="#FFFFFF",
                                 sw=1, opacity=0.10 if style == "secondary" else 0.28))
        content(doc, x0, st.fg, i, knock)
    return doc


def text_button(w, h, style, text, icon=None, size=13):
    def content(doc, x0, fg, state, knock):
        tw = text_width(text, size)
        gw = (16 + 6 if icon else 0) + tw
        x = x0 + (w - gw) / 2
        if icon:
            doc.add(glyph(icon, x + 8, h / 2, 16, fg, 1.5))
            x += 22
        doc.add(label(x, baseline(h / 2, size), text, size, fg, anchor="start"))

    return button_strip(w, h, style, content)


def icon_button(w, h, style, icon, px, stroke_px, shape="circle", radius=5, **kw):
    def content(doc, x0, fg, state, knock):
        doc.add(glyph(icon, x0 + w / 2, h / 2, px, fg, stroke_px, **kw))

    return button_strip(w, h, style, content, shape=shape, radius=radius)


def camera_switch(number, opened):
    """Player-bar camera switch: a pill with the camera glyph and its number; a closed camera is
    struck through, an open one sits on the accent."""
    w, h = 52, 36

    def content(doc, x0, fg, state, knock):
        doc.add(glyph(g_camera, x0 + 20, h / 2, 22, fg, 1.75, off=not opened, knock=knock))
        doc.add(label(x0 + 38, baseline(h / 2, 13) - 0.5, number, 13, fg, bold=True))

    return button_strip(w, h, "active" if opened else "ghost", content, shape="pill", backdrop=INK2)


# Tabs: normal, hover, pressed, selected.
def tab_strip(icon, text, size=12):
    w = h = 56
    doc = Doc(4 * w, h)
    looks = [
        (TEXT_2, None),
        (TEXT, "#20252D"),
        (ACCENT_LO, "#0F1115"),
        (ACCENT, "#1D2229"),
    ]
    for i, (fg, bg) in enumerate(looks):
        x0 = i * w
        if bg:
            doc.add(rect(x0 + 2, 2, w - 4, h - 4, bg, rx=7))
        if i == 3:
            doc.add(rect(x0 + 2.5, 2.5, w - 5, h - 5, "none", rx=6.5, stroke="#FFFFFF", opacity=0.06))
            doc.add(rect(x0 + 18, h - 5, 20, 3, ACCENT, rx=1.5))
        doc.add(glyph(icon, x0 + w / 2, 21, 24, fg, 2))
        doc.add(label(x0 + w / 2, 45, text, size, fg))
    return doc


# --------------------------------------------------------------------------- main window

def bg_main(mark, half, subtitle):
    """The two halves of the main window background, drawn as one and cut at LEFT_W."""
    x0 = 0 if half == "left" else LEFT_W
    w = LEFT_W if half == "left" else WINDOW_W - LEFT_W
    doc = Doc(w, WINDOW_H)
    g = [f'<g transform="translate({-x0} 0)">']
    # The window mask keeps x 8..972, y 8..640; paint the body there, rounded like the mask.
    bx, by, bw, bh = MARGIN, MARGIN, WINDOW_W - MARGIN - 10, WINDOW_H - 2 * MARGIN
    g.append(rect(bx, by, bw, bh, INK2, rx=RADIUS))
    # Right column: pages and tab band.
    right_x = LEFT_W
    g.append(path(f"M{right_x} {by + TITLE_H} H{bx + bw} V{by + bh - RADIUS} "
                  f"A{RADIUS} {RADIUS} 0 0 1 {bx + bw - RADIUS} {by + bh} H{right_x} Z",
                  fill=doc.linear([(0, "#1B1F26"), (1, "#171A20")])))
    tabs_top, tabs_h = by + TITLE_H, 64
    g.append(rect(right_x, tabs_top, bx + bw - right_x, tabs_h, INK1))
    g.append(rect(right_x, tabs_top + tabs_h, bx + bw - right_x, 1, "#0C0E12"))
    g.append(rect(right_x, tabs_top + tabs_h + 1, bx + bw - right_x, 1, "#FFFFFF", opacity=0.04))
    g.append(rect(right_x, tabs_top, 1, bh - TITLE_H, "#0C0E12"))
    g.append(rect(right_x + 1, tabs_top, 1, bh - TITLE_H, "#FFFFFF", opacity=0.035))
    # Title bar across the whole width.
    g.append(path(f"M{bx} {by + RADIUS} A{RADIUS} {RADIUS} 0 0 1 {bx + RADIUS} {by} "
                  f"H{bx + bw - RADIUS} A{RADIUS} {RADIUS} 0 0 1 {bx + bw} {by + RADIUS} "
                  f"V{by + TITLE_H} H{bx} Z",
                  fill=doc.linear([(0, "#1C2027"), (1, "#14171C")])))
    g.append(rect(bx, by + TITLE_H - 1, bw, 1, "#0B0D10"))
    g.append(mark.place(bx + 11, by + 7, 20))
    g.append(label(bx + 38, by + 22.5, "TernBox", 14, TEXT, anchor="start", bold=True))
    g.append(label(bx + 108, by + 22, subtitle, 12, TEXT_3, anchor="start"))
    # Preview well: 650 x 490 with the 640 x 480 video inside a 5 px frame.
    px, py = MARGIN, by + TITLE_H
    g.append(rect(px, py, 650, 490, INK0))
    g.append(rect(px + 4.5, py + 4.5, 641, 481, "none", stroke="#000000", sw=1))
    g.append(rect(px + 3.5, py + 3.5, 643, 483, "none", stroke="#FFFFFF", sw=1, opacity=0.05))
    # Player bar below the preview.
    bar_y = py + 490
    g.append(path(f"M{bx} {bar_y} H{LEFT_W} V{by + bh} H{bx + RADIUS} "
                  f"A{RADIUS} {RADIUS} 0 0 1 {bx} {by + bh - RADIUS} Z",
                  fill=doc.linear([(0, "#1A1D24"), (1, "#14171C")])))
    g.append(rect(bx, bar_y, LEFT_W - bx, 1, "#FFFFFF", opacity=0.05))
    # Hairline around the whole window.
    g.append(rect(bx + 0.5, by + 0.5, bw - 1, bh - 1, "none", rx=RADIUS - 0.5, stroke="#3A404B", sw=1))
    g.append("</g>")
    doc.add(*g)
    return doc


def dialog_border():
    w = h = 96
    doc = Doc(w, h)
    doc.add(rect(0, 0, w, h, INK3, rx=RADIUS))
    doc.add(path(f"M0 {RADIUS} A{RADIUS} {RADIUS} 0 0 1 {RADIUS} 0 H{w - RADIUS} "
                 f"A{RADIUS} {RADIUS} 0 0 1 {w} {RADIUS} V44 H0 Z",
                 fill=doc.linear([(0, "#1E222A"), (1, "#171A20")])))
    # Both separator lines stay inside the 46-pixel top border, which is not stretched vertically.
    doc.add(rect(0, 44, w, 1, "#0B0D10"))
    doc.add(rect(0, 45, w, 1, "#FFFFFF", opacity=0.04))
    doc.add(rect(0.5, 0.5, w - 1, h - 1, "none", rx=RADIUS - 0.5, stroke="#3A404B"))
    return doc


# --------------------------------------------------------------------------- small parts

def check(checked):
    doc = Doc(16, 16)
    if checked:
        doc.add(rect(0.5, 0.5, 15, 15, doc.linear([(0, "#3AD4BC"), (1, "#22B39C")]), rx=3.5,
                     stroke=ACCENT_LO))
        doc.add(path("M4.2 8.3 L6.9 11 L11.9 5.6", stroke=ACCENT_INK, sw=1.8))
    else:
        doc.add(rect(0.5, 0.5, 15, 15, "#15181D", rx=3.5, stroke="#4A5160"))
    return doc


def combo_background():
    doc = Doc(120, 26)
    doc.add(rect(0.5, 0.5, 119, 25, doc.linear([(0, "#242931"), (1, "#1F232A")]), rx=4,
                 stroke="#3A404C"))
    return doc


def combo_arrow(opened):
    doc = Doc(10, 10)
    if opened:
        doc.add(path("M2 6.5 L5 3.5 L8 6.5", stroke=ACCENT, sw=1.5))
    else:
        doc.add(path("M2 3.5 L5 6.5 L8 3.5", stroke=TEXT_2, sw=1.5))
    return doc


def scroll_handle():
    doc = Doc(12, 48)
    doc.add(rect(3, 1, 6, 46, "#3D4350", rx=3))
    return doc


def separator_line():
    doc = Doc(300, 2)
    fade = [(0, "#000000", 0), (0.15, "#000000", 0.55), (0.85, "#000000", 0.55), (1, "#000000", 0)]
    lite = [(0, "#FFFFFF", 0), (0.15, "#FFFFFF", 0.07), (0.85, "#FFFFFF", 0.07), (1, "#FFFFFF", 0)]
    doc.add(rect(0, 0, 300, 1, doc.linear(fade, 0, 0, 1, 0)))
    doc.add(rect(0, 1, 300, 1, doc.linear(lite, 0, 0, 1, 0)))
    return doc


def slider_groove(progress):
    doc = Doc(64, 4)
    doc.add(rect(0, 0, 64, 4, ACCENT if progress else "#2E333D", rx=2))
    return doc


def slider_handle():
    doc = Doc(14, 14)
    doc.add(circle(7, 7, 7, "#000000", opacity=0.35))
    doc.add(circle(7, 7, 6, doc.linear([(0, "#FFFFFF"), (1, "#D6DCE3")])))
    doc.add(circle(7, 7, 2.5, ACCENT))
    return doc


def video_thumbnail_placeholder():
    doc = Doc(96, 72)
    doc.add(rect(0.5, 0.5, 95, 71, doc.linear([(0, "#232831"), (1, "#1A1D23")]), rx=5,
                 stroke="#30363F"))
    doc.add(glyph(g_film, 48, 36, 28, TEXT_3, 1.75))
    return doc


# --------------------------------------------------------------------------- placeholder

def placeholder(mark, english=False):
    w, h = 640, 480
    doc = Doc(w, h)
    doc.add(rect(0, 0, w, h, doc.radial([(0, "#1D2129"), (0.65, "#13161B"), (1, "#0C0E12")],
                                        320, 210, 420)))
    dots = []
    for y in range(24, h, 24):
        for x in range(24, w, 24):
            d = math.hypot((x - 320) / 320, (y - 220) / 240)
            a = max(0.0, 0.11 - 0.08 * d)
            if a > 0.01:
                dots.append(circle(x, y, 1, "#FFFFFF", opacity=f"{a:.3f}"))
    doc.add(*dots)
    # Viewfinder corners.
    for (cx, cy, sx, sy) in ((28, 28, 1, 1), (612, 28, -1, 1), (28, 452, 1, -1), (612, 452, -1, -1)):
        doc.add(path(f"M{cx} {cy + sy * 26} V{cy} H{cx + sx * 26}", stroke="#454C58", sw=2))
    doc.add(mark.place(272, 112, 96))
    doc.add(label(320, 268, "No video source open" if english else "未打开视频源", 28, TEXT,
                  bold=True))
    doc.add(label(320, 302, "Open a camera, videos or pictures to start" if english
                  else "打开摄像头、视频或图片即可开始", 15, TEXT_2))
    doc.add(rect(296, 326, 48, 3, ACCENT, rx=1.5))
    doc.add(label(320, 446, "TernBox", 13, TEXT_3, bold=True))
    return doc


# --------------------------------------------------------------------------- skin looks

def adjust(colour, look):
    r, g, b = rgb(colour)
    br = look.get("bright", 1.0)
    r, g, b = r * br, g * br, b * br
    lift = look.get("lift", 0.0)
    r, g, b = (v + (1 - v) * lift for v in (r, g, b))
    sat = look.get("sat", 1.0)
    y = 0.299 * r + 0.587 * g + 0.114 * b
    r, g, b = (y + (v - y) * sat for v in (r, g, b))
    con = look.get("contrast", 1.0)
    r, g, b = (0.5 + (v - 0.5) * con for v in (r, g, b))
    if "tint" in look:
        t = rgb(look["tint"][0])
        a = look["tint"][1]
        r, g, b = (v + (tv - v) * a for v, tv in zip((r, g, b), t))
    return hexc((r, g, b))


LOOKS = [
    ("自然美白", {"skin_lift": 0.16, "bright": 1.04}),
    ("深度美白", {"skin_lift": 0.36, "bright": 1.08, "sat": 0.9}),
    ("自然美肤", {"skin_lift": 0.08, "sat": 1.12, "blush": 0.55, "tint": ("#FFC9A8", 0.08)}),
    ("唯美", {"lift": 0.1, "sat": 0.85, "tint": ("#F7C6DC", 0.2), "glow": "#FFE3F0"}),
    ("清新", {"bright": 1.1, "lift": 0.04, "sat": 1.05, "tint": ("#9BEBDD", 0.2)}),
    ("亮度提升", {"bright": 1.22, "lift": 0.06}),
    ("妖姬", {"contrast": 1.15, "sat": 1.1, "tint": ("#B13CC9", 0.24)}),
    ("暧昧", {"sat": 0.95, "tint": ("#FF8C9E", 0.22), "glow": "#FFD0C8"}),
    ("魅惑", {"contrast": 1.2, "sat": 1.05, "tint": ("#8F1C48", 0.3), "vignette": "#2A0616"}),
]


def look_preview(look):
    s = 64
    doc = Doc(s, s)
    skin = mix("#E9B596", "#FFF4EC", look.get("skin_lift", 0.0))
    c = {k: adjust(v, look) for k, v in {
        "bg0": "#4A5366", "bg1": "#262B36", "hair": "#3B2A24", "hair_hi": "#5A4034",
        "shirt": "#4E6487", "shirt_hi": "#6179A0", "skin": skin, "shade": mix(skin, "#B3735A", 0.45),
        "eye": "#2A1D1A", "lip": "#C8566A", "blush": "#F07F7A", "white": "#FFFFFF"}.items()}
    doc.add(rect(0, 0, s, s, doc.radial([(0, c["bg0"]), (1, c["bg1"])], 32, 22, 44), rx=8))
    doc.add(path("M12.5 31 C12 46 14 56 18 62 H46 C50 56 52 46 51.5 31 Z", fill=c["hair"]))
    doc.add(path("M6 64 C7 54 13 49.5 24 48 H40 C51 49.5 57 54 58 64 Z",
                 fill=doc.linear([(0, c["shirt_hi"]), (1, c["shirt"])])))
    doc.add(path("M27 41 H37 V49.5 C35 52 29 52 27 49.5 Z", fill=c["shade"]))
    doc.add(path("M18.6 31 C18.6 21.5 24.5 15.5 32 15.5 C39.5 15.5 45.4 21.5 45.4 31 "
                 "C45.4 41.5 39.5 48.5 32 48.5 C24.5 48.5 18.6 41.5 18.6 31 Z",
                 fill=doc.linear([(0, c["skin"]), (1, mix(c["skin"], c["shade"], 0.35))])))
    doc.add(path("M17.5 32 C16.5 18 23 11.5 32 11.5 C41 11.5 47.5 18 46.5 32 "
                 "C44 24 39 20.5 32 21.5 C26 20.5 20 24.5 17.5 32 Z", fill=c["hair"]))
    doc.add(path("M24 15.5 C28 13.5 35 13.2 40 15.5", stroke=c["hair_hi"], sw=1.2))
    blush = look.get("blush", 0.32)
    doc.add(circle(24, 37.5, 3.2, c["blush"], opacity=blush), circle(40, 37.5, 3.2, c["blush"], opacity=blush))
    doc.add(path("M23.5 29.5 Q26.5 28 29 29.3 M35 29.3 Q37.5 28 40.5 29.5", stroke=c["hair"], sw=1.1))
    for ex in (26.3, 37.7):
        doc.add(f'<ellipse cx="{ex}" cy="33.3" rx="1.6" ry="1.9" fill="{c["eye"]}"/>')
        doc.add(circle(ex + 0.5, 32.6, 0.5, c["white"]))
    doc.add(path("M32 34.5 Q31 38 32.8 38.6", stroke=c["shade"], sw=0.9))
    doc.add(path("M28.6 42.2 Q32 41 35.4 42.2 Q32 45.4 28.6 42.2 Z", fill=c["lip"]))
    if "glow" in look:
        doc.add(rect(0, 0, s, s, doc.radial([(0, look["glow"], 0.0), (0.6, look["glow"], 0.05),
                                            (1, look["glow"], 0.45)], 32, 30, 46), rx=8))
    if "vignette" in look:
        doc.add(rect(0, 0, s, s, doc.radial([(0, look["vignette"], 0.0), (0.55, look["vignette"], 0.0),
                                            (1, look["vignette"], 0.7)], 32, 32, 46), rx=8))
    return doc


# --------------------------------------------------------------------------- pendants
# Pendants are drawn over the whole 640 x 480 picture, so each is a full canvas with its ornament
# where it belongs. GIF transparency is on or off: shapes carry a light outline instead of soft edges.

PW, PH = 640, 480


def heart(cx, cy, size, fill, outline, sw):
    k = size / 24.0
    return (f'<g transform="translate({f2(cx)} {f2(cy)}) scale({k:.4f}) translate(-12 -12.4)">'
            + path(HEART_D, fill=fill, stroke=outline, sw=sw / k)
            + f'<ellipse cx="7.6" cy="8.6" rx="2.1" ry="1.3" fill="#FFFFFF" '
              f'transform="rotate(-35 7.6 8.6)"/></g>')


def pendant_hearts(t):
    doc = Doc(PW, PH)
    fill = doc.linear([(0, "#FF7D9C"), (1, "#E62650")])
    soft = doc.linear([(0, "#FFB3C6"), (1, "#FF6F91")])
    hearts = [(74, 78, 74, 0.0, fill), (150, 44, 40, 0.3, soft), (40, 160, 38, 0.6, soft),
              (118, 142, 26, 0.15, fill), (566, 78, 74, 0.5, fill), (490, 44, 40, 0.8, soft),
              (600, 160, 38, 0.1, soft), (522, 142, 26, 0.65, fill), (200, 86, 18, 0.4, fill),
              (440, 86, 18, 0.9, fill)]
    for cx, cy, size, phase, f in hearts:
        a = 2 * math.pi * (t + phase)
        doc.add(heart(cx, cy + 5 * math.sin(a), size * (1 + 0.09 * math.sin(2 * a)), f, "#FFFFFF", 3.5))
    return doc


def star_d(cx, cy, r, rot):
    pts = []
    for i in range(10):
        rr = r if i % 2 == 0 else r * 0.46
        a = math.radians(rot - 90 + i * 36)
        pts.append(f"{f2(cx + rr * math.cos(a))} {f2(cy + rr * math.sin(a))}")
    return "M" + " L".join(pts) + " Z"


def pendant_stars(t):
    doc = Doc(PW, PH)
    fill = doc.linear([(0, "#FFF08A"), (1, "#FFB11F")])
    stars = []
    for i in range(9):
        a = math.radians(198 + i * 18)
        stars.append((320 + 250 * math.cos(a), 236 + 190 * math.sin(a), 30 if i % 2 else 22, i / 9))
    for cx, cy, r, phase in stars:
        a = 2 * math.pi * (t + phase)
        rr = r * (0.82 + 0.22 * (0.5 + 0.5 * math.sin(a)))
        doc.add(path(star_d(cx, cy, rr, 14 * math.sin(a)), fill=fill, stroke="#FFFFFF", sw=3))
    for cx, cy, phase in ((180, 130, 0.2), (460, 130, 0.7), (320, 40, 0.45)):
        on = (t + phase) % 1.0 < 0.5
        if on:
            doc.add(circle(cx, cy, 4, "#FFFFFF"))
    return doc


def cone_band(apex, left, right, t0, t1):
    """The part of a cone (triangle apex/left/right) between fractions t0..t1 of its height."""
    def at(p, q, t):
        return (p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)
    a, b = at(apex, left, t0), at(apex, right, t0)
    c, d = at(apex, right, t1), at(apex, left, t1)
    return f"M{f2(a[0])} {f2(a[1])} L{f2(b[0])} {f2(b[1])} L{f2(c[0])} {f2(c[1])} L{f2(d[0])} {f2(d[1])} Z"


def pendant_hat(t):
    doc = Doc(PW, PH)
    angle = 7 * math.sin(2 * math.pi * t)
    apex, left, right = (320, 26), (256, 138), (384, 138)
    parts = [path(f"M{apex[0]} {apex[1]} L{left[0]} {left[1]} L{right[0]} {right[1]} Z",
                  fill="#7C5CFF", stroke="#FFFFFF", sw=7)]
    colours = ["#7C5CFF", "#FFD23F", "#2CC9B0", "#FFD23F", "#7C5CFF", "#FF6F91"]
    for i in range(6):
        parts.append(path(cone_band(apex, left, right, 0.16 * i + 0.04, 0.16 * i + 0.12),
                          fill=colours[i]))
    for fx, fy in ((302, 84), (340, 104), (296, 122), (326, 62), (356, 126)):
        parts.append(circle(fx, fy, 3.2, "#FFFFFF"))
    parts.append(rect(244, 130, 152, 18, "#FFFFFF", rx=9))
    parts.append(rect(248, 134, 144, 10, "#FF6F91", rx=5))
    bob = 3 * math.sin(4 * math.pi * t)
    parts.append(circle(320, 26 + bob, 16, "#FFFFFF"))
    parts.append(circle(320, 26 + bob, 12.5, "#FF6F91"))
    parts.append(circle(315.5, 21.5 + bob, 3.8, "#FFC2D1"))
    doc.add(f'<g transform="rotate({f2(angle)} 320 139)">' + "".join(parts) + "</g>")
    confetti = [(214, 50, "#FFD23F", 0.0), (432, 40, "#2CC9B0", 0.25), (236, 120, "#FF6F91", 0.5),
                (410, 112, "#7C5CFF", 0.75), (190, 92, "#2CC9B0", 0.6), (450, 84, "#FFD23F", 0.1)]
    for x, y, colour, phase in confetti:
        p = (t + phase) % 1.0
        yy = y + 18 * p
        rot = 360 * p
        doc.add(f'<g transform="rotate({f2(rot)} {f2(x)} {f2(yy)})">'
                + rect(x - 6, yy - 3, 12, 6, colour, rx=1.5, stroke="#FFFFFF", sw=1.5) + "</g>")
    return doc


def sparkle_d(cx, cy, r):
    q = r * 0.18
    return (f"M{f2(cx)} {f2(cy - r)} Q{f2(cx + q)} {f2(cy - q)} {f2(cx + r)} {f2(cy)} "
            f"Q{f2(cx + q)} {f2(cy + q)} {f2(cx)} {f2(cy + r)} Q{f2(cx - q)} {f2(cy + q)} {f2(cx - r)} {f2(cy)} "
            f"Q{f2(cx - q)} {f2(cy - q)} {f2(cx)} {f2(cy - r)} Z")


def pendant_sparkles(t):
    doc = Doc(PW, PH)
    fill = doc.radial([(0, "#FFFFFF"), (0.5, "#FFFBE0"), (1, "#FFE27A")], 0, 0, 1)
    spots = [(60, 60, 34, 0.0), (140, 36, 20, 0.35), (36, 150, 22, 0.7), (580, 58, 34, 0.5),
             (500, 34, 20, 0.85), (604, 150, 22, 0.2), (64, 420, 28, 0.6), (150, 446, 16, 0.1),
             (576, 420, 28, 0.1), (490, 446, 16, 0.6), (30, 290, 16, 0.45), (610, 290, 16, 0.95)]
    for cx, cy, r, phase in spots:
        p = (t + phase) % 1.0
        s = math.sin(math.pi * p) ** 1.5
        if s < 0.15:
            continue
        rr = r * s
        doc.add(path(sparkle_d(cx, cy, rr), fill="#FFD54F", stroke="#FFD54F", sw=4))
        doc.add(path(sparkle_d(cx, cy, rr), fill="#FFFFFF"))
    return doc


def pendant_frame(t):
    doc = Doc(PW, PH)
    band = 30
    inner = rr_path(band, band, PW - 2 * band, PH - 2 * band, 20)
    doc.add(path(f"M0 0 H{PW} V{PH} H0 Z " + inner, fill=doc.linear([(0, "#2B313C"), (1, "#171A20")]),
                 extra=' fill-rule="evenodd"'))
    doc.add(path(rr_path(band - 2, band - 2, PW - 2 * band + 4, PH - 2 * band + 4, 22), stroke=ACCENT,
                 sw=4))
    doc.add(path(rr_path(3, 3, PW - 6, PH - 6, 10), stroke="#3E4552", sw=2))
    step = int(round(t * 4))
    bulbs = []
    n_h, n_v = 15, 11
    for i in range(n_h):
        x = 22 + i * (PW - 44) / (n_h - 1)
        bulbs += [(x, 15), (x, PH - 15)]
    for i in range(1, n_v - 1):
        y = 15 + i * (PH - 30) / (n_v - 1)
        bulbs += [(15, y), (PW - 15, y)]
    for i, (x, y) in enumerate(bulbs):
        lit = (i // 2 + step) % 4 < 2
        if lit:
            doc.add(circle(x, y, 7, "#FFD66B"), circle(x, y, 4.5, "#FFF7D6"))
        else:
            doc.add(circle(x, y, 6, "#5D543F"), circle(x, y, 3.5, "#786C50"))
    return doc


PENDANTS = [
    # file name, drawing, frame count, delay in hundredths of a second
    ("爱心.gif", pendant_hearts, 12, 8),
    ("星星.gif", pendant_stars, 10, 10),
    ("派对帽.gif", pendant_hat, 12, 9),
    ("闪光.gif", pendant_sparkles, 12, 8),
    ("灯光相框.gif", pendant_frame, 4, 25),
]


# --------------------------------------------------------------------------- the catalogue

# The words drawn into images, in English: the program loads "en/<name>" in place of <name>
# when it shows its texts in English.
ENGLISH = {
    "虚拟摄像头工作室": "Virtual camera studio",
    "摄像头": "Camera", "特效": "Effects", "视频": "Videos", "图片": "Pictures", "录制": "Record",
    "设置": "Settings", "美颜": "Beauty", "挂件": "Pendants", "字幕": "Caption",
    "背景": "Background", "添加": "Add", "清空": "Clear", "删除": "Delete", "播放": "Play",
    "开始录制": "Record", "停止录制": "Stop", "打开位置": "Open location", "另存为": "Save as",
    "保存": "Save", "添加到列表": "Add to list", "关闭": "Close",
}


def catalogue(mark, english=False):
    """Every skin image: (relative name, document). Strips are four states wide. With english,
    only the images that carry words, drawn with their English words."""
    items = []
    worded = set()

    def word(text):
        return ENGLISH[text] if english else text

    def add(name, doc, words=False):
        if words:
            worded.add(name)
        if words or not english:
            items.append((name, doc))

    def text_btn(w, h, style, text, icon=None, compact=False):
        # English words are wider than the Chinese: the button grows to hold them, and a compact
        # one (four in a row) drops its glyph and takes a smaller size first.
        text = word(text)
        size = 13
        if english and compact:
            icon, size = None, 11
        w = max(w, math.ceil(text_width(text, size) + (16 + 6 if icon else 0) + 20))
        return text_button(w, h, style, text, icon, size)

    # root
    add("dialog_border.png", dialog_border())
    add("check_checked.png", check(True))
    add("check_normal.png", check(False))
    add("btn_enc.png", icon_button(20, 20, "round", g_plus, 12, 1.5))
    add("btn_dec.png", icon_button(20, 20, "round", g_minus, 12, 1.5))
    # main
    add("main/bg_main_left.png", bg_main(mark, "left", word("虚拟摄像头工作室")), words=True)
    add("main/bg_main_right.png", bg_main(mark, "right", word("虚拟摄像头工作室")), words=True)
    add("main/bg_combox.png", combo_background())
    add("main/btn_combox_on.png", combo_arrow(False))
    add("main/btn_combox_off.png", combo_arrow(True))
    add("main/img_scroll_bar.png", scroll_handle())
    add("main/btn_min.png", icon_button(28, 28, "ghost", g_minus, 16, 1.5, shape="rrect"))
    add("main/btn_close.png", icon_button(28, 28, "ghost", g_close, 16, 1.5, shape="rrect"))
    for name, icon, text in (("camera", g_camera, "摄像头"), ("effect", g_wand, "特效"),
                             ("video", g_film, "视频"), ("pic", g_picture, "图片"),
                             ("record", g_record, "录制")):
        add(f"main/btn_{name}_tab.png", tab_strip(icon, word(text), 11 if english else 12),
            words=True)
    # camera
    add("camera/img_line.png", separator_line())
    add("camera/btn_set_param.png", text_btn(72, 28, "secondary", "设置", g_sliders), words=True)
    # effect
    add("effect/btn_prettify.png", text_btn(68, 28, "secondary", "美颜", g_face, compact=True), words=True)
    add("effect/btn_pendant.png", text_btn(68, 28, "secondary", "挂件", g_heart, compact=True), words=True)
    add("effect/btn_captions.png", text_btn(68, 28, "secondary", "字幕", g_caption, compact=True), words=True)
    add("effect/btn_background.png", text_btn(68, 28, "secondary", "背景", g_picture, compact=True), words=True)
    add("effect/btn_add.png", text_btn(72, 28, "secondary", "添加", g_plus), words=True)
    add("effect/btn_clear.png", text_btn(72, 28, "secondary", "清空", g_eraser), words=True)
    add("effect/btn_close.png", icon_button(16, 16, "ghost", g_close, 10, 1.4))
    for name, look in LOOKS:
        add(f"effect/{name}.png", look_preview(look))
    # video
    add("video/btn_clear.png", text_btn(72, 28, "secondary", "清空", g_eraser), words=True)
    add("video/btn_delete.png", text_btn(72, 28, "secondary", "删除", g_trash), words=True)
    add("video/btn_play.png", text_btn(72, 28, "primary", "播放", g_play), words=True)
    add("video/img_video_other.png", video_thumbnail_placeholder())
    # player bar
    add("video_play/btn_volume_open.png", icon_button(36, 36, "ghost", g_speaker, 20, 1.75))
    add("video_play/btn_previous.png", icon_button(36, 36, "ghost", g_previous, 18, 1.75))
    add("video_play/btn_pause.png", icon_button(36, 36, "ghost", g_pause, 18, 1.75))
    add("video_play/btn_resume.png", icon_button(36, 36, "ghost", g_play, 18, 1.75))
    add("video_play/btn_next.png", icon_button(36, 36, "ghost", g_next, 18, 1.75))
    add("video_play/btn_volume_muse.png",
        icon_button(36, 36, "ghost", g_speaker, 20, 1.75, muted=True))
    for n in ("1", "2"):
        add(f"video_play/btn_open_camera{n}.png", camera_switch(n, opened=False))
        add(f"video_play/btn_close_camera{n}.png", camera_switch(n, opened=True))
    add("video_play/bg_video_bar.png", slider_groove(False))
    add("video_play/img_video_bar_progress.png", slider_groove(True))
    add("video_play/img_video_con.png", slider_handle())
    # record
    add("record/btn_record.png", text_btn(120, 32, "primary", "开始录制", g_rec_dot), words=True)
    add("record/btn_stoprecord.png", text_btn(120, 32, "active", "停止录制", g_stop), words=True)
    add("record/btn_openfilepos.png", text_btn(96, 28, "secondary", "打开位置", g_folder), words=True)
    add("record/btn_del.png", text_btn(72, 28, "secondary", "删除", g_trash), words=True)
    add("record/btn_saveas.png", text_btn(88, 28, "secondary", "另存为", g_pen), words=True)
    add("record/btn_save.png", text_btn(72, 28, "primary", "保存", g_download), words=True)
    add("record/btn_addvideolist.png", text_btn(112, 28, "secondary", "添加到列表", g_list_add), words=True)
    add("record/btn_close.png", text_btn(72, 28, "secondary", "关闭", g_close), words=True)
    add("record/btn_startplay.png", icon_button(32, 32, "primary", g_play, 16, 1.5))
    add("record/btn_pause.png", icon_button(32, 32, "primary", g_pause, 16, 1.5))
    return items


ICON_SIZES = (16, 32, 48, 256)
HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def at2x(name):
    stem, ext = os.path.splitext(name)
    return f"{stem}@2x{ext}"


def plan(mark, skin_dir, res_dir):
    """Yields manifest rows ("kind", fields...) with absolute output paths, and the SVG documents
    to write as (svg file name, document)."""
    rows, docs = [], []

    def svg(name, doc):
        file = re.sub(r"[^A-Za-z0-9_.-]", lambda m: f"u{ord(m.group()):04x}", name.replace("/", "__"))
        docs.append((file + ".svg", doc))
        return file + ".svg"

    for name, doc in catalogue(mark) + [("en/" + n, d) for n, d in catalogue(mark, english=True)]:
        s = svg(name, doc)
        rows.append(("png", s, os.path.join(skin_dir, name), doc.w, doc.h))
        rows.append(("png", s, os.path.join(skin_dir, at2x(name)), 2 * doc.w, 2 * doc.h))
    for name, draw, count, delay in PENDANTS:
        frames = []
        for i in range(count):
            frames += [svg(f"effect/pendant/{name}.{i}", draw(i / count)), delay]
        rows.append(("gif", os.path.join(skin_dir, "effect", "挂件", name), PW, PH, *frames))
    icon = svg("ternbox_icon", None)
    rows.append(("ico", os.path.join(skin_dir, "app.ico"), icon, ",".join(map(str, ICON_SIZES))))
    for px in HICOLOR_SIZES:
        rows.append(("png", icon, os.path.join(res_dir, "icons", "hicolor", f"{px}x{px}", "apps",
                                               "ternbox.png"), px, px))
    doc = placeholder(mark)
    rows.append(("png", svg("placeholder", doc), os.path.join(res_dir, "placeholder.png"), doc.w, doc.h))
    doc = placeholder(mark, english=True)
    rows.append(("png", svg("placeholder_en", doc), os.path.join(res_dir, "placeholder_en.png"),
                 doc.w, doc.h))
    return rows, docs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("command", choices=("outputs", "generate"))
    ap.add_argument("--skin-dir", required=True)
    ap.add_argument("--res-dir", required=True)
    ap.add_argument("--svg-dir")
    ap.add_argument("--manifest")
    ap.add_argument("--icon", default=os.path.join(os.path.dirname(__file__), "..", "..", "resources",
                                                   "ternbox.svg"))
    args = ap.parse_args()

    with open(args.icon, encoding="utf-8") as f:
        mark = Mark(f.read())
    rows, docs = plan(mark, args.skin_dir, args.res_dir)
    scalable = os.path.join(args.res_dir, "icons", "hicolor", "scalable", "apps", "ternbox.svg")

    if args.command == "outputs":
        outs = [r[2] if r[0] == "png" else r[1] for r in rows] + [scalable]
        sys.stdout.write("".join(o + "\n" for o in outs))
        return 0

    if not args.svg_dir or not args.manifest:
        ap.error("generate needs --svg-dir and --manifest")
    os.makedirs(args.svg_dir, exist_ok=True)
    for file, doc in docs:
        text = mark.source if doc is None else doc.text()
        with open(os.path.join(args.svg_dir, file), "w", encoding="utf-8") as f:
            f.write(text)
    os.makedirs(os.path.dirname(scalable), exist_ok=True)
    with open(scalable, "w", encoding="utf-8") as f:
        f.write(mark.source)
    lines = ["# written by skin.py: one entry per line, tab-separated, absolute paths",
             f"font\t{FONT}"]
    for row in rows:
        fields = [str(v) if not str(v).endswith(".svg") else os.path.join(args.svg_dir, str(v))
                  for v in row]
        lines.append("\t".join(fields))
    with open(args.manifest, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
