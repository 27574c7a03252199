#!/usr/bin/env python3
"""Independent magnitudes of the cabinet acoustic models.

Evaluates the enclosure, open-back duct and microphone formulas with Python's
own complex maths (cmath.tanh and cmath.cosh instead of the split form the C++
uses) and writes the table that AcousticModelsTest.cpp includes:

    python3 tests/cabir/golden/acoustic_golden.py > tests/cabir/golden/AcousticGolden.inc
"""
import cmath
import math

C = 343.0
RHO_C = 411.6
RHO_C2 = 141178.8

# Cabinets: the definition keys the test feeds to fillCab, and the same numbers here.
CABS = {
    "closed": dict(keys={"ts": "60,0.45,40", "chamber": "50,1.2", "box_q_factor": "1.1",
                         "driver_xy": "0/0", "baffle": "0.6,0.5,0.3"},
                   kind="closed", fs=60, qts=0.45, vas=40, vb=50, n=1.2, qf=1.1, half=1.0),
    "ported": dict(keys={"alignment": "ported", "ts": "42/0.38/110", "chamber": "90", "fb_hz": "40",
                         "port_loss_Q": "7", "driver_xy": "-0.15,0, 0.15,0"},
                   kind="ported", fs=42, qts=0.38, vas=110, vb=90, n=1.0, fb=40, ql=7),
    "open": dict(keys={"alignment": "open", "ts": "85 0.6 25", "open_q_factor": "0.9",
                       "effective_radius_m": "0.125", "baffle": "0.7,0.5,0.28",
                       "driver_xy": "-0.17/0,0.17/0", "open_back_loss": "0.48"},
                 kind="open", fs=85, qts=0.6, vas=25, oqf=0.9, radius=0.125, w=0.7, h=0.5, depth=0.28,
                 drivers=2, loss=0.48),
    "half": dict(keys={"alignment": "half", "ts": "75,0.5,35", "chamber": "40,1.5",
                       "half_back_closed_fraction": "0.6", "box_q_factor": "0.95", "driver_xy": "0,0.1",
                       "baffle": "0.55,0.7,0.26", "open_back_loss": "0.3"},
                 kind="half", fs=75, qts=0.5, vas=35, vb=40, n=1.5, half=0.6, qf=0.95, radius=0.105,
                 w=0.55, h=0.7, depth=0.26, drivers=1, loss=0.3),
}

FREQS = [20.0, 45.0, 63.0, 100.0, 250.0, 1000.0, 4000.0, 12000.0]


def hp2(s, w, q):
    return s * s / (s * s + s * w / q + w * w)


def box(c, f):
    s = 2j * math.pi * f
    fs, qts, vas = c["fs"], c["qts"], c["vas"]
    if c["kind"] == "open":
        return hp2(s, 2 * math.pi * fs, qts * c["oqf"]), 0j
    alpha = c["n"] * vas / c["vb"]
    if c["kind"] == "ported":
        ws, wb = 2 * math.pi * fs, 2 * math.pi * c["fb"]
        w0 = math.sqrt(ws * wb)
        h, ql = c["fb"] / fs, c["ql"]
        a1 = (ql + h * qts) / (math.sqrt(h) * ql * qts)
        a2 = (h + (alpha + 1 + h * h) * ql * qts) / (h * ql * qts)
        a3 = (h * ql + qts) / (math.sqrt(h) * ql * qts)
        p = s**4 + a1 * w0 * s**3 + a2 * w0**2 * s**2 + a3 * w0**3 * s + w0**4
        return s**2 * (s**2 + s * wb / ql + wb**2) / p, -s**2 * (wb**2 + s * wb / ql) / p
    if c["kind"] == "half":
        alpha *= c["half"]
    root = math.sqrt(1 + alpha)
    return hp2(s, 2 * math.pi * fs * root, qts * root * c["qf"]), 0j


def open_back(c, f):
    w = 2 * math.pi * f
    ws = 2 * math.pi * c["fs"]
    sd = math.pi * c["radius"] ** 2
    cms = (c["vas"] / 1000) / (RHO_C2 * sd * sd)
    mms = 1 / (ws * ws * cms)
    rms = mms * ws / c["qts"]
    zm = rms + 1j * (w * mms - 1 / (w * cms))
    area = c["w"] * c["h"]
    length = c["depth"] + 0.6 * math.sqrt(area / math.pi)
    gl = c["loss"] + 1j * (w / C) * length
    zt = (RHO_C / (area / c["drivers"])) * cmath.tanh(gl)
    return zm / (zm + sd * sd * zt), 1 / cmath.cosh(gl)


# Microphones: keys, the numbers here, then (axis, source vector) cases.
MICS = {
    "cardioid": dict(keys={}, fig8=False, strength=1.0, corner=0.0, scale=4.0, top=8000.0),
    "dynamic": dict(keys={"proximity_strength": "1.4", "proximity_corner_hz": "200", "mic_off_axis": "5/6000"},
                    fig8=False, strength=1.4, corner=200.0, scale=5.0, top=6000.0),
    "ribbon": dict(keys={"mic_pattern": "figure8", "proximity_strength": "0.8"},
                   fig8=True, strength=0.8, corner=0.0, scale=4.0, top=8000.0),
}
GEOMETRY = [  # axis, vector from the microphone to the source
    ((0.0, 0.0, -1.0), (0.0, 0.0, -0.05)),
    ((0.0, 0.0, -1.0), (0.1, 0.05, -0.03)),
    ((math.sin(0.5), 0.0, -math.cos(0.5)), (-0.2, 0.1, 0.4)),
]


def mic(m, axis, v, f):
    r = math.sqrt(sum(x * x for x in v))
    ct = max(-1.0, min(1.0, sum(a * b for a, b in zip(axis, v)) / r))
    theta = math.degrees(math.acos(ct))
    hpf = 1 if m["corner"] <= 0 else (1j * f / m["corner"]) / (1 + 1j * f / m["corner"])
    k = 2 * math.pi * f / C
    prox = 1 + hpf * (0.55 * m["strength"]) / (1j * k * (r + 0.02))
    if m["fig8"]:
        return prox * ct
    if theta <= 60:
        u = 2.5 * theta / 60
    elif theta <= 90:
        u = 2.5 + 1.5 * (theta - 60) / 30
    else:
        u = 4 + 2 * (theta - 90) / 90
    g = m["scale"] / 4
    weight = max(0.0, min(1.0, math.log2(f / 1000) / math.log2(m["top"] / 1000)))
    return (0.5 + 0.5 * ct * prox) * 10 ** (-g * u * weight / 20)


def keys_text(keys):
    return "{ " + ", ".join('{ "%s", "%s" }' % kv for kv in keys.items()) + " }"


def main():
    print("// Generated by acoustic_golden.py; do not edit.")
    print("static const BoxGolden boxGolden[] = {")
    for name, c in CABS.items():
        for f in FREQS:
            cone, port = box(c, f)
            load, transfer = open_back(c, f) if c["kind"] in ("open", "half") else (0j, 0j)
            print('    { "%s", %s, %r, %.17g, %.17g, %.17g, %.17g },'
                  % (name, keys_text(c["keys"]), f, abs(cone), abs(port), abs(load), abs(transfer)))
    print("};")
    print("static const MicGolden micGolden[] = {")
    for name, m in MICS.items():
        for gi, (axis, v) in enumerate(GEOMETRY):
            for f in FREQS:
                print('    { "%s", %s, { %.17g, %.17g, %.17g }, { %.17g, %.17g, %.17g }, %r, %.17g },'
                      % (name, keys_text(m["keys"]), *axis, *v, f, abs(mic(m, axis, v, f))))
    print("};")


main()
