"""The thirteen cabin layers, the wheel lamp and the control caps."""

import math

import cairo
import numpy as np

from cockpit import (ACCENT, CREAM, DIAL_INK, DIAL_RED, DRUM_NOTE, DRUM_SHARP, GAUGES, H, HUB, S,
                     W, WINDOW_BOTTOM, WINDOW_TOP, bevel_stroke, bezel, brushed, clock_point,
                     dial_face, engraved, stamped, leather, paint_texture, rivet, rounded_rect, screw,
                     surface, text, texture_surface, ticks, wood)


def window_path(ctx):
    x0, x1, y0, y1 = 40, W - 40, WINDOW_TOP, WINDOW_BOTTOM
    ctx.new_path()
    ctx.move_to(x0 + 44, y0)
    ctx.curve_to(600, y0 - 14, W - 600, y0 - 14, x1 - 44, y0)
    ctx.curve_to(x1 - 10, y0 + 4, x1, y0 + 20, x1, y0 + 48)
    ctx.line_to(x1, y1 - 18)
    ctx.curve_to(x1, y1 - 6, x1 - 6, y1, x1 - 18, y1)
    ctx.line_to(x0 + 18, y1)
    ctx.curve_to(x0 + 6, y1, x0, y1 - 6, x0, y1 - 18)
    ctx.line_to(x0, y0 + 48)
    ctx.curve_to(x0, y0 + 20, x0 + 10, y0 + 4, x0 + 44, y0)
    ctx.close_path()


def drum_bay(ctx):
    """The brass frame round the two drum windows, and the windows cut through it."""
    rounded_rect(ctx, 228, 685, 78, 48, 6)
    g = cairo.LinearGradient(0, 685, 0, 733)
    g.add_color_stop_rgb(0, 0.93, 0.76, 0.46)
    g.add_color_stop_rgb(1, 0.38, 0.25, 0.11)
    ctx.set_source(g)
    ctx.fill()
    rounded_rect(ctx, 232, 689, 70, 40, 4)
    ctx.set_source_rgb(0.06, 0.04, 0.03)
    ctx.fill()
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    for cx, cy, w, h in (DRUM_NOTE, DRUM_SHARP):
        ctx.rectangle(cx - w / 2, cy - h / 2, w, h)
        ctx.fill()
    ctx.set_operator(cairo.OPERATOR_OVER)


def tuner_dial(ctx):
    (cx, cy), _ = GAUGES["tuner"]
    r0, r1, span = 88, 152, 44

    def sector(a, b, ra, rb):
        ctx.new_path()
        ctx.arc(cx, cy, rb, math.radians(a - 90), math.radians(b - 90))
        ctx.arc_negative(cx, cy, ra, math.radians(b - 90), math.radians(a - 90))
        ctx.close_path()

    sector(-span - 2.5, span + 2.5, r0 - 5, r1 + 6)
    g = cairo.LinearGradient(cx - 150, 610, cx + 150, 700)
    g.add_color_stop_rgb(0, 0.95, 0.80, 0.50)
    g.add_color_stop_rgb(0.5, 0.62, 0.44, 0.20)
    g.add_color_stop_rgb(1, 0.30, 0.19, 0.08)
    ctx.set_source(g)
    ctx.fill()
    sector(-span, span, r0, r1)
    g = cairo.RadialGradient(cx, cy - 150, 10, cx, cy - 60, 160)
    g.add_color_stop_rgb(0, 0.99, 0.96, 0.87)
    g.add_color_stop_rgb(1, 0.84, 0.76, 0.60)
    ctx.set_source(g)
    ctx.fill()
    # green band round the centre: in tune
    sector(-4, 4, r1 - 12, r1 - 3)
    ctx.set_source_rgba(0.20, 0.55, 0.25, 0.9)
    ctx.fill()
    sector(-span, -32, r1 - 12, r1 - 3)
    ctx.set_source_rgba(*DIAL_RED)
    ctx.fill()
    sector(32, span, r1 - 12, r1 - 3)
    ctx.fill()
    ink = (0.12, 0.07, 0.03, 0.95)
    ticks(ctx, cx, cy, r1 - 14, r1 - 2, [c * 0.8 for c in range(-50, 51, 10)], 1.6, ink)
    ticks(ctx, cx, cy, r1 - 9, r1 - 2, [c * 0.8 for c in range(-45, 46, 10)], 1.0, ink)
    for cents, label in ((-50, "-50"), (-25, "-25"), (0, "0"), (25, "+25"), (50, "+50")):
        x, y = clock_point(cx, cy, r1 - 26, cents * 0.8)
        text(ctx, label, x, y, 10, ink, "DejaVu Sans")
    text(ctx, "\u266d", *clock_point(cx, cy, r0 + 16, -36), 15, ink, "DejaVu Sans", False)
    text(ctx, "\u266f", *clock_point(cx, cy, r0 + 16, 36), 15, ink, "DejaVu Sans", False)
    text(ctx, "CENTS", cx, cy - r0 - 12, 7.5, (0.12, 0.07, 0.03, 0.7), "DejaVu Sans")


def nameplate(ctx, cx, cy, w):
    rounded_rect(ctx, cx - w / 2 + 0.8, cy - 14 + 1.2, w, 28, 5)
    ctx.set_source_rgba(0, 0, 0, 0.5)
    ctx.fill()
    rounded_rect(ctx, cx - w / 2, cy - 14, w, 28, 5)
    g = cairo.LinearGradient(0, cy - 14, 0, cy + 14)
    g.add_color_stop_rgb(0, 0.96, 0.88, 0.68)
    g.add_color_stop_rgb(0.5, 0.86, 0.74, 0.50)
    g.add_color_stop_rgb(1, 0.70, 0.56, 0.33)
    ctx.set_source(g)
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(0.30, 0.18, 0.07, 0.9)
    ctx.stroke()


def dark_bay(ctx, x, y, w, h, r=8):
    rounded_rect(ctx, x - 2, y - 2, w + 4, h + 4, r + 2)
    g = cairo.LinearGradient(0, y - 2, 0, y + h + 2)
    g.add_color_stop_rgb(0, 0.20, 0.12, 0.05)
    g.add_color_stop_rgb(1, 0.90, 0.72, 0.44)
    ctx.set_source(g)
    ctx.fill()
    rounded_rect(ctx, x, y, w, h, r)
    g = cairo.LinearGradient(0, y, 0, y + h)
    g.add_color_stop_rgb(0, 0.055, 0.035, 0.025)
    g.add_color_stop_rgb(1, 0.14, 0.09, 0.06)
    ctx.set_source(g)
    ctx.fill()


def louvres(ctx, x, y, w, n):
    for i in range(n):
        yy = y + i * 9
        rounded_rect(ctx, x, yy, w, 5, 2.5)
        ctx.set_source_rgb(0.08, 0.05, 0.03)
        ctx.fill()
        ctx.move_to(x + 3, yy + 5.6)
        ctx.line_to(x + w - 3, yy + 5.6)
        ctx.set_line_width(0.8)
        ctx.set_source_rgba(1, 0.88, 0.6, 0.45)
        ctx.stroke()


def dashboard(rng):
    surf, ctx = surface(W, H)
    pw, ph = W * S, H * S
    frame = texture_surface(wood(rng, pw, ph, (0.33, 0.19, 0.10)))
    plate = texture_surface(brushed(rng, pw, ph, (0.74, 0.57, 0.34)))
    hide = texture_surface(leather(rng, pw, ph, (0.27, 0.15, 0.08)))

    ctx.rectangle(0, 0, W, H)
    paint_texture(ctx, frame)
    ctx.new_path()

    # the console: brass from the window sill down
    def console():
        ctx.new_path()
        rounded_rect(ctx, 12, 606, W - 24, H - 616, 16)

    console()
    paint_texture(ctx, plate)
    ctx.new_path()
    bevel_stroke(ctx, console, 3.0)

    # left board: the tuner, the drums and the two nameplates
    def left_board():
        ctx.new_path()
        rounded_rect(ctx, 22, 612, 500, 140, 12)

    left_board()
    paint_texture(ctx, hide)
    ctx.new_path()
    bevel_stroke(ctx, left_board, 2.4)
    tuner_dial(ctx)
    nameplate(ctx, 130.5, 719, 197)
    nameplate(ctx, 405.5, 719, 205)
    drum_bay(ctx)
    for x, y in ((32, 622), (512, 622), (32, 742), (512, 742)):
        screw(ctx, x, y, 3.4, 0.4 + x * 0.01)

    # right board: the history and register keys
    def right_board():
        ctx.new_path()
        rounded_rect(ctx, 1160, 612, 490, 140, 12)

    right_board()
    paint_texture(ctx, hide)
    ctx.new_path()
    bevel_stroke(ctx, right_board, 2.4)
    dark_bay(ctx, 1188, 686, 434, 42, 10)
    louvres(ctx, 1200, 628, 170, 5)
    louvres(ctx, 1440, 628, 170, 5)
    stamped(ctx, "HISTORY", 1277, 675, 9)
    stamped(ctx, "REGISTERS", 1495, 675, 9)
    for x, y in ((1170, 622), (1640, 622), (1170, 742), (1640, 742)):
        screw(ctx, x, y, 3.4, 1.1 + x * 0.01)

    # meter bays in the two lower corners, the lever plate, the cabinet bay
    dark_bay(ctx, 34, 786, 104, 144, 10)
    dark_bay(ctx, 1534, 786, 104, 144, 10)
    dark_bay(ctx, 178, 786, 174, 128, 12)
    dark_bay(ctx, 1224, 792, 260, 132, 10)
    rounded_rect(ctx, 1226, 763, 256, 26, 5)
    g = cairo.LinearGradient(0, 763, 0, 789)
    g.add_color_stop_rgb(0, 0.96, 0.90, 0.74)
    g.add_color_stop_rgb(1, 0.82, 0.72, 0.52)
    ctx.set_source(g)
    ctx.fill()
    for x in (150, 370, 560, 1040, 1206, 1520):
        rivet(ctx, x, 930, 3.0)
        rivet(ctx, x, 800, 3.0)

    # top rail under the legends
    ctx.rectangle(0, 0, W, 54)
    paint_texture(ctx, hide)
    ctx.new_path()
    ctx.move_to(0, 54.5)
    ctx.line_to(W, 54.5)
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(0.95, 0.78, 0.48, 0.7)
    ctx.stroke()
    for x in range(60, W, 160):
        rivet(ctx, x, 10, 2.6)

    # the windscreen opening, its frame and the two posts
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    window_path(ctx)
    ctx.fill()
    ctx.set_operator(cairo.OPERATOR_OVER)
    for x_top, x_bottom in ((388, 372), (W - 388, W - 372)):
        ctx.new_path()
        ctx.move_to(x_top - 9, WINDOW_TOP - 8)
        ctx.line_to(x_top + 9, WINDOW_TOP - 8)
        ctx.line_to(x_bottom + 9, WINDOW_BOTTOM + 4)
        ctx.line_to(x_bottom - 9, WINDOW_BOTTOM + 4)
        ctx.close_path()
        paint_texture(ctx, frame)
        ctx.set_line_width(1.6)
        ctx.set_source_rgba(0.95, 0.76, 0.45, 0.8)
        ctx.stroke()
        for t in (0.12, 0.5, 0.88):
            rivet(ctx, x_top + (x_bottom - x_top) * t, WINDOW_TOP + (WINDOW_BOTTOM - WINDOW_TOP) * t, 2.6)
    window_path(ctx)
    ctx.set_line_width(6)
    ctx.set_source_rgba(0.86, 0.66, 0.36, 1)
    ctx.stroke()
    window_path(ctx)
    ctx.set_line_width(2)
    ctx.set_source_rgba(0.25, 0.14, 0.05, 1)
    ctx.stroke()
    surf.flush()
    return surf


def front(rng):
    """The binnacle in front of the wheel: the five small instruments and the wheel's pedestal."""
    surf, ctx = surface(W, H)
    pw, ph = W * S, H * S
    hide = texture_surface(leather(rng, pw, ph, (0.22, 0.12, 0.065)))
    pedestal = texture_surface(wood(rng, pw, ph, (0.30, 0.17, 0.09), vertical=True))

    def pedestal_path():
        ctx.new_path()
        ctx.move_to(640, 740)
        ctx.line_to(1032, 740)
        ctx.line_to(1050, 941)
        ctx.line_to(622, 941)
        ctx.close_path()

    def hood():
        ctx.new_path()
        ctx.move_to(530, 612)
        ctx.curve_to(530, 600, 536, 594, 548, 594)
        ctx.line_to(1124, 594)
        ctx.curve_to(1136, 594, 1142, 600, 1142, 612)
        ctx.line_to(1142, 748)
        ctx.curve_to(1142, 758, 1134, 764, 1124, 766)
        ctx.line_to(1056, 788)
        ctx.line_to(616, 788)
        ctx.line_to(548, 766)
        ctx.curve_to(538, 764, 530, 758, 530, 748)
        ctx.close_path()

    pedestal_path()
    paint_texture(ctx, pedestal)
    ctx.new_path()
    bevel_stroke(ctx, pedestal_path, 2.0)
    hood()
    paint_texture(ctx, hide)
    ctx.new_path()
    bevel_stroke(ctx, hood, 3.0)
    # room for the wheel's hub
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    ctx.arc(HUB[0], HUB[1], 70, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_operator(cairo.OPERATOR_OVER)
    ctx.new_path()
    ctx.arc(HUB[0], HUB[1], 72, math.radians(20), math.radians(160))
    ctx.set_line_width(4)
    ctx.set_source_rgba(0.86, 0.66, 0.36, 1)
    ctx.stroke()

    # altimeter
    (ax, ay), _ = GAUGES["alt_long"]
    bezel(ctx, ax, ay, 33, 40)
    dial_face(ctx, ax, ay, 33)
    ticks(ctx, ax, ay, 30, 33, [i * 7.2 for i in range(50)], 0.6, DIAL_INK)
    ticks(ctx, ax, ay, 28, 33, [i * 36 for i in range(10)], 1.3, DIAL_INK)
    for i in range(10):
        text(ctx, str(i), *clock_point(ax, ay, 22, i * 36), 7.5, DIAL_INK, "DejaVu Sans")
    text(ctx, "ALT", ax, ay + 11, 4.6, (0.95, 0.9, 0.78, 0.7), "DejaVu Sans")

    # vario: level at nine o'clock, climb clockwise
    (vx, vy), _ = GAUGES["vario"]
    bezel(ctx, vx, vy, 33, 40)
    dial_face(ctx, vx, vy, 33)
    angle = lambda v: 110 + 160 * (v + 1)
    ticks(ctx, vx, vy, 27, 33, [angle(v / 5) for v in range(-5, 6)], 1.2, DIAL_INK)
    ticks(ctx, vx, vy, 30, 33, [angle(v / 10) for v in range(-10, 11)], 0.6, DIAL_INK)
    text(ctx, "0", *clock_point(vx, vy, 20, 270), 8, DIAL_INK, "DejaVu Sans")
    text(ctx, "UP", *clock_point(vx, vy, 18, 10), 5.5, DIAL_INK, "DejaVu Sans")
    text(ctx, "DN", *clock_point(vx, vy, 18, 170), 5.5, DIAL_INK, "DejaVu Sans")
    text(ctx, "CLIMB", vx + 6, vy + 2, 4.6, (0.95, 0.9, 0.78, 0.7), "DejaVu Sans")

    # compass bowl: the card itself turns
    (cx, cy), _ = GAUGES["compass"]
    bezel(ctx, cx, cy, 42, 51)
    dial_face(ctx, cx, cy, 42)

    # inclinometer arc below its pivot
    (ix, iy), _ = GAUGES["incline"]

    def arc_sector(a, b, ra, rb):
        ctx.new_path()
        ctx.arc(ix, iy, rb, math.radians(a - 90), math.radians(b - 90))
        ctx.arc_negative(ix, iy, ra, math.radians(b - 90), math.radians(a - 90))
        ctx.close_path()

    arc_sector(180 - 34, 180 + 34, 84, 114)
    g = cairo.LinearGradient(ix - 60, iy + 80, ix + 60, iy + 115)
    g.add_color_stop_rgb(0, 0.95, 0.80, 0.50)
    g.add_color_stop_rgb(1, 0.32, 0.20, 0.08)
    ctx.set_source(g)
    ctx.fill()
    arc_sector(180 - 31, 180 + 31, 88, 110)
    ctx.set_source_rgb(0.07, 0.05, 0.035)
    ctx.fill()
    ticks(ctx, ix, iy, 100, 110, [180 - 1.5 * v for v in range(-18, 19, 9)], 1.4, DIAL_INK)
    ticks(ctx, ix, iy, 104, 110, [180 - 1.5 * v for v in range(-18, 19, 3)], 0.7, DIAL_INK)
    for v in (-18, 0, 18):
        text(ctx, str(abs(v)), *clock_point(ix, iy, 93, 180 - 1.5 * v), 5.5, DIAL_INK, "DejaVu Sans")
    stamped(ctx, "PITCH", ix, iy + 76, 7)
    rivet(ctx, ix, iy, 6.5)

    # gas
    (gx, gy), _ = GAUGES["gas_main"]
    bezel(ctx, gx, gy, 33, 40)
    dial_face(ctx, gx, gy, 33)
    ctx.new_path()
    ctx.arc(gx, gy, 31, math.radians(-120 - 90), math.radians(-96 - 90))
    ctx.set_line_width(4)
    ctx.set_source_rgba(*DIAL_RED)
    ctx.stroke()
    ticks(ctx, gx, gy, 27, 33, [-120 + 60 * i for i in range(5)], 1.3, DIAL_INK)
    ticks(ctx, gx, gy, 30, 33, [-120 + 15 * i for i in range(17)], 0.6, DIAL_INK)
    text(ctx, "E", *clock_point(gx, gy, 20, -120), 7.5, DIAL_INK, "DejaVu Sans")
    text(ctx, "F", *clock_point(gx, gy, 20, 120), 7.5, DIAL_INK, "DejaVu Sans")
    text(ctx, "\u00bd", *clock_point(gx, gy, 21, 0), 7, DIAL_INK, "DejaVu Sans")
    text(ctx, "GAS", gx, gy + 14, 4.6, (0.95, 0.9, 0.78, 0.7), "DejaVu Sans")

    for x, y in ((542, 606), (1130, 606), (542, 754), (1130, 754)):
        screw(ctx, x, y, 3.2, x * 0.02)
    surf.flush()
    return surf


def wheel():
    side = 600
    surf, ctx = surface(side, side)
    c = side / 2
    # spokes with turned grips beyond the rim's inner edge
    for k in range(6):
        ctx.save()
        ctx.translate(c, c)
        ctx.rotate(math.radians(k * 60 + 30))
        ctx.new_path()
        ctx.move_to(-9, -64)
        ctx.line_to(9, -64)
        ctx.line_to(5.5, -282)
        ctx.line_to(-5.5, -282)
        ctx.close_path()
        g = cairo.LinearGradient(-9, 0, 9, 0)
        g.add_color_stop_rgb(0, 0.20, 0.10, 0.04)
        g.add_color_stop_rgb(0.4, 0.52, 0.30, 0.14)
        g.add_color_stop_rgb(1, 0.16, 0.08, 0.03)
        ctx.set_source(g)
        ctx.fill()
        for y in (-120, -226):
            rounded_rect(ctx, -9, y - 5, 18, 10, 3)
            g = cairo.LinearGradient(-9, 0, 9, 0)
            g.add_color_stop_rgb(0, 0.40, 0.26, 0.10)
            g.add_color_stop_rgb(0.4, 0.98, 0.84, 0.55)
            g.add_color_stop_rgb(1, 0.34, 0.21, 0.08)
            ctx.set_source(g)
            ctx.fill()
        ctx.restore()
    # rim: wood with a brass inlay
    ctx.new_path()
    ctx.arc(c, c, 298, 0, 2 * math.pi)
    ctx.arc_negative(c, c, 272, 2 * math.pi, 0)
    g = cairo.RadialGradient(c - 80, c - 120, 40, c, c, 300)
    g.add_color_stop_rgb(0, 0.58, 0.34, 0.16)
    g.add_color_stop_rgb(0.9, 0.36, 0.19, 0.08)
    g.add_color_stop_rgb(1, 0.14, 0.07, 0.03)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(c, c, 285, 0, 2 * math.pi)
    ctx.set_line_width(3.5)
    ctx.set_source_rgb(0.86, 0.66, 0.36)
    ctx.stroke()
    ctx.arc(c, c, 297, math.radians(200), math.radians(330))
    ctx.set_line_width(1.4)
    ctx.set_source_rgba(1, 0.85, 0.6, 0.45)
    ctx.stroke()
    # hub
    bezel(ctx, c, c, 46, 70)
    for k in range(6):
        x, y = clock_point(c, c, 58, k * 60)
        rivet(ctx, x, y, 3.4)
    ctx.arc(c, c, 46, 0, 2 * math.pi)
    g = cairo.RadialGradient(c - 12, c - 14, 4, c, c, 46)
    g.add_color_stop_rgb(0, 0.55, 0.30, 0.12)
    g.add_color_stop_rgb(1, 0.14, 0.06, 0.02)
    ctx.set_source(g)
    ctx.fill()
    surf.flush()
    return surf


def needle_surface(name):
    (_, _), r = GAUGES[name]
    surf, ctx = surface(2 * r, 2 * r)
    return surf, ctx, r


def pointer(ctx, c, length, root_w, tip_w, tail, colour, edge=(0.02, 0.01, 0.0, 0.9)):
    """A tapered hand pointing up from (c, c)."""
    ctx.new_path()
    ctx.move_to(c - root_w / 2, c + tail)
    ctx.line_to(c - tip_w / 2, c - length + tip_w)
    ctx.line_to(c, c - length)
    ctx.line_to(c + tip_w / 2, c - length + tip_w)
    ctx.line_to(c + root_w / 2, c + tail)
    ctx.close_path()
    ctx.set_source_rgba(*edge)
    ctx.set_line_width(0.8)
    ctx.stroke_preserve()
    ctx.set_source_rgba(*colour)
    ctx.fill()


def hub_cap(ctx, c, r):
    g = cairo.RadialGradient(c - r * 0.3, c - r * 0.3, r * 0.1, c, c, r)
    g.add_color_stop_rgb(0, 1.0, 0.9, 0.65)
    g.add_color_stop_rgb(1, 0.35, 0.22, 0.09)
    ctx.arc(c, c, r, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()


def needles():
    out = {}
    # compass card: north up at heading 0
    surf, ctx, r = needle_surface("compass")
    c = r
    g = cairo.RadialGradient(c, c - 10, 4, c, c, 40)
    g.add_color_stop_rgb(0, 0.20, 0.16, 0.12)
    g.add_color_stop_rgb(1, 0.07, 0.05, 0.04)
    ctx.arc(c, c, 40, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ticks(ctx, c, c, 35, 40, [i * 10 for i in range(36)], 0.7, DIAL_INK)
    ticks(ctx, c, c, 32, 40, [i * 30 for i in range(12)], 1.3, DIAL_INK)
    for deg, label in ((0, "N"), (90, "E"), (180, "S"), (270, "W")):
        ctx.save()
        ctx.translate(c, c)
        ctx.rotate(math.radians(deg))
        colour = (ACCENT[0], ACCENT[1], ACCENT[2], 1) if label == "N" else DIAL_INK
        text(ctx, label, 0, -24, 10, colour, "DejaVu Serif")
        ctx.restore()
    ctx.new_path()
    ctx.move_to(c, c - 14)
    ctx.line_to(c + 4, c)
    ctx.line_to(c, c + 14)
    ctx.line_to(c - 4, c)
    ctx.close_path()
    ctx.set_source_rgba(0.85, 0.80, 0.70, 0.9)
    ctx.fill()
    hub_cap(ctx, c, 3)
    out["compass"] = surf

    # inclinometer: a pendulum hanging from its pivot
    surf, ctx, r = needle_surface("incline")
    c = r
    ctx.new_path()
    ctx.move_to(c - 1.6, c)
    ctx.line_to(c - 0.9, c + 96)
    ctx.line_to(c + 0.9, c + 96)
    ctx.line_to(c + 1.6, c)
    ctx.close_path()
    ctx.set_source_rgba(0.92, 0.88, 0.78, 1)
    ctx.fill()
    ctx.new_path()
    ctx.move_to(c, c + 108)
    ctx.line_to(c - 4.5, c + 95)
    ctx.line_to(c + 4.5, c + 95)
    ctx.close_path()
    ctx.set_source_rgba(ACCENT[0], ACCENT[1], ACCENT[2], 1)
    ctx.fill()
    hub_cap(ctx, c, 5)
    out["incline"] = surf

    # vario: drawn at level, pointing to nine o'clock
    surf, ctx, r = needle_surface("vario")
    c = r
    ctx.save()
    ctx.translate(c, c)
    ctx.rotate(math.radians(270))
    ctx.translate(-c, -c)
    pointer(ctx, c, 28, 3.0, 1.2, 7, (0.96, 0.92, 0.82, 1))
    ctx.restore()
    hub_cap(ctx, c, 3.2)
    out["vario"] = surf

    surf, ctx, r = needle_surface("alt_short")
    c = r
    pointer(ctx, c, 17, 5.0, 3.2, 4, (0.96, 0.92, 0.82, 1))
    out["alt_short"] = surf

    surf, ctx, r = needle_surface("alt_long")
    c = r
    pointer(ctx, c, 29, 2.6, 1.0, 6, (ACCENT[0], ACCENT[1], ACCENT[2], 1))
    hub_cap(ctx, c, 3.2)
    out["alt_long"] = surf

    # gas: drawn where it stands at its usual reading
    surf, ctx, r = needle_surface("gas_main")
    c = r
    ctx.save()
    ctx.translate(c, c)
    ctx.rotate(math.radians(-24))
    ctx.translate(-c, -c)
    pointer(ctx, c, 27, 3.0, 1.2, 6, (0.96, 0.92, 0.82, 1))
    ctx.restore()
    hub_cap(ctx, c, 3.2)
    out["gas_main"] = surf

    # tuner: a pointer over the cents arc; its pivot lies below the board's edge
    surf, ctx, r = needle_surface("tuner")
    c = r
    ctx.new_path()
    ctx.move_to(c - 1.8, c - 86)
    ctx.line_to(c - 0.7, c - 143)
    ctx.line_to(c + 0.7, c - 143)
    ctx.line_to(c + 1.8, c - 86)
    ctx.close_path()
    ctx.set_source_rgba(0.58, 0.07, 0.03, 1)
    ctx.fill_preserve()
    ctx.set_line_width(0.5)
    ctx.set_source_rgba(0.1, 0.02, 0.0, 0.9)
    ctx.stroke()
    out["tuner"] = surf
    for s in out.values():
        s.flush()
    return out


def glass():
    surf, ctx = surface(W, H)

    def glint(cx, cy, r, alpha):
        ctx.save()
        ctx.arc(cx, cy, r, 0, 2 * math.pi)
        ctx.clip()
        g = cairo.LinearGradient(cx - r, cy - r, cx + r * 0.3, cy + r * 0.3)
        g.add_color_stop_rgba(0, 1, 0.96, 0.88, alpha)
        g.add_color_stop_rgba(0.45, 1, 0.96, 0.88, alpha * 0.25)
        g.add_color_stop_rgba(0.46, 1, 0.96, 0.88, 0.0)
        g.add_color_stop_rgba(1, 1, 0.96, 0.88, 0.0)
        ctx.set_source(g)
        ctx.paint()
        ctx.restore()
        ctx.arc(cx, cy, r - 0.6, math.radians(190), math.radians(260))
        ctx.set_line_width(1.2)
        ctx.set_source_rgba(1, 0.97, 0.9, alpha * 1.6)
        ctx.stroke()

    for name in ("alt_long", "vario", "gas_main"):
        (x, y), _ = GAUGES[name]
        glint(x, y, 33, 0.16)
    (x, y), _ = GAUGES["compass"]
    glint(x, y, 42, 0.14)
    # lubber mark over the compass card
    ctx.new_path()
    ctx.move_to(x, y - 36)
    ctx.line_to(x - 3.5, y - 44)
    ctx.line_to(x + 3.5, y - 44)
    ctx.close_path()
    ctx.set_source_rgba(ACCENT[0], ACCENT[1], ACCENT[2], 1)
    ctx.fill()
    # tuner and drum glass: a soft band across the top
    (tx, ty), _ = GAUGES["tuner"]
    ctx.save()
    ctx.new_path()
    ctx.arc(tx, ty, 152, math.radians(-44 - 90), math.radians(44 - 90))
    ctx.arc_negative(tx, ty, 88, math.radians(44 - 90), math.radians(-44 - 90))
    ctx.close_path()
    ctx.clip()
    g = cairo.LinearGradient(0, 618, 0, 690)
    g.add_color_stop_rgba(0, 1, 0.97, 0.9, 0.20)
    g.add_color_stop_rgba(0.5, 1, 0.97, 0.9, 0.04)
    g.add_color_stop_rgba(1, 1, 0.97, 0.9, 0.0)
    ctx.set_source(g)
    ctx.paint()
    ctx.restore()
    for cx, cy, w, h in (DRUM_NOTE, DRUM_SHARP):
        g = cairo.LinearGradient(0, cy - h / 2, 0, cy + h / 2)
        g.add_color_stop_rgba(0, 1, 0.97, 0.9, 0.22)
        g.add_color_stop_rgba(0.4, 1, 0.97, 0.9, 0.0)
        ctx.rectangle(cx - w / 2, cy - h / 2, w, h)
        ctx.set_source(g)
        ctx.fill()
    surf.flush()
    return surf


def drum(width, faces):
    """A vertical strip of eight cells of 32 units, opaque, the face of cell k at rows 32k..32k+32."""
    surf, ctx = surface(width, 256)
    g = cairo.LinearGradient(0, 0, width, 0)
    g.add_color_stop_rgb(0, 0.80, 0.73, 0.58)
    g.add_color_stop_rgb(0.45, 0.98, 0.95, 0.86)
    g.add_color_stop_rgb(1, 0.78, 0.70, 0.55)
    ctx.rectangle(0, 0, width, 256)
    ctx.set_source(g)
    ctx.fill()
    for k, face in enumerate(faces):
        y = 32 * k
        ctx.rectangle(0, y, width, 0.8)
        ctx.set_source_rgba(0.35, 0.25, 0.14, 0.8)
        ctx.fill()
        if face:
            sharp = face == "\u266f"
            text(ctx, face, width / 2, y + 16.5, 27 if sharp else 22, (0.08, 0.04, 0.02, 1),
                 "DejaVu Sans" if sharp else "DejaVu Serif", not sharp)
    surf.flush()
    return surf


def wheel_lamp():
    surf, ctx = surface(100, 100)
    c = 50
    g = cairo.RadialGradient(c - 10, c - 12, 2, c, c, 42)
    g.add_color_stop_rgb(0, 1.0, 0.95, 0.80)
    g.add_color_stop_rgb(0.6, 1.0, 0.70, 0.32)
    g.add_color_stop_rgb(1, 0.80, 0.38, 0.12)
    ctx.arc(c, c, 42, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    surf.flush()
    return surf


def knob(side_px, skirt, teeth):
    side = side_px / S
    surf, ctx = surface(side, side)
    c = side / 2
    r = side / 2 - 3
    ctx.arc(c + 1, c + 2, r, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.fill()
    # knurled skirt
    ctx.new_path()
    for i in range(teeth * 2):
        a = i * math.pi / teeth
        rr = r if i % 2 == 0 else r - 2.2
        ctx.line_to(c + rr * math.cos(a), c + rr * math.sin(a))
    ctx.close_path()
    g = cairo.LinearGradient(c - r, c - r, c + r, c + r)
    g.add_color_stop_rgb(0, *skirt[0])
    g.add_color_stop_rgb(1, *skirt[1])
    ctx.set_source(g)
    ctx.fill()
    # brass collar and bakelite cap
    ctx.arc(c, c, r * 0.80, 0, 2 * math.pi)
    g = cairo.LinearGradient(c - r, c - r, c + r, c + r)
    g.add_color_stop_rgb(0, 1.0, 0.86, 0.58)
    g.add_color_stop_rgb(1, 0.30, 0.18, 0.07)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(c, c, r * 0.72, 0, 2 * math.pi)
    g = cairo.RadialGradient(c - r * 0.25, c - r * 0.3, r * 0.05, c, c, r * 0.75)
    g.add_color_stop_rgb(0, 0.30, 0.22, 0.17)
    g.add_color_stop_rgb(1, 0.05, 0.03, 0.02)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(c, c, r * 0.62, math.radians(200), math.radians(290))
    ctx.set_line_width(r * 0.05)
    ctx.set_source_rgba(1, 0.9, 0.75, 0.22)
    ctx.stroke()
    surf.flush()
    return surf


def fader_cap():
    surf, ctx = surface(64, 36)
    rounded_rect(ctx, 2.5, 3.5, 60, 31, 5)
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.fill()
    rounded_rect(ctx, 2, 2, 60, 31, 5)
    g = cairo.LinearGradient(0, 2, 0, 33)
    g.add_color_stop_rgb(0, 0.32, 0.22, 0.15)
    g.add_color_stop_rgb(0.5, 0.10, 0.07, 0.05)
    g.add_color_stop_rgb(1, 0.22, 0.15, 0.10)
    ctx.set_source(g)
    ctx.fill()
    for y in (8, 12, 23, 27):
        ctx.rectangle(6, y, 52, 1.2)
        ctx.set_source_rgba(0, 0, 0, 0.6)
        ctx.fill()
        ctx.rectangle(6, y + 1.2, 52, 0.6)
        ctx.set_source_rgba(1, 0.88, 0.65, 0.3)
        ctx.fill()
    ctx.rectangle(4, 16.5, 56, 2)
    ctx.set_source_rgb(*CREAM)
    ctx.fill()
    surf.flush()
    return surf
