"""The cockpit layers: drawn with cairo over numpy textures, two art pixels per design unit."""

import math

import cairo
import numpy as np

S = 2  # art pixels per design unit
W, H = 1672, 941

# Gauge pivots and radii (design units); the needles turn about these.
GAUGES = {
    "compass": ((836, 699), 42),
    "incline": ((978, 609), 108),
    "vario": ((692, 707), 31),
    "alt_short": ((592, 707), 31),
    "alt_long": ((592, 707), 31),
    "gas_main": ((1088, 707), 31),
    "tuner": ((267, 770), 145),
}
HUB = (836, 577)
WINDOW_TOP, WINDOW_BOTTOM = 58, 598
DRUM_NOTE = (253, 709, 32, 34)   # centre x, centre y, width, height
DRUM_SHARP = (286, 709, 22, 34)

CREAM = (0.937, 0.894, 0.788)
INK = (0.07, 0.04, 0.02)
ACCENT = (1.0, 0.541, 0.239)
BRASS = (0.70, 0.53, 0.30)


def rgb(c, a=1.0):
    return (c[0], c[1], c[2], a)


def surface(wu, hu):
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, int(round(wu * S)), int(round(hu * S)))
    ctx = cairo.Context(surf)
    ctx.scale(S, S)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    return surf, ctx


# ---- textures ----

def value_noise(rng, w, h, cell):
    """Smooth noise in 0..1 of w x h pixels from a lattice of the given cell size."""
    gw, gh = w // cell + 3, h // cell + 3
    grid = rng.random((gh, gw))
    ys = np.arange(h) / cell
    xs = np.arange(w) / cell
    y0 = ys.astype(int)
    x0 = xs.astype(int)
    ty = ys - y0
    tx = xs - x0
    ty = ty * ty * (3 - 2 * ty)
    tx = tx * tx * (3 - 2 * tx)
    a = grid[y0][:, x0]
    b = grid[y0][:, x0 + 1]
    c = grid[y0 + 1][:, x0]
    d = grid[y0 + 1][:, x0 + 1]
    top = a + (b - a) * tx[None, :]
    bot = c + (d - c) * tx[None, :]
    return top + (bot - top) * ty[:, None]


_BORROWED = []


def texture_surface(rgbf):
    """An opaque cairo surface from an h x w x 3 float image in 0..1."""
    h, w, _ = rgbf.shape
    data = np.empty((h, w, 4), dtype=np.uint8)
    c = np.clip(rgbf * 255 + 0.5, 0, 255).astype(np.uint8)
    data[..., 0] = c[..., 2]
    data[..., 1] = c[..., 1]
    data[..., 2] = c[..., 0]
    data[..., 3] = 255
    surf = cairo.ImageSurface.create_for_data(memoryview(data), cairo.FORMAT_ARGB32, w, h, w * 4)
    _BORROWED.append(data)  # the surface borrows the array
    return surf


def wood(rng, w, h, base, grain=0.18, vertical=False):
    n1 = value_noise(rng, w, h, 96)
    n2 = value_noise(rng, w, h, 12)
    if vertical:
        coord = np.arange(w)[None, :] / 7.0 + n1 * 9.0
    else:
        coord = np.arange(h)[:, None] / 7.0 + n1 * 9.0
    streak = 0.5 + 0.5 * np.sin(coord + n2 * 1.5)
    f = 1.0 - grain * streak - 0.08 * n2
    img = np.empty((h, w, 3))
    for i in range(3):
        img[..., i] = base[i] * f
    return img


def brushed(rng, w, h, base, amount=0.07):
    n1 = value_noise(rng, w, h, 160)
    streaks = rng.random((1, w)).repeat(h, axis=0)
    streaks = (streaks + np.roll(streaks, 1, axis=1) + np.roll(streaks, 2, axis=1)) / 3
    f = 1.0 + amount * (n1 - 0.5) * 2 + 0.035 * (streaks - 0.5)
    img = np.empty((h, w, 3))
    for i in range(3):
        img[..., i] = base[i] * f
    return img


def leather(rng, w, h, base):
    n1 = value_noise(rng, w, h, 6)
    n2 = value_noise(rng, w, h, 80)
    f = 0.88 + 0.14 * n1 + 0.1 * (n2 - 0.5)
    img = np.empty((h, w, 3))
    for i in range(3):
        img[..., i] = base[i] * f
    return img


def paint_texture(ctx, tex):
    """Fills the current path (kept) with a texture laid over the canvas at art resolution."""
    pat = cairo.SurfacePattern(tex)
    pat.set_matrix(cairo.Matrix(S, 0, 0, S, 0, 0))
    ctx.set_source(pat)
    ctx.fill_preserve()


# ---- shapes ----

def rounded_rect(ctx, x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def bevel_stroke(ctx, path_fn, width, light=(1, 0.85, 0.6, 0.35), dark=(0, 0, 0, 0.55)):
    """A raised edge: light on the upper left, dark on the lower right."""
    ctx.save()
    path_fn()
    ctx.set_line_width(width)
    ctx.set_source_rgba(*dark)
    ctx.translate(0.6, 0.9)
    ctx.stroke()
    ctx.restore()
    ctx.save()
    ctx.translate(-0.5, -0.7)
    path_fn()
    ctx.set_line_width(width * 0.6)
    ctx.set_source_rgba(*light)
    ctx.stroke()
    ctx.restore()


def rivet(ctx, x, y, r=3.2):
    g = cairo.RadialGradient(x - r * 0.35, y - r * 0.4, r * 0.1, x, y, r)
    g.add_color_stop_rgb(0, 1.0, 0.9, 0.65)
    g.add_color_stop_rgb(0.55, 0.62, 0.45, 0.24)
    g.add_color_stop_rgb(1, 0.25, 0.16, 0.08)
    ctx.arc(x + 0.6, y + 0.8, r, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.fill()
    ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()


def screw(ctx, x, y, r, angle):
    rivet(ctx, x, y, r)
    ctx.save()
    ctx.translate(x, y)
    ctx.rotate(angle)
    ctx.move_to(-r * 0.7, 0)
    ctx.line_to(r * 0.7, 0)
    ctx.set_line_width(r * 0.28)
    ctx.set_source_rgba(0.12, 0.07, 0.03, 0.85)
    ctx.stroke()
    ctx.restore()


def text(ctx, s, x, y, size, colour, face="DejaVu Serif", bold=True, align="centre"):
    ctx.select_font_face(face, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    ext = ctx.text_extents(s)
    if align == "centre":
        tx = x - ext.width / 2 - ext.x_bearing
    elif align == "right":
        tx = x - ext.width - ext.x_bearing
    else:
        tx = x - ext.x_bearing
    ty = y - ext.height / 2 - ext.y_bearing
    ctx.move_to(tx, ty)
    ctx.set_source_rgba(*colour)
    ctx.show_text(s)


def engraved(ctx, s, x, y, size, face="DejaVu Serif"):
    text(ctx, s, x, y + 0.8, size, (1.0, 0.86, 0.62, 0.55), face)
    text(ctx, s, x, y, size, (0.09, 0.05, 0.02, 0.88), face)


def stamped(ctx, s, x, y, size, face="DejaVu Sans"):
    """Cream letters stamped into dark leather."""
    text(ctx, s, x, y + 0.8, size, (0, 0, 0, 0.7), face)
    text(ctx, s, x, y, size, (0.94, 0.86, 0.68, 0.85), face)


def clock_point(cx, cy, r, deg):
    """A point at a clockwise angle from 12 o'clock (the way the needles turn)."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def ticks(ctx, cx, cy, r0, r1, degs, width, colour):
    ctx.set_source_rgba(*colour)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    for d in degs:
        x0, y0 = clock_point(cx, cy, r0, d)
        x1, y1 = clock_point(cx, cy, r1, d)
        ctx.move_to(x0, y0)
        ctx.line_to(x1, y1)
    ctx.stroke()


def bezel(ctx, cx, cy, r_in, r_out):
    g = cairo.LinearGradient(cx - r_out, cy - r_out, cx + r_out, cy + r_out)
    g.add_color_stop_rgb(0, 1.0, 0.86, 0.58)
    g.add_color_stop_rgb(0.45, 0.66, 0.47, 0.24)
    g.add_color_stop_rgb(1, 0.28, 0.17, 0.08)
    ctx.arc(cx + 1, cy + 1.5, r_out + 1, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.5)
    ctx.fill()
    ctx.arc(cx, cy, r_out, 0, 2 * math.pi)
    ctx.arc_negative(cx, cy, r_in, 2 * math.pi, 0)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(cx, cy, r_in + 0.5, 0, 2 * math.pi)
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(0.15, 0.08, 0.03, 0.9)
    ctx.stroke()


def dial_face(ctx, cx, cy, r, dark=True):
    g = cairo.RadialGradient(cx - r * 0.3, cy - r * 0.35, r * 0.1, cx, cy, r)
    if dark:
        g.add_color_stop_rgb(0, 0.17, 0.13, 0.10)
        g.add_color_stop_rgb(1, 0.05, 0.035, 0.025)
    else:
        g.add_color_stop_rgb(0, 0.98, 0.95, 0.86)
        g.add_color_stop_rgb(1, 0.80, 0.73, 0.58)
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()


DIAL_INK = (0.95, 0.90, 0.78, 0.95)
DIAL_RED = (0.86, 0.22, 0.10, 0.95)
