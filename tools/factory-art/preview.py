#!/usr/bin/python3
"""Lays the drawn PNG previews over a plain sky the way the cabin stacks them, for a look.

    /usr/bin/python3 tools/factory-art/preview.py PNG_FOLDER OUT.png [scale]
"""
import math
import os
import sys

import cairo

GAUGES = {"compass": (836, 699, 42), "incline": (978, 609, 108), "vario": (692, 707, 31),
          "alt_short": (592, 707, 31), "alt_long": (592, 707, 31), "gas_main": (1088, 707, 31),
          "tuner": (267, 770, 145)}
ANGLES = {"compass": -30, "incline": 8, "vario": 40, "alt_short": 110, "alt_long": 250, "gas_main": 10, "tuner": -12}


def main(folder, out, scale=0.5):
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, int(1672 * scale), int(941 * scale))
    ctx = cairo.Context(surf)
    ctx.scale(scale, scale)
    g = cairo.LinearGradient(0, 0, 0, 583)
    g.add_color_stop_rgb(0, 0x3a / 255, 0x1d / 255, 0x10 / 255)
    g.add_color_stop_rgb(0.55, 0x6b / 255, 0x35 / 255, 0x19 / 255)
    g.add_color_stop_rgb(1, 0x8a / 255, 0x4a / 255, 0x22 / 255)
    ctx.rectangle(0, 0, 1672, 941)
    ctx.set_source(g)
    ctx.fill()

    def img(name):
        return cairo.ImageSurface.create_from_png(os.path.join(folder, name + ".webp.png"))

    def draw(name, x, y, rot=0.0, pivot=None, srcrect=None):
        s = img(name)
        ctx.save()
        if pivot:
            ctx.translate(*pivot)
            ctx.rotate(math.radians(rot))
            ctx.translate(-pivot[0], -pivot[1])
        ctx.translate(x, y)
        ctx.scale(0.5, 0.5)
        ctx.set_source_surface(s, 0, 0)
        ctx.paint()
        ctx.restore()

    # drums: cell 3 (E) and cell 0 of the sharp
    for name, cx, w, cell in (("drum_note_clean", 253, 32, 3), ("drum_sharp_clean", 286, 22, 1)):
        ctx.save()
        ctx.rectangle(cx - w / 2, 692, w, 34)
        ctx.clip()
        draw(name, cx - w / 2, 709 - 16 - 32 * cell)
        ctx.restore()
    draw("dashboard", 0, 0)
    draw("wheel_clean", 536, 277, 20, (836, 577))
    draw("front_clean", 0, 0)
    for n, (x, y, r) in GAUGES.items():
        draw("needle_" + n + "_clean", x - r, y - r, ANGLES[n], (x, y))
    draw("glass_clean", 0, 0)
    surf.write_to_png(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 0.5)
