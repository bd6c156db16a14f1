#!/usr/bin/env python3
"""Render keypad.bmp and dashboard.jpg into this folder.

Pure standard library; the JPEG is encoded by `cjpeg` (libjpeg-turbo-progs).
Output is deterministic: no randomness apart from a fixed integer hash.
"""
import math
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------- helpers

def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smooth(e0, e1, v):
    t = clamp((v - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def scale(c, k):
    return tuple(v * k for v in c)


def ramp(stops, t):
    """Piecewise-linear colour gradient; stops = [(t, colour), ...]."""
    t = clamp(t)
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 0)
    return stops[-1][1]


def noise(ix, iy, seed=0):
    """Deterministic hash noise in [-1, 1]."""
    h = (ix * 374761393 + iy * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0


# Signed distances (negative inside), in output pixels.
def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def sd_rrect(x, y, x0, y0, x1, y1, r):
    qx = abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r)
    qy = abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r)
    return (math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r)


def seg_t(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy or 1))
    return t, math.hypot(x - ax - dx * t, y - ay - dy * t)


def sd_segment(x, y, ax, ay, bx, by, w):
    return seg_t(x, y, ax, ay, bx, by)[1] - w / 2


def sd_poly(x, y, pts):
    """Convex polygon (clockwise on screen); exact enough for small glyphs."""
    d = -1e9
    for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
        ex, ey = bx - ax, by - ay
        n = math.hypot(ex, ey)
        d = max(d, ((x - ax) * ey - (y - ay) * ex) / n)
    return d


class Canvas:
    """Supersampled float RGB canvas; shapes are given in output pixels."""

    def __init__(self, w, h, ss, bg=(0, 0, 0)):
        self.w, self.h, self.ss = w, h, ss
        self.W, self.H = w * ss, h * ss
        n = self.W * self.H
        self.ch = [[float(bg[0])] * n, [float(bg[1])] * n, [float(bg[2])] * n]

    def cov(self, d):
        """Edge coverage for a signed distance, one sample wide."""
        return clamp(0.5 - d * self.ss)

    def paint(self, box, fn, add=False):
        """Blend fn(x, y) -> (r, g, b, alpha) or None over box x0,y0,x1,y1."""
        s = self.ss
        i0, j0 = max(0, int(box[0] * s)), max(0, int(box[1] * s))
        i1 = min(self.W, int(math.ceil(box[2] * s)))
        j1 = min(self.H, int(math.ceil(box[3] * s)))
        R, G, B = self.ch
        for j in range(j0, j1):
            y, row = (j + 0.5) / s, j * self.W
            for i in range(i0, i1):
                c = fn((i + 0.5) / s, y)
                if c is None or c[3] <= 0:
                    continue
                r, g, b, a = c
                k = row + i
                if add:
                    R[k] += r * a
                    G[k] += g * a
                    B[k] += b * a
                elif a >= 1:
                    R[k], G[k], B[k] = r, g, b
                else:
                    R[k] += (r - R[k]) * a
                    G[k] += (g - G[k]) * a
                    B[k] += (b - B[k]) * a

    def rows(self, grain=0.0):
        """Box-filter down to output size; yields rows of (r, g, b) ints."""
        s, W = self.ss, self.W
        n = s * s
        for y in range(self.h):
            row = []
            for x in range(self.w):
                acc = [0.0, 0.0, 0.0]
                for j in range(y * s, y * s + s):
                    base = j * W + x * s
                    for c in range(3):
                        acc[c] += sum(self.ch[c][base:base + s])
                g = grain * noise(x, y, 7)
                row.append(tuple(int(clamp(v / n + g, 0, 255) + 0.5)
                                 for v in acc))
            yield row


def write_bmp(path, canvas):
    rows = list(canvas.rows())
    w, h = canvas.w, canvas.h
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):  # BMP stores bottom row first
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        data += line + bytes(stride - len(line))
    head = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data),
                       2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(head + info + data)


def write_jpeg(path, canvas, grain):
    ppm = bytearray(b'P6\n%d %d\n255\n' % (canvas.w, canvas.h))
    for row in canvas.rows(grain):
        for px in row:
            ppm += bytes(px)
    with tempfile.NamedTemporaryFile(suffix='.ppm') as tmp:
        tmp.write(ppm)
        tmp.flush()
        subprocess.run(['cjpeg', '-baseline', '-quality', '90', '-optimize',
                        '-outfile', path, tmp.name], check=True)


# ---------------------------------------------------------------- keypad

# On screen the picture (left/top at 64) is stretched from 300x60 to 521x137
# and 49x49 keys sit at x = 120 + 88*i, y = 96; map them back to picture space.
KX, KY = 300 / 521, 60 / 137
CAPS = [((120 + 88 * i - 64) * KX, (96 - 64) * KY,
         (120 + 88 * i + 49 - 64) * KX, (96 + 49 - 64) * KY) for i in range(5)]

CREAM, JOINT = (236, 226, 196), (62, 54, 46)
CYAN, CYAN_SIDE = (196, 234, 238), (150, 212, 222)


def draw_keypad():
    cv = Canvas(300, 60, 4, CREAM)
    # Tiles look square once the picture is stretched on screen.
    tw, th = 15.0, 15.0 * KY / KX

    def ground(x, y):
        tx, ty = int(x // tw), int((y + 3) // th)
        fx, fy = x - tx * tw, y + 3 - ty * th
        joint = min(fx, fy, tw - fx, th - fy)
        c = scale(CREAM, 1 + 0.025 * noise(tx, ty))
        # Glazed tiles: lit top-left rim, darker bottom-right rim.
        c = scale(c, 1 + 0.05 * (smooth(2.5, 0.7, fy) + smooth(2.5, 0.7, fx))
                  - 0.07 * (smooth(2.5, 0.7, th - fy)
                            + smooth(2.5, 0.7, tw - fx)))
        return mix(JOINT, c, smooth(0.55, 1.0, joint)) + (1,)

    cv.paint((0, 0, 300, 60), ground)

    bar = (14, 6.5, 286, 46.5)

    def bar_shadow(x, y):
        d = sd_rrect(x, y, bar[0] + 4, bar[1] + 4, bar[2] + 4, bar[3] + 4, 6)
        return (0, 0, 0, 0.92 * smooth(1.2, -0.8, d))

    cv.paint((bar[0], bar[1], bar[2] + 7, bar[3] + 7), bar_shadow)

    def bar_face(x, y):
        d = sd_rrect(x, y, *bar, 6)
        a = cv.cov(d)
        if a <= 0:
            return None
        v = (y - bar[1]) / (bar[3] - bar[1])
        c = scale(CYAN, 1.04 - 0.08 * v)
        c = mix(c, (255, 255, 255), 0.6 * smooth(-1.6, -0.4, d) * (1 - v))
        c = mix(c, (90, 150, 160), smooth(-0.9, 0.0, d))  # crisp outline
        return c + (a,)

    cv.paint(bar, bar_face)

    for x0, y0, x1, y1 in CAPS:
        side, edge = y1 + 3.6, y1 + 5.0

        def cap_base(x, y, x0=x0, y0=y0, x1=x1, y1=y1, side=side, edge=edge):
            d = sd_rrect(x, y, x0, y0, x1, edge, 3)
            a = cv.cov(d)
            if a <= 0:
                return None
            if y < side:  # pale-cyan flank under the white top
                v = clamp((y - y1) / (side - y1))
                c = scale(CYAN_SIDE, 1.05 - 0.2 * v)
                c = mix(c, (20, 30, 34), smooth(-0.9, 0.0, d))
            else:
                c = (0, 0, 0)
            return c + (a,)

        def cap_top(x, y, x0=x0, y0=y0, x1=x1, y1=y1):
            d = sd_rrect(x, y, x0, y0, x1, y1, 2.5)
            a = cv.cov(d)
            if a <= 0:
                return None
            u, v = (x - x0) / (x1 - x0), (y - y0) / (y1 - y0)
            # Slightly dished face: darker toward the lower/right edges.
            k = 1.0 - 0.05 * v - 0.03 * u - 0.04 * smooth(-2.2, 0, d) * v
            c = scale((255, 255, 255), k)
            c = mix(c, (255, 255, 255), smooth(-1.4, -0.3, d) * (1 - v))
            c = mix(c, (120, 150, 156), 0.8 * smooth(-0.7, 0.0, d))
            return c + (a,)

        cv.paint((x0 - 1, y0 - 1, x1 + 1, edge + 1), cap_base)
        cv.paint((x0 - 1, y0 - 1, x1 + 1, y1 + 1), cap_top)

    write_bmp(os.path.join(HERE, 'keypad.bmp'), cv)


# ---------------------------------------------------------------- dashboard

LIGHT = (-0.45, -0.89)  # unit vector toward the key light (up, a bit left)

# Stroke digits on a 4 x 6 grid (y down); only the ones the dial needs.
DIGITS = {
    '0': [[(2, 0), (3.4, .5), (4, 2), (4, 4), (3.4, 5.5), (2, 6), (.6, 5.5),
           (0, 4), (0, 2), (.6, .5), (2, 0)]],
    '1': [[(1, 1.2), (2.6, 0), (2.6, 6)]],
    '2': [[(.2, 1.2), (1.2, .1), (2.8, .1), (3.8, 1.1), (3.8, 2.2), (0, 6),
           (4, 6)]],
    '4': [[(3, 6), (3, 0), (0, 4.2), (4.2, 4.2)]],
    '6': [[(3.6, .5), (2.2, 0), (.8, .8), (0, 3), (0, 4.6), (1, 6), (3, 6),
           (4, 4.9), (4, 3.9), (3, 2.9), (1, 2.9), (0, 3.9)]],
    '8': [[(2, 0), (3.4, .4), (3.6, 1.4), (3, 2.5), (2, 2.8), (1, 2.5),
           (.4, 1.4), (.6, .4), (2, 0)],
          [(2, 2.8), (3.5, 3.3), (4, 4.5), (3.5, 5.6), (2, 6), (.5, 5.6),
           (0, 4.5), (.5, 3.3), (2, 2.8)]],
}


def text_segments(txt, cx, cy, h):
    k, adv = h / 6, h * 0.95
    x0 = cx - (adv * len(txt) - (adv - 4 * k)) / 2
    segs = []
    for n, ch in enumerate(txt):
        for line in DIGITS[ch]:
            pts = [(x0 + n * adv + u * k, cy - h / 2 + v * k) for u, v in line]
            segs += list(zip(pts, pts[1:]))
    return segs


def dial_angle(t):
    """Gauge value 0..1 -> screen direction (270 degree sweep, 0 at 7:30)."""
    a = math.radians(225 - 270 * t)
    return math.cos(a), -math.sin(a)


def dial_value(dx, dy):
    a = math.degrees(math.atan2(-dy, dx))
    return ((225 - a) % 360) / 270


def lit(base, nx, ny, k=0.9, shine=0.0, gloss=12):
    """Shade a colour by a tilted surface normal (nx, ny = screen tilt)."""
    lam = nx * LIGHT[0] + ny * LIGHT[1]
    c = scale(base, 1 + k * lam)
    if shine:
        c = mix(c, (255, 255, 255), shine * max(lam, 0) ** gloss)
    return c


def chrome(cv, cx, cy, r0, r1):
    """Convex polished ring between radii r0 and r1."""
    def fn(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy) or 1e-6
        a = cv.cov(r - r1) * cv.cov(r0 - r)
        if a <= 0:
            return None
        p = (r - r0) / (r1 - r0) * 2 - 1        # -1 inner .. +1 outer
        ux, uy = dx / r, dy / r
        lam = p * (ux * LIGHT[0] + uy * LIGHT[1])
        phi = math.atan2(dy, dx)
        v = 0.40 + 0.45 * lam + 0.12 * math.cos(4 * phi + 0.6)
        v += 0.5 * max(lam, 0) ** 10 + 0.01 * noise(int(phi * 90), 3)
        v *= 1 - 0.45 * abs(p) ** 6                     # rolled-off edges
        c = (200 * v + 12, 206 * v + 12, 214 * v + 14)
        return c + (a,)
    cv.paint((cx - r1 - 1, cy - r1 - 1, cx + r1 + 1, cy + r1 + 1), fn)


def soft_disc(cv, cx, cy, r, blur, alpha, colour=(0, 0, 0), add=False):
    def fn(x, y):
        d = math.hypot(x - cx, y - cy) - r
        return colour + (alpha * smooth(blur, -blur, d),)
    e = r + blur + 1
    cv.paint((cx - e, cy - e, cx + e, cy + e), fn, add)


def glow(cv, cx, cy, r, reach, colour, strength):
    """Additive light spilling from a lit element onto its surroundings."""
    def fn(x, y):
        d = max(math.hypot(x - cx, y - cy) - r, 0)
        return colour + (strength * math.exp(-d / reach * 2.2),)
    e = r + reach * 2
    cv.paint((cx - e, cy - e, cx + e, cy + e), fn, add=True)


# Indicator symbols: signed distance of the glyph, local coords in pixels.
def sym_turn(u, v):
    shaft = sd_rrect(u, v, -7.5, -2.2, 1.0, 2.2, 0.6)
    head = sd_poly(u, v, [(0, -6.5), (7.5, 0), (0, 6.5)])
    return min(shaft, head)


def sym_beam(u, v):
    lamp = max(sd_circle(u, v, 0.5, 0, 6.0), 0.5 - u)
    d = abs(lamp) - 0.9
    for k in range(4):
        yy = -4.5 + 3 * k
        d = min(d, sd_segment(u, v, -7.5, yy, -2.2, yy, 1.6))
    return d


def sym_warn(u, v):
    tri = sd_poly(u, v, [(0, -7.2), (7.6, 6.0), (-7.6, 6.0)])
    d = abs(tri + 0.9) - 0.9
    d = min(d, sd_segment(u, v, 0, -2.6, 0, 1.4, 1.9))
    return min(d, sd_circle(u, v, 0, 3.9, 1.0))


def sym_battery(u, v):
    d = abs(sd_rrect(u, v, -7.5, -4.2, 7.5, 6.0, 1.2)) - 0.85
    d = min(d, sd_rrect(u, v, -5.5, -6.2, -2.5, -4.2, 0.4),
            sd_rrect(u, v, 2.5, -6.2, 5.5, -4.2, 0.4))
    d = min(d, sd_segment(u, v, -5.2, 1.0, -1.8, 1.0, 1.3),
            sd_segment(u, v, -3.5, -0.7, -3.5, 2.7, 1.3))
    return min(d, sd_segment(u, v, 1.8, 1.0, 5.2, 1.0, 1.3))


LAMPS = [  # colour, symbol
    ((40, 220, 70), sym_turn),
    ((40, 110, 255), sym_beam),
    ((255, 150, 20), sym_warn),
    ((240, 30, 25), sym_battery),
]


def draw_dashboard():
    W, H = 312, 249
    cv = Canvas(W, H, 3)
    house = (5, 6, 307, 243, 44)
    gx, gy, well = 124, 126, 111          # gauge centre and recess radius
    pod = (244, 24, 292, 226, 24)         # recessed strip holding the lamps
    lx, lys = 268, (53, 101, 149, 197)

    def body(x, y):
        # Painted scooter bodywork around the cluster, with a broad reflection.
        v = y / H
        c = mix((58, 64, 74), (18, 20, 26), v)
        band = math.exp(-((x - 0.9 * y - 40) / 70) ** 2)
        c = mix(c, (120, 128, 140), 0.35 * band)
        d = sd_rrect(x, y - 6, *house)
        return scale(c, 1 - 0.8 * smooth(14, -4, d)) + (1,)

    cv.paint((0, 0, W, H), body)

    def housing(x, y):
        d = sd_rrect(x, y, *house)
        a = cv.cov(d)
        if a <= 0:
            return None
        e = 0.25
        nx = (sd_rrect(x + e, y, *house) - d) / e
        ny = (sd_rrect(x, y + e, *house) - d) / e
        slope = smooth(-10, 0, d)                  # rounded-over outer rim
        c = lit((36, 38, 43), nx * slope, ny * slope, 0.9, 0.5, 6)
        # Recessed gauge well and lamp strip: lit bottom wall, shaded top.
        dx, dy = x - gx, y - gy
        r = math.hypot(dx, dy) or 1e-6
        wall = smooth(well - 7, well, r) * smooth(well + 3, well, r)
        c = scale(c, 1 - 0.55 * wall * (dx * LIGHT[0] + dy * LIGHT[1]) / r)
        c = scale(c, 1 - 0.35 * smooth(well + 1, well - 3, r))
        dp = sd_rrect(x, y, *pod)
        if dp < 3:
            px = (sd_rrect(x + e, y, *pod) - dp) / e
            py = (sd_rrect(x, y + e, *pod) - dp) / e
            wp = smooth(-6, 0, dp) * smooth(3, 0, dp)
            c = scale(c, 1 - 0.6 * wp * (px * LIGHT[0] + py * LIGHT[1]))
            c = scale(c, 1 - 0.3 * smooth(1, -3, dp))
        # Fine moulded grain.
        c = scale(c, 1 + 0.05 * noise(int(x * 3), int(y * 3), 1))
        return c + (a,)

    cv.paint((0, 0, W, H), housing)

    # Shadow under the bezel, then bezel and dial face.
    soft_disc(cv, gx + 1.5, gy + 4, 101, 6, 0.75)
    chrome(cv, gx, gy, 90.5, 102)
    R = 91

    def face(x, y):
        dx, dy = x - gx, y - gy
        r = math.hypot(dx, dy) or 1e-6
        a = cv.cov(r - R)
        if a <= 0:
            return None
        c = mix((30, 32, 37), (9, 10, 12), (r / R) ** 1.5)
        c = scale(c, 1 + 0.08 * noise(int(r * 4), 5))     # concentric brushing
        top = 0.5 - 0.5 * (dx * LIGHT[0] + dy * LIGHT[1]) / r
        c = scale(c, 1 - 0.7 * smooth(R - 14, R, r) * (0.4 + 0.6 * (1 - top)))
        return c + (a,)

    cv.paint((gx - R, gy - R, gx + R, gy + R), face)

    # Coloured energy arc: red when empty, through amber, to green when full.
    arc_stops = [(0, (235, 40, 30)), (0.22, (250, 140, 25)),
                 (0.45, (240, 220, 40)), (0.7, (90, 215, 60)),
                 (1, (30, 200, 80))]
    a0, a1 = 74, 83

    def arc_sd(dx, dy):
        r, t = math.hypot(dx, dy), dial_value(dx, dy)
        if t <= 1:
            return max(a0 - r, r - a1), t
        end = 1 if t < 7 / 6 else 0            # nearer end of the 90 degree gap
        ux, uy = dial_angle(end)
        return sd_segment(dx, dy, ux * a0, uy * a0, ux * a1, uy * a1, 0), end

    def arc(x, y):
        d, t = arc_sd(x - gx, y - gy)
        a = cv.cov(d)
        if a <= 0:
            return None
        r = math.hypot(x - gx, y - gy)
        c = ramp(arc_stops, t)
        mid = 1 - abs(r - (a0 + a1) / 2) / ((a1 - a0) / 2)
        c = mix(scale(c, 0.8), (255, 255, 235), 0.35 * mid ** 3)
        return c + (a,)

    cv.paint((gx - a1 - 1, gy - a1 - 1, gx + a1 + 1, gy + a1 + 1), arc)

    def arc_glow(x, y):
        if math.hypot(x - gx, y - gy) > R:
            return None
        d, t = arc_sd(x - gx, y - gy)
        return ramp(arc_stops, t) + (0.22 * math.exp(-max(d, 0) / 3.5),)

    cv.paint((gx - R, gy - R, gx + R, gy + R), arc_glow, add=True)

    # Tick marks: major every 10 %, minor every 2 %.
    for n in range(51):
        ux, uy = dial_angle(n / 50)
        major = n % 5 == 0
        r0, w = (58 if major else 65), (2.2 if major else 1.0)
        ax, ay, bx, by = gx + ux * r0, gy + uy * r0, gx + ux * 71, gy + uy * 71

        def tick(x, y, s=(ax, ay, bx, by, w)):
            return (236, 236, 228, cv.cov(sd_segment(x, y, *s)))
        cv.paint((min(ax, bx) - 2, min(ay, by) - 2,
                  max(ax, bx) + 2, max(ay, by) + 2), tick)

    def stroke_text(segs, w, colour):
        xs = [p[0] for s in segs for p in s]
        ys = [p[1] for s in segs for p in s]

        def fn(x, y):
            d = min(sd_segment(x, y, *a, *b, w) for a, b in segs)
            return colour + (cv.cov(d),)
        cv.paint((min(xs) - 2, min(ys) - 2, max(xs) + 2, max(ys) + 2), fn)

    for n in range(0, 101, 20):
        ux, uy = dial_angle(n / 100)
        stroke_text(text_segments(str(n), gx + ux * 45, gy + uy * 45, 9),
                    1.4, (228, 228, 220))

    # Small battery pictogram under the hub.
    def bat_icon(x, y):
        d = sym_battery((x - gx) * 1.1, (y - gy - 40) * 1.1) / 1.1
        return (180, 186, 190, cv.cov(d))
    cv.paint((gx - 10, gy + 32, gx + 10, gy + 48), bat_icon)

    # Needle at 72 %, its shadow, glow and hub.
    ux, uy = dial_angle(0.72)
    tip, tail = 80, -17

    def needle_sd(x, y):
        t, dist = seg_t(x, y, gx + ux * tail, gy + uy * tail,
                        gx + ux * tip, gy + uy * tip)
        half = 3.8 - 2.9 * t
        return dist - half, t

    def needle_shadow(x, y):
        d, _ = needle_sd(x - 3, y - 5)
        return (0, 0, 0, 0.55 * smooth(2.5, -2.5, d))

    def needle(x, y):
        d, t = needle_sd(x, y)
        a = cv.cov(d)
        if a <= 0:
            return None
        side = (x - gx) * -uy + (y - gy) * ux         # across the blade
        c = (225, 32, 22) if side > 0 else (165, 18, 12)  # ridge: two facets
        c = mix(c, (255, 120, 90), 0.5 * smooth(0.6, 0, abs(side)))
        return c + (a,)

    box = (gx - 86, gy - 86, gx + 90, gy + 90)
    cv.paint(box, needle_shadow)
    cv.paint(box, lambda x, y: (255, 40, 20, 0.18 * math.exp(
        -max(needle_sd(x, y)[0], 0) / 2.5)), add=True)
    cv.paint(box, needle)

    soft_disc(cv, gx + 2, gy + 4, 11, 3, 0.6)

    def hub(x, y):
        dx, dy = x - gx, y - gy
        r = math.hypot(dx, dy)
        a = cv.cov(r - 11)
        if a <= 0:
            return None
        k = r / 11
        c = lit((60, 62, 66), dx / 11 * k, dy / 11 * k, 1.0, 0.9, 8)
        c = scale(c, 1 - 0.4 * smooth(0.85, 1.0, k))
        if r < 4:  # small polished centre cap
            c = lit((150, 150, 155), dx / 4, dy / 4, 0.6, 0.7, 4)
        return c + (a,)

    cv.paint((gx - 12, gy - 12, gx + 12, gy + 12), hub)

    # Glass over the dial: broad sheen on the upper part and a window glint.
    def glass(x, y):
        dx, dy = x - gx, y - gy
        r = math.hypot(dx, dy)
        if r > R:
            return None
        a = cv.cov(r - R)
        sheen = smooth(2, -30, math.hypot(dx - 40, dy - 120) - 175)
        sheen *= 0.16 * smooth(R, R - 40, r * (1 + dy / 250))
        glint = sd_rrect(dx * 0.86 + dy * 0.5, -dx * 0.5 + dy * 0.86,
                         -88, -28, -62, 24, 7)
        g = 0.4 * smooth(3, -3, glint) * smooth(R - 1, R - 8, r)
        facing = max(0, -(dx * LIGHT[0] + dy * LIGHT[1]) / R)
        rim = 0.25 * smooth(R - 5, R - 1, r) * facing
        return (255, 255, 255, a * min(1, sheen + g + rim))

    cv.paint((gx - R, gy - R, gx + R, gy + R), glass)

    # Indicator lamps.
    for ly, (colour, sym) in zip(lys, LAMPS):
        glow(cv, lx, ly, 17, 8, colour, 0.22)
        soft_disc(cv, lx + 1, ly + 2.5, 17.5, 3, 0.7)
        chrome(cv, lx, ly, 12.5, 17.5)

        def lens(x, y, ly=ly, colour=colour, sym=sym):
            dx, dy = x - lx, y - ly
            r = math.hypot(dx, dy)
            a = cv.cov(r - 13)
            if a <= 0:
                return None
            k = r / 13
            c = ramp([(0, scale(colour, 0.55)), (0.8, scale(colour, 0.35)),
                      (1, scale(colour, 0.12))], k)
            # Symbol lit from behind: white-hot core fading into the hue.
            d = sym(dx, dy)
            bright = mix(colour, (255, 255, 240), 0.55)
            c = mix(c, bright, cv.cov(d))
            c = mix(c, colour, 0.35 * math.exp(-max(d, 0) / 1.5) * (d > 0))
            # Domed lens: highlight upper left, darker lower rim.
            stretch = 1 + 0.4 * abs(dx + dy) / 13
            spot = math.hypot(dx + 4.5, dy + 5.5) * stretch
            hl = smooth(6, 1, spot)
            c = mix(c, (255, 255, 255), 0.55 * hl)
            low = max(0, (dy - dx * 0.3) / 13)
            c = scale(c, 1 - 0.35 * smooth(0.7, 1, k) * low)
            return c + (a,)

        cv.paint((lx - 14, ly - 14, lx + 14, ly + 14), lens)

    # Gentle lens vignette for a photographic feel.
    def vignette(x, y):
        q = ((x - W / 2) / (W * 0.62)) ** 2 + ((y - H / 2) / (H * 0.62)) ** 2
        return (0, 0, 0, 0.35 * smooth(0.55, 1.3, q))

    cv.paint((0, 0, W, H), vignette)
    write_jpeg(os.path.join(HERE, 'dashboard.jpg'), cv, grain=1.6)


if __name__ == '__main__':
    draw_keypad()
    draw_dashboard()
