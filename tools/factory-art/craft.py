"""The five craft: small hull meshes ("CBMESH1", metres, z up, nose toward -y) and their rigs."""

import math
import os
import struct

MATTE, METAL, GLASS, LAMP = 0, 1, 2, 3


class Mesh:
    def __init__(self):
        self.verts = []  # (pos, nrm, u, v, rgb, kind)
        self.tris = []

    def vertex(self, p, n, rgb, kind, u=0.0, v=0.0):
        ln = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2) or 1.0
        self.verts.append(((p[0], p[1], p[2]), (n[0] / ln, n[1] / ln, n[2] / ln), u, v, rgb, kind))
        return len(self.verts) - 1

    def grid(self, rows, cols, at, rgb, kind, uv=lambda i, j: (0.0, 0.0), wrap=True):
        """A surface from a (i, j) -> (point, normal) function; j wraps round when `wrap`."""
        base = len(self.verts)
        for i in range(rows + 1):
            for j in range(cols + 1):
                p, n = at(i, j)
                u, v = uv(i, j)
                self.vertex(p, n, rgb, kind, u, v)
        for i in range(rows):
            for j in range(cols):
                a = base + i * (cols + 1) + j
                b = a + 1
                c = a + cols + 1
                d = c + 1
                self.tris += [(a, c, b), (b, c, d)]

    def ellipsoid(self, c, r, rgb, kind=MATTE, rows=12, cols=20, uv=lambda i, j: (0.0, 0.0), zmin=-1.0):
        def at(i, j):
            t = math.pi * (1 - i / rows) if zmin <= -1 else math.acos(max(-1, 1 - (1 - zmin) * i / rows))
            f = 2 * math.pi * j / cols
            x, y, z = math.sin(t) * math.cos(f), math.sin(t) * math.sin(f), math.cos(t)
            return ((c[0] + r[0] * x, c[1] + r[1] * y, c[2] + r[2] * z), (x / r[0], y / r[1], z / r[2]))

        self.grid(rows, cols, at, rgb, kind, uv)

    def along_y(self, c, r, rgb, kind=MATTE, rows=14, cols=18):
        """An ellipsoid of revolution about the y axis (a hull or envelope), nose at -y."""
        def at(i, j):
            t = math.pi * i / rows
            f = 2 * math.pi * j / cols
            y = -math.cos(t)
            s = math.sin(t)
            x, z = s * math.cos(f), s * math.sin(f)
            return ((c[0] + r[0] * x, c[1] + r[1] * y, c[2] + r[2] * z), (x / r[0], y / r[1], z / r[2]))

        self.grid(rows, cols, at, rgb, kind)

    def box(self, c, s, rgb, kind=MATTE):
        hx, hy, hz = s[0] / 2, s[1] / 2, s[2] / 2
        faces = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
                 ((0, 1, 0), (0, 0, 1), (1, 0, 0)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
                 ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (0, 1, 0), (1, 0, 0))]
        for n, a, b in faces:
            centre = (c[0] + n[0] * hx, c[1] + n[1] * hy, c[2] + n[2] * hz)
            ha = (a[0] * hx, a[1] * hy, a[2] * hz)
            hb = (b[0] * hx, b[1] * hy, b[2] * hz)
            idx = []
            for sa, sb in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = tuple(centre[k] + sa * ha[k] + sb * hb[k] for k in range(3))
                idx.append(self.vertex(p, n, rgb, kind))
            self.tris += [(idx[0], idx[1], idx[2]), (idx[0], idx[2], idx[3])]

    def tube(self, points, radius, rgb, kind=MATTE, channel=0, phase=0.0, sides=6):
        """A strand through the points; u runs from its root (0) to its tip (1)."""
        n = len(points) - 1

        def frame(i):
            a = points[max(i - 1, 0)]
            b = points[min(i + 1, n)]
            t = [b[k] - a[k] for k in range(3)]
            lt = math.sqrt(sum(x * x for x in t)) or 1.0
            t = [x / lt for x in t]
            ref = (0, 0, 1) if abs(t[2]) < 0.9 else (1, 0, 0)
            s1 = [t[1] * ref[2] - t[2] * ref[1], t[2] * ref[0] - t[0] * ref[2], t[0] * ref[1] - t[1] * ref[0]]
            ls = math.sqrt(sum(x * x for x in s1))
            s1 = [x / ls for x in s1]
            s2 = [t[1] * s1[2] - t[2] * s1[1], t[2] * s1[0] - t[0] * s1[2], t[0] * s1[1] - t[1] * s1[0]]
            return s1, s2

        def at(i, j):
            s1, s2 = frame(i)
            f = 2 * math.pi * j / sides
            rr = radius * (1 - 0.6 * i / n)
            d = [s1[k] * math.cos(f) + s2[k] * math.sin(f) for k in range(3)]
            return (tuple(points[i][k] + rr * d[k] for k in range(3)), tuple(d))

        self.grid(n, sides, at, rgb, kind, lambda i, j: (i / n, channel + phase))

    def fin(self, a, b, c, d, rgb, kind=MATTE, channel=0, phase=0.0, root=(0, 1)):
        """A flat quad a-b-c-d; u is 0 on the edge a-b (the root) and 1 on c-d."""
        ux = [b[k] - a[k] for k in range(3)]
        vx = [d[k] - a[k] for k in range(3)]
        n = (ux[1] * vx[2] - ux[2] * vx[1], ux[2] * vx[0] - ux[0] * vx[2], ux[0] * vx[1] - ux[1] * vx[0])
        i0 = self.vertex(a, n, rgb, kind, 0.0, channel + phase)
        i1 = self.vertex(b, n, rgb, kind, 0.0, channel + phase)
        i2 = self.vertex(c, n, rgb, kind, 1.0, channel + phase)
        i3 = self.vertex(d, n, rgb, kind, 1.0, channel + phase)
        self.tris += [(i0, i1, i2), (i0, i2, i3)]

    def bytes(self):
        out = bytearray(b"CBMESH1\0")
        out += struct.pack("<II", len(self.verts), len(self.tris) * 3)
        for p, n, u, v, rgb, kind in self.verts:
            out += struct.pack("<3f3f2f", *p, *n, u, v)
            out += bytes((rgb[0], rgb[1], rgb[2], kind))
            out += b"\0\0\0\0"
        for t in self.tris:
            out += struct.pack("<3I", *t)
        return bytes(out)


def propeller():
    """A two-bladed propeller turning about its own +y."""
    m = Mesh()
    m.ellipsoid((0, 0, 0), (1.2, 1.6, 1.2), (90, 70, 40), METAL, 6, 8)
    m.box((3.6, 0, 0), (6.0, 0.3, 1.3), (120, 84, 44), METAL)
    m.box((-3.6, 0, 0), (6.0, 0.3, 1.3), (120, 84, 44), METAL)
    return m


def airship_city():
    m = Mesh()
    m.along_y((0, 0, 36), (26, 100, 24), (214, 196, 160), MATTE, 16, 20)
    for k in range(6):  # rib bands
        y = -70 + k * 28
        rr = math.sqrt(max(0.0, 1 - (y / 100) ** 2))
        m.tube([(26 * rr * math.cos(f), y, 36 + 24 * rr * math.sin(f)) for f in
                [i * math.pi / 8 for i in range(17)]], 0.7, (150, 110, 60), METAL)
    m.box((0, 0, 0), (44, 130, 5), (96, 70, 48))           # the city's deck
    rng = 17
    for i in range(18):  # houses and towers, lit windows
        rng = (rng * 1103515245 + 12345) & 0x7FFFFFFF
        x = -16 + (i % 3) * 16
        y = -55 + (i // 3) * 21
        h = 5 + (rng % 13)
        m.box((x, y, 2.5 + h / 2), (9, 12, h), (150 - (rng % 40), 110, 80))
        m.box((x, y - 6.05, 2.5 + h * 0.6), (5, 0.2, 2), (255, 196, 110), LAMP)
    m.box((0, -62, 12), (3, 3, 20), (120, 90, 60), METAL)  # the spire
    m.ellipsoid((0, -62, 23), (1.5, 1.5, 1.5), (255, 140, 60), LAMP, 4, 6)
    for x in (-14, 14):
        for y in (-40, 0, 40):
            m.tube([(x, y, 2.5), (x * 0.6, y, 14)], 0.6, (90, 64, 40), METAL)
    # tail fins sway a little in the wind
    m.fin((0, 88, 46), (0, 100, 44), (0, 112, 66), (0, 98, 68), (160, 60, 40), MATTE, 6, 0.0)
    m.fin((0, 88, 26), (0, 100, 28), (0, 112, 6), (0, 98, 4), (160, 60, 40), MATTE, 6, 0.3)
    m.fin((10, 88, 36), (10, 100, 36), (30, 112, 36), (28, 98, 36), (160, 60, 40), MATTE, 6, 0.6)
    m.fin((-10, 88, 36), (-10, 100, 36), (-30, 112, 36), (-28, 98, 36), (160, 60, 40), MATTE, 6, 0.9)
    rig = """# airship city: an envelope over a deck of houses
spin prop.mesh 30 40 30 0 1 0 1.6
spin prop.mesh -30 40 30 0 1 0 1.5
hard capsule 0 -92 36 0 92 36 25
hard capsule 0 -58 4 0 58 4 24
channel 6 fins amp 0.9 period 4.5 wave 0.3
"""
    for x in (30, -30):
        m.tube([(x * 0.7, 40, 32), (x, 40, 30)], 0.9, (90, 64, 40), METAL)
    return m, rig, {"prop.mesh": propeller()}


def caravan():
    m = Mesh()
    for k, y in enumerate((-30, 0, 30)):
        m.ellipsoid((0, y, 16), (9, 11, 9), (190 - 20 * k, 90 + 10 * k, 50), MATTE, 10, 14)
        m.box((0, y, 2), (6, 8, 3.5), (110, 76, 46))
        for x in (-3, 3):
            m.tube([(x, y, 3.8), (x * 1.8, y, 9)], 0.2, (60, 40, 24))
        m.ellipsoid((0, y - 4.2, 2.4), (0.6, 0.6, 0.6), (255, 180, 90), LAMP, 3, 6)
        # a cargo net swinging below
        m.tube([(0, y, 0.2), (0, y, -5)], 0.15, (60, 40, 24), MATTE, 3, 0.0)
        m.ellipsoid((0, y, -6.5), (2.2, 2.2, 1.8), (126, 110, 70), MATTE, 6, 8,
                    uv=lambda i, j: (1.0, 3.0))
    for y0, y1 in ((-26, -4), (4, 26)):  # tow lines
        m.tube([(0, y0, 4), (0, (y0 + y1) / 2, 2.5), (0, y1, 4)], 0.25, (60, 40, 24))
    rig = """# caravan: three balloons on a tow line, cargo nets below
hard sphere 0 -30 16 10
hard sphere 0 0 16 10
hard sphere 0 30 16 10
hard capsule 0 -32 2 0 32 2 4
hard sphere 0 -30 -6.5 2.5 moves 3 1
hard sphere 0 0 -6.5 2.5 moves 3 1
hard sphere 0 30 -6.5 2.5 moves 3 1
channel 3 nets amp 2.2 period 6.5 wave 0.15
"""
    return m, rig, {}


def acid_barge():
    m = Mesh()
    m.along_y((0, 0, 0), (9, 26, 4), (70, 74, 62), METAL, 10, 14)  # the hull
    m.box((0, 0, 3), (12, 34, 2), (88, 80, 60), METAL)            # the deck
    for y in (-10, 0, 10):
        m.ellipsoid((0, y, 6.5), (3.2, 3.6, 3), (120, 230, 80), LAMP, 6, 10)
    for y in (-14, 14):
        m.ellipsoid((0, y, 22), (8, 10, 8), (150, 140, 100), MATTE, 10, 14)
        for x in (-4, 4):
            m.tube([(x, y, 4), (x * 1.5, y, 15)], 0.25, (50, 46, 40))
    for k, (x, y) in enumerate(((-5, -12), (5, -6), (-5, 0), (5, 6), (-5, 12))):
        pts = [(x, y, -2 - 14 * t) for t in (i / 8 for i in range(9))]
        m.tube(pts, 0.5, (90, 150, 60), MATTE, 2, 0.2 * k)
    rig = """# acid barge: a tank hull under two gas bags, hoses sucking at the clouds
hard capsule 0 -24 0 0 24 0 8
hard sphere 0 -14 22 9.5
hard sphere 0 14 22 9.5
hard capsule 0 -12 -2 0 12 -12 4
channel 2 hoses amp 1.4 period 5 wave 0.6 bulge 0.45 gulp 2.8 radius 0.5
"""
    return m, rig, {}


def greenhouse():
    m = Mesh()
    m.ellipsoid((0, 0, 20), (9, 9, 9), (200, 170, 120), MATTE, 10, 14)  # the gas bag
    for x, y in ((-5, -5), (5, -5), (5, 5), (-5, 5)):
        m.tube([(x, y, 2), (x * 0.7, y * 0.7, 13)], 0.2, (60, 44, 30))
    m.box((0, 0, -1), (14, 14, 2), (100, 72, 46))                      # the tray
    for k in range(9):
        x = -4 + (k % 3) * 4
        y = -4 + (k // 3) * 4
        m.ellipsoid((x, y, 1.5), (1.6, 1.6, 2.2), (60 + 12 * k, 140, 50), MATTE, 5, 8)
    m.ellipsoid((0, 0, 0), (7.5, 7.5, 7), (200, 230, 220), GLASS, 8, 16, zmin=0.0)  # the dome
    for k in range(8):  # vines trailing from the tray
        f = k * math.pi / 4
        x, y = 6.5 * math.cos(f), 6.5 * math.sin(f)
        m.tube([(x, y, -2 - 4 * t) for t in (i / 6 for i in range(7))], 0.15, (70, 130, 50), MATTE, 1, k / 8)
    m.fin((0, 8, 16), (0, 8, 14), (0, 15, 14.5), (0, 15, 15.5), (230, 120, 50), MATTE, 6, 0.0)
    rig = """# greenhouse: a glass dome of plants under a gas bag
hard sphere 0 0 20 9.5
hard sphere 0 0 1 8
channel 1 vines amp 0.7 period 5.5 wave 0.8 radius 0.15
channel 6 pennant amp 1.2 period 2.5 wave 0.5
"""
    return m, rig, {}


def jellyfish():
    m = Mesh()
    rows, cols = 8, 18

    def bell_at(i, j):
        t = (math.pi / 2) * i / rows
        f = 2 * math.pi * j / cols
        x, y, z = math.sin(t) * math.cos(f), math.sin(t) * math.sin(f), math.cos(t)
        return ((6 * x, 6 * y, 4 * z), (x / 6, y / 6, z / 4))

    m.grid(rows, cols, bell_at, (236, 150, 190), GLASS, lambda i, j: (i / rows, 4.0))
    m.ellipsoid((0, 0, 1.5), (2.2, 2.2, 1.6), (255, 170, 210), LAMP, 5, 8, uv=lambda i, j: (0.3, 4.0))
    for k in range(12):  # tentacles from the rim follow the bell
        f = 2 * math.pi * k / 12
        x, y = 5.6 * math.cos(f), 5.6 * math.sin(f)
        m.tube([(x, y, 0), *[(x * (1 - 0.1 * t), y * (1 - 0.1 * t), -12 * t) for t in (i / 8 for i in range(1, 9))]],
               0.12, (240, 180, 210), MATTE, 5, k / 12, 4)
    for k in range(4):  # oral arms
        f = 2 * math.pi * k / 4 + 0.4
        x, y = 1.2 * math.cos(f), 1.2 * math.sin(f)
        m.tube([(x * (1 + t), y * (1 + t), -7 * t) for t in (i / 6 for i in range(7))], 0.35,
               (250, 120, 170), MATTE, 1, k / 4)
    rig = """# jellyfish: a pulsing bell trailing its tentacles
hard sphere 0 0 1 6.5
hard capsule 0 0 -1 0 0 -10 3
channel 4 bell amp 0.18 period 2.6 lift 0.9
channel 5 tentacles amp 1.1 period 3.6 wave 0.8 radius 0.12
channel 1 arms amp 0.5 period 4.2 wave 0.5 radius 0.35
"""
    return m, rig, {}


KINDS = [("airship_city", airship_city), ("caravan", caravan), ("acid_barge", acid_barge),
         ("greenhouse", greenhouse), ("jellyfish", jellyfish)]


def write_all(folder):
    for name, build in KINDS:
        mesh, rig, parts = build()
        sub = os.path.join(folder, name + "3d")
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, name + ".mesh"), "wb") as f:
            f.write(mesh.bytes())
        with open(os.path.join(sub, name + ".txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write(rig)
        for part, pm in parts.items():
            with open(os.path.join(sub, part), "wb") as f:
                f.write(pm.bytes())
