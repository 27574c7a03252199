#!/usr/bin/python3
"""Draws the product's factory art: the cockpit layers, the control caps, the emblem, the MIDI
command text and the five craft. Everything comes from fixed seeds, so two runs with the same
Debian packages give the same bytes.

    /usr/bin/python3 tools/factory-art/make-factory-art.py [output folder] [--png preview folder]
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import craft  # noqa: E402
import layers  # noqa: E402
import texts  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "data", "factory", "Faces", "QuorvelaAmp"))

# How each picture is encoded: lossy colour with exact alpha for the big painted layers,
# lossless for the small and mostly transparent ones.
LOSSY = ["-q", "86", "-m", "6", "-alpha_q", "100", "-alpha_filter", "best", "-sharp_yuv"]
LOSSLESS = ["-lossless", "-z", "9"]


def encode(surface, path, options, preview):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "layer.png")
        surface.write_to_png(png)
        subprocess.run(["cwebp", "-quiet", "-metadata", "none", *options, png, "-o", path], check=True)
        if preview:
            os.makedirs(preview, exist_ok=True)
            with open(png, "rb") as src, open(os.path.join(preview, os.path.basename(path) + ".png"), "wb") as dst:
                dst.write(src.read())


def write_text(path, content):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)


def main(argv):
    out = DEFAULT_OUT
    preview = None
    args = list(argv)
    if "--png" in args:
        i = args.index("--png")
        preview = args[i + 1]
        del args[i:i + 2]
    if args:
        out = os.path.abspath(args[0])
    os.makedirs(out, exist_ok=True)

    rng = np.random.default_rng(5917)
    encode(layers.dashboard(rng), os.path.join(out, "dashboard.webp"), LOSSY, preview)
    encode(layers.front(rng), os.path.join(out, "front_clean.webp"), LOSSY, preview)
    encode(layers.wheel(), os.path.join(out, "wheel_clean.webp"), LOSSY, preview)
    encode(layers.glass(), os.path.join(out, "glass_clean.webp"), LOSSLESS, preview)
    for name, surf in layers.needles().items():
        encode(surf, os.path.join(out, "needle_" + name + "_clean.webp"), LOSSLESS, preview)
    encode(layers.drum(32, ["", "C", "D", "E", "F", "G", "A", "B"]), os.path.join(out, "drum_note_clean.webp"),
           LOSSLESS, preview)
    encode(layers.drum(22, ["", "\u266f"] * 4), os.path.join(out, "drum_sharp_clean.webp"), LOSSLESS, preview)
    encode(layers.wheel_lamp(), os.path.join(out, "wheel_lamp.webp"), LOSSLESS, preview)
    encode(layers.knob(256, ((0.45, 0.30, 0.16), (0.12, 0.07, 0.03)), 40), os.path.join(out, "knob-drive.webp"),
           LOSSLESS, preview)
    encode(layers.knob(176, ((0.40, 0.27, 0.15), (0.10, 0.06, 0.03)), 30), os.path.join(out, "knob-tone.webp"),
           LOSSLESS, preview)
    encode(layers.fader_cap(), os.path.join(out, "fader-cap.webp"), LOSSLESS, preview)
    write_text(os.path.join(out, "mark.svg"), texts.MARK_SVG)
    write_text(os.path.join(out, "midi.txt"), texts.MIDI_TEXT)
    craft.write_all(os.path.join(out, "craft"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
