#!/usr/bin/env python3
"""Writes the factory cabinet data: the two cabinet documents and the cabinet definitions
of the guitar and bass resource sets. Run from anywhere; the files land next to this script.
The data is ours: plausible boxes, speakers, microphones and positions."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
CRLF = "\r\n"

# ---------------------------------------------------------------------------------------
# Shared sections

POSITIONS = {
    "cap": dict(mic_distance_m="0.02", mic_radial_offset_fraction="0", mic_axis_tilt_deg="0"),
    "edge": dict(mic_distance_m="0.03", mic_radial_offset_fraction="0.85", mic_axis_tilt_deg="0"),
    "offaxis": dict(mic_distance_m="0.04", mic_radial_offset_fraction="0.45", mic_axis_tilt_deg="45"),
    "distance": dict(mic_distance_m="0.9", mic_radial_offset_fraction="0", mic_axis_tilt_deg="0",
                     floor_gap_m="0.02", floor_reflection="0.45"),
}

MICS = {
    "sm57": dict(mic_highpass_hz="60", mic_lowpass_hz="14000", proximity_gain_at_50mm_db="3",
                 proximity_max_db="8", mic_off_axis="4, 8000", mic_presence_eq="5500/1.5/5, 8500/2/-3"),
    "e906": dict(mic_highpass_hz="55", mic_lowpass_hz="15000", proximity_gain_at_50mm_db="2.5",
                 proximity_max_db="7", mic_off_axis="5, 7000", mic_presence_eq="4200/1.2/3, 9500/2/-2"),
    "md421": dict(mic_highpass_hz="40", mic_lowpass_hz="17000", proximity_gain_at_50mm_db="3.5",
                  proximity_max_db="9", mic_off_axis="4, 9000", mic_presence_eq="4500/1/3.5"),
    "re20": dict(mic_highpass_hz="45", mic_lowpass_hz="16000", proximity_strength="0.35",
                 proximity_gain_at_50mm_db="1", proximity_max_db="3", mic_off_axis="3, 10000",
                 mic_presence_eq="9000/1.5/1"),
    "d112": dict(mic_highpass_hz="30", mic_lowpass_hz="12000", proximity_gain_at_50mm_db="4",
                 proximity_max_db="10", mic_off_axis="5, 6000", mic_presence_eq="90/1/4, 3500/1.5/6, 600/1.2/-3"),
    "u87": dict(mic_highpass_hz="25", mic_lowpass_hz="20000", proximity_strength="1.2",
                proximity_gain_at_50mm_db="3", proximity_max_db="8", mic_off_axis="3, 10000",
                mic_presence_eq="10000/1.2/2"),
    "u47": dict(mic_highpass_hz="25", mic_lowpass_hz="16000", proximity_strength="1.3",
                proximity_gain_at_50mm_db="3.5", proximity_max_db="9", mic_off_axis="3, 9000",
                mic_presence_eq="6000/1/2, 150/0.8/1"),
    "ribbon": dict(mic_pattern="figure8", mic_highpass_hz="30", mic_lowpass_hz="10000",
                   proximity_strength="1.5", proximity_gain_at_50mm_db="5", proximity_max_db="12",
                   mic_presence_eq="7000/0.7/-3"),
}


def section(name, keys, comment=None):
    lines = []
    if comment:
        lines.append("# " + comment)
    lines.append("[" + name + "]")
    for k, v in keys.items():
        lines.append(k + " = " + v)
    lines.append("")
    return lines


def pairs(points):
    return ", ".join("%g/%g" % p for p in points)


def mirrored(x, rows):
    out = []
    for y in rows:
        out += [(-x, y), (x, y)]
    return out


def grid(x, y):
    return [(-x, y), (x, y), (-x, -y), (x, -y)]


# ---------------------------------------------------------------------------------------
# Guitar document

GUITAR_TONES = {
    "mid": dict(ts="75, 0.9, 60", breakup_hz="1400..5500", body_eq="2200/1.5/3, 4500/2.5/-4"),
    "bright": dict(ts="75, 0.95, 55", breakup_hz="2000..8000", body_eq="3000/1.2/4, 7000/2/1"),
    "dark": dict(ts="85, 0.45, 45", breakup_hz="1200..5000", body_eq="900/1/2, 3500/2/-3, 6000/1.5/-6"),
    "scoop": dict(ts="80, 0.6, 60", breakup_hz="1600..6500", body_eq="600/0.9/-4, 4000/1.4/3"),
    "flat": dict(ts="70, 0.5, 70", breakup_hz="1500..7000", body_eq="none"),
    "snap": dict(ts="100, 0.7, 30", breakup_hz="2500..8500", body_eq="2500/1.3/4, 5500/2/2"),
}

# name, width, height, depth, speakers, radius, mic, tone, alignment, chamber, seed
GUITAR_BOXES = [
    ("4x12-closed", 0.76, 0.76, 0.36, grid(0.185, 0.185), 0.125, "sm57", "mid", "closed", "110, 4, 1", 412),
    ("2x12-vertical", 0.545, 0.7, 0.3, [(0, 0.165), (0, -0.165)], 0.125, "sm57", "dark", "half", "55, 2, 1", 212),
    ("2x12-open", 0.7, 0.5, 0.26, [(-0.17, 0), (0.17, 0)], 0.125, "sm57", "bright", "open", "45, 2, 1", 213),
    ("1x12-open", 0.6, 0.48, 0.24, [(0, -0.02)], 0.125, "sm57", "dark", "open", "30, 1, 1", 112),
    ("4x10-open", 0.62, 0.62, 0.25, grid(0.145, 0.145), 0.105, "sm57", "snap", "open", "60, 4, 1", 410),
    ("2x10-open", 0.6, 0.46, 0.23, [(-0.14, 0), (0.14, 0)], 0.105, "sm57", "snap", "open", "32, 2, 1", 210),
    ("1x10-open", 0.46, 0.4, 0.22, [(0, 0)], 0.105, "sm57", "snap", "open", "18, 1, 1", 110),
]


def guitar_document():
    L = ["# Guitar cabinet family: speakers, microphones, positions and box shots.", ""]
    L += section("defaults", dict(
        effective_radius_m="0.125", cone_depth_fraction_of_radius="0.25", mode_count="16",
        mode_Q="3..9", mode_residue_abs="0.08..0.4", mode_spacing_jitter_fraction="0.2",
        length_ms="200", tail_fade_ms="30", diffraction_total_amplitude_db="-24",
        diffraction_lowpass_hz="4000", baffle_step_depth_db="0.5", horn="absent",
        pit_red_db="7.0", comb_top_red_db="6.0"), "values every cabinet starts from")
    for m in ("sm57", "e906", "md421", "re20", "u87", "ribbon"):
        L += section("mic-" + m, MICS[m])
    for p, keys in POSITIONS.items():
        L += section("pos-" + p, keys)
    for tone, keys in GUITAR_TONES.items():
        L += section("speaker-" + tone, dict(keys, speaker_name=tone))
        L += section("speaker-" + tone + "-paper", dict(mode_gain="1.25", cone_decouple_floor="0.04",
                                                        mode_residue_abs="0.12..0.45"))
    for (name, w, h, d, spk, r, mic, tone, align, chamber, seed) in GUITAR_BOXES:
        cap = dict(inherit="defaults, speaker-%s, mic-%s, pos-cap" % (tone, mic), speaker_name=tone,
                   seed=str(seed), alignment=align, chamber=chamber, baffle="%g, %g, %g" % (w, h, d),
                   driver_xy=pairs(spk), effective_radius_m="%g" % r,
                   cavity_modes="%d/8/2, %d/10/1.5" % (int(343 / (2 * w)), int(343 / (2 * h)) + 40),
                   panel_modes="%d/12/1" % (int(180 + 60 / w)))
        if align == "open":
            cap.update(open_back_lowpass_hz="180", back_wall_m="0.5", back_wall_reflection="0.3")
        if align == "half":
            cap.update(half_back_closed_fraction="0.5", half_back_Q="1.2")
        L += section(name + " cap", cap)
        L += section(name + " edge", {"inherit": name + " cap, pos-edge"})
        L += section(name + " offaxis", {"inherit": name + " cap, pos-offaxis"})
        L += section(name + " distance", {"inherit": name + " cap, pos-distance, mic-u87"})
    first = True
    for tone in GUITAR_TONES:
        keys = dict(top_eq="5200/1.4/-1.5")
        if first:
            keys = dict(label="SPEAKERS", top_eq="5200/1.4/-1.5")
            first = False
        L += section("option speakers:speaker-" + tone, keys)
    L += section("option ribbon:mic-ribbon", dict(label="RIBBON", mic_lowpass_hz="12000",
                                                  mic_presence_eq="7000/0.7/-2"))
    L += section("option air:4x12-closed cap", dict(label="4X12 AIR", room_width_m="4", room_length_m="5",
                                                    room_height_m="2.8", room_absorption="0.35",
                                                    room_tail="0.6"))
    return CRLF.join(L)


# ---------------------------------------------------------------------------------------
# Bass document

BASS_DRIVERS = {  # radius: ts, breakup
    0.165: ("38, 0.35, 180", "900..3500"),
    0.13: ("45, 0.38, 80", "1100..4500"),
    0.105: ("55, 0.4, 35", "1400..5500"),
    0.085: ("70, 0.45, 15", "1800..6500"),
    0.06: ("90, 0.5, 6", "2500..8000"),
}

# Geometry of the bass catalogue: name, family, w, h, radius, speakers, horn, port, mic.
BASS_BOXES = [
    ("1x15-classic", 0, 0.61, 0.56, 0.165, [(0, 0.02)], (0.22, 0.2), (0, -0.22), "re20"),
    ("2x10-classic-tall", 0, 0.33, 0.61, 0.105, [(0, 0.14), (0, -0.14)], None, None, "md421"),
    ("2x10-classic", 0, 0.61, 0.46, 0.105, [(-0.14, 0), (0.14, 0)], (0, 0.16), None, "md421"),
    ("4x10-classic", 0, 0.61, 0.66, 0.105, mirrored(0.145, [0.145, -0.145]), (0, 0), None, "md421"),
    ("4x10-classic-tall", 0, 0.61, 0.76, 0.105, mirrored(0.145, [0.19, -0.1]), (0, 0.045), (0, -0.31), "md421"),
    ("6x10-classic", 0, 0.61, 1.02, 0.105, mirrored(0.145, [0.32, 0.03, -0.26]), (0, 0.175), (0, -0.45), "md421"),
    ("8x10-classic", 0, 0.66, 1.22, 0.105, mirrored(0.15, [0.42, 0.14, -0.14, -0.42]), (0, 0.565), None, "re20"),
    ("1x12-round", 1, 0.52, 0.4, 0.13, [(-0.09, 0)], (0.17, 0.08), (0.17, -0.12), "md421"),
    ("1x15-round", 1, 0.56, 0.58, 0.165, [(0, -0.04)], (0.18, 0.19), (0, -0.25), "d112"),
    ("2x10-round", 1, 0.56, 0.42, 0.105, mirrored(0.135, [-0.02]), (0, 0.13), (0, -0.17), "md421"),
    ("2x12-round", 1, 0.63, 0.48, 0.13, mirrored(0.155, [-0.02]), (0, 0.16), (0, -0.19), "md421"),
    ("4x10-round", 1, 0.58, 0.66, 0.105, mirrored(0.14, [0.145, -0.145]), (0, 0), (0, -0.3), "md421"),
    ("8x8-round", 1, 0.56, 0.98, 0.085, mirrored(0.13, [0.33, 0.11, -0.11, -0.33]), (0, 0), (0, -0.45), "md421"),
    ("1x15-plain", 2, 0.6, 0.66, 0.165, [(0, 0.03)], None, None, "d112"),
    ("2x10-plain", 2, 0.6, 0.4, 0.105, [(-0.14, 0), (0.14, 0)], None, None, "md421"),
    ("4x10-plain", 2, 0.64, 0.64, 0.105, mirrored(0.15, [0.15, -0.15]), None, None, "md421"),
    ("8x10-plain", 2, 0.64, 1.24, 0.105, mirrored(0.15, [0.43, 0.145, -0.145, -0.43]), None, None, "re20"),
    ("4x10-neo", 3, 0.59, 0.6, 0.105, mirrored(0.14, [0.16, -0.1]), (0, 0.03), (0, -0.265), "md421"),
    ("2x10-neo", 3, 0.59, 0.475, 0.105, mirrored(0.14, [-0.03]), (0, 0.16), (0, -0.2), "md421"),
    ("1x15-neo", 3, 0.59, 0.65, 0.165, [(0, -0.04)], (0, 0.23), None, "d112"),
    ("4x6-neo", 3, 0.4, 0.4, 0.06, mirrored(0.09, [0.07, -0.11]), (0, 0.165), None, "md421"),
    ("2x12-neo", 3, 0.72, 0.39, 0.13, mirrored(0.17, [-0.01]), (0, 0.14), None, "md421"),
    ("1x12-light", 4, 0.49, 0.39, 0.13, [(-0.06, -0.01)], (0.17, 0.1), (0.17, -0.13), "md421"),
    ("1x15-light", 4, 0.49, 0.49, 0.165, [(0, -0.03)], (0.17, 0.19), (-0.17, -0.21), "d112"),
    ("2x10-light", 4, 0.49, 0.53, 0.105, [(-0.11, 0.12), (0.11, -0.11)], (0.13, 0.17), (-0.13, -0.2), "md421"),
    ("2x12-light", 4, 0.5, 0.72, 0.13, [(0, 0.13), (0, -0.19)], (0, 0.31), (0.17, -0.3), "md421"),
    ("4x10-light", 4, 0.56, 0.58, 0.105, mirrored(0.13, [0.15, -0.11]), (0, 0.02), (0, -0.26), "md421"),
    ("2x15-light", 4, 0.49, 0.87, 0.165, [(0, 0.2), (0, -0.16)], (0, 0.4), (0, -0.38), "d112"),
]
BASS_CLOSED = {"2x10-classic-tall", "4x10-classic", "8x10-classic", "1x15-plain", "2x10-plain", "4x10-plain",
               "8x10-plain"}
BASS_DEPTH = {0: 0.42, 1: 0.4, 2: 0.38, 3: 0.34, 4: 0.32}


def bass_document():
    L = ["# Bass cabinet family: microphones, positions and box shots.", ""]
    L += section("defaults", dict(
        cone_depth_fraction_of_radius="0.28", mode_count="12", mode_Q="3..8", mode_residue_abs="0.06..0.3",
        mode_spacing_jitter_fraction="0.2", length_ms="250", tail_fade_ms="40",
        diffraction_total_amplitude_db="-22", diffraction_lowpass_hz="3000", baffle_step_depth_db="0.6",
        horn_crossover_hz="3500", horn_attenuator_db="-6", horn_sensitivity_relative_one_woofer_db="6",
        horn_lowpass_hz="16000", port_loss_Q="8"), "values every cabinet starts from")
    for m in ("md421", "re20", "sm57", "d112", "u87", "u47", "ribbon"):
        L += section("mic-" + m, MICS[m])
    for p, keys in POSITIONS.items():
        L += section("pos-" + p, keys)
    for i, (name, fam, w, h, r, spk, horn, port, mic) in enumerate(BASS_BOXES):
        ts, breakup = BASS_DRIVERS[r]
        n = len(spk)
        vb = round(w * h * BASS_DEPTH[fam] * 1000 * 0.7)
        closed = name in BASS_CLOSED
        cap = dict(inherit="defaults, mic-%s, pos-cap" % mic, seed=str(1000 + i * 37),
                   alignment="closed" if closed else "ported", chamber="%d, %d, 1" % (vb, n), ts=ts,
                   breakup_hz=breakup, baffle="%g, %g, %g" % (w, h, BASS_DEPTH[fam]), driver_xy=pairs(spk),
                   effective_radius_m="%g" % (r * 0.9),
                   cavity_modes="%d/9/1.5" % int(343 / (2 * h)), panel_modes="%d/14/1" % int(150 + 40 / w))
        if not closed:
            pxy = port if port else (0, 0.045 - h / 2)
            fs, _q, vas = (float(v) for v in ts.split(","))
            fb = min(max(fs * (vas * n / vb) ** 0.5, 38.0), 60.0)  # tuned to the box's share per driver
            cap.update(fb_hz="%d" % round(fb), equivalent_port_xy="%g/%g" % pxy,
                       equivalent_port_area_cm2="%d" % (60 + 25 * n))
        if horn:
            cap.update(horn="present", horn_xy="%g/%g" % horn)
        else:
            cap.update(horn="absent")
        L += section(name + " cap", cap)
        L += section(name + " cap horn-off", {"inherit": name + " cap", "horn": "absent"})
        L += section(name + " edge", {"inherit": name + " cap, pos-edge"})
        L += section(name + " offaxis", {"inherit": name + " cap, pos-offaxis"})
        L += section(name + " distance", {"inherit": name + " cap, pos-distance, mic-u87"})
    return CRLF.join(L)


# ---------------------------------------------------------------------------------------
# Cabinet definitions

def f3(x):
    return "%.3f" % x


def definition(name, style, box, back="own", speaker="", cone="", horn=True, horn_db=0, blend=0.5,
               mic_a=("sm57", -0.3, 0.0, 0.05, 0.0), mic_b=None, shift=0.0, wall=False):
    L = ['name = "%s"' % name, 'style = "%s"' % style, "cabir = 1", 'box = "%s"' % box, 'back = "%s"' % back]
    if speaker:
        L.append('speaker = "%s"' % speaker)
    if wall:
        L.append("wall = true")
    if cone:
        L.append('cone = "%s"' % cone)
    L += ["horn = %s" % ("true" if horn else "false"), "horn_db = %d" % horn_db, "blend = %s" % f3(blend),
          "align = true", "invert = false", ""]
    model, x, y, d, a = mic_a
    L += ["[mic.a]", "on = true", 'model = "%s"' % model, "x = " + f3(x), "y = " + f3(y),
          "distance = " + f3(d), "angle = %.1f" % a, ""]
    if mic_b:
        model, x, y, d, a = mic_b
        on = "true"
    else:
        model, x, y, d, a = ("u87", 0.4, 0.0, 0.25, 0.0)
        on = "false"
    L += ["[mic.b]", "on = " + on, 'model = "%s"' % model, "x = " + f3(x), "y = " + f3(y),
          "distance = " + f3(d), "angle = %.1f" % a, "shift = " + f3(shift)]
    return CRLF.join(L) + CRLF


GUITAR_BOX_OF_SIZE = {"4x12": "4x12-closed", "2x12": "2x12-open", "1x12": "1x12-open", "4x10": "4x10-open",
                      "2x10": "2x10-open", "1x10": "1x10-open"}
GUITAR_MICS = ["sm57", "e906", "md421", "re20", "u87", "ribbon"]
GUITAR_STYLES = {
    "blues": ["2x12-delta", "1x12-porch", "4x10-bayou", "2x10-juke", "1x12-shuffle", "2x12-crossroads",
              "1x10-harp", "4x12-smoke", "2x12-levee", "1x12-muddy"],
    "metal": ["4x12-anvil", "4x12-forge", "4x12-riff", "2x12-vortex", "4x12-doom", "4x12-chug", "2x12-quake",
              "4x12-obsidian", "1x12-razor", "4x12-titan"],
    "punk": ["2x12-gob", "1x12-squat", "2x10-fanzine", "1x12-basement", "4x12-riot", "2x12-safety-pin",
             "1x10-garage", "2x10-pogo", "4x10-sneer", "1x12-dive"],
    "rock": ["4x12-stadium", "2x12-anthem", "4x12-arena", "1x12-pub", "2x12-highway", "4x10-crunch",
             "1x10-giant", "4x12-hammer", "2x12-thunder", "1x12-garage"],
}
STYLE_TONES = {"blues": ["dark", "bright", "snap"], "metal": ["mid", "scoop", "flat"],
               "punk": ["mid", "bright", "dark"], "rock": ["mid", "dark", "bright"]}
TOP12 = [("01-4x12-selfish-gene", "Selfish Gene"), ("02-4x12-ancestors-tale", "Ancestor's Tale"),
         ("03-4x12-green-mars", "Green Mars"), ("04-4x12-moonbow", "Moonbow"),
         ("05-4x12-neptunes-arcs", "Neptune's Arcs"), ("06-2x12-red-spot", "Red Spot"),
         ("07-1x12-tiktaalik", "Tiktaalik"), ("08-1x10-beagle-2", "Beagle 2"),
         ("09-4x12-titan-lakes", "Titan Lakes"), ("10-4x12-kuiper-belt", "Kuiper Belt"),
         ("11-4x12-quantum-leap", "Quantum Leap"), ("12-4x12-superstring", "Superstring")]
GUITAR_PLAIN = ["1x10-open", "1x12-closed", "1x12-half", "1x12-open", "1x12-ported", "2x10-closed", "2x10-open",
                "2x12-closed", "2x12-half", "2x12-open", "2x12-vertical-closed", "2x12-vertical-half",
                "2x12-vertical-open", "4x10-half", "4x10-open", "4x12-closed", "4x12-half"]


def title(words):
    return " ".join(w.capitalize() for w in words.split("-"))


def mic_pair(i, family_mics, far=False):
    close = family_mics[:-1]  # the ribbon (last) only as the distant microphone: close up it booms
    a = (close[i % len(close)], -0.3 + 0.1 * (i % 4), 0.0, 0.02 + 0.01 * (i % 3), 15.0 * (i % 3))
    b = (family_mics[(i + 3) % len(family_mics)], 0.4 - 0.05 * (i % 3), 0.0, 0.25 + 0.05 * (i % 5) + (0.5 if far else 0),
         0.0)
    return a, b


def write(folder, name, text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w", newline="") as f:
        f.write(text)


def guitar_set():
    out = os.path.join(HERE, "guitar")
    write(out, "guitar-cabinets.txt", guitar_document())
    i = 0
    for style, names in GUITAR_STYLES.items():
        for n, rest in enumerate(names, start=1):
            size, words = rest.split("-", 1)
            a, b = mic_pair(i, GUITAR_MICS)
            tone = STYLE_TONES[style][n % 3]
            text = definition("%s %02d \xb7 %s" % (style.capitalize(), n, title(words)), style,
                              GUITAR_BOX_OF_SIZE[size], speaker=tone, cone="paper" if n % 4 == 0 else "",
                              mic_a=a, mic_b=b if n % 2 else None, blend=0.35 + 0.05 * (n % 4), horn=False)
            write(out, "%s-%02d-%s.toml" % (style, n, rest), text)
            i += 1
    for k, (rest, short) in enumerate(TOP12):
        size = rest.split("-")[1]
        a, b = mic_pair(k + 2, GUITAR_MICS, far=(k % 3 == 2))
        text = definition("Top 12 \xb7 " + short, "top12", GUITAR_BOX_OF_SIZE[size],
                          back=["own", "closed", "own", "half"][k % 4] if size == "4x12" else "own",
                          speaker=["mid", "dark", "bright", "scoop", "flat", "snap"][k % 6],
                          mic_a=a, mic_b=b, blend=0.3 + 0.04 * k, horn=False, shift=0.0)
        write(out, "top12-%s.toml" % rest, text)
    for plain in GUITAR_PLAIN:
        parts = plain.split("-")
        size, back = parts[0], parts[-1]
        box = "2x12-vertical" if "vertical" in parts else GUITAR_BOX_OF_SIZE[size]
        own = {"4x12-closed": "closed", "2x12-vertical": "half"}.get(box, "open")
        text = definition("Box \xb7 " + title(plain), "box", box, back="own" if back == own else back,
                          horn=False)
        write(out, plain + ".toml", text)


BASS_BOX_OF_SIZE = {"1x12": "1x12-light", "1x15": "1x15-classic", "2x10": "2x10-classic", "2x12": "2x12-neo",
                    "2x15": "2x15-light", "4x6": "4x6-neo", "4x10": "4x10-classic", "6x10": "6x10-classic",
                    "8x8": "8x8-round", "8x10": "8x10-classic"}
BASS_STYLE_BOXES = {"1x15-fliptop": "1x15-round", "8x10-stack": "8x10-classic", "6x10-wall": "6x10-classic",
                    "4x10-sheen": "4x10-neo", "2x12-torque": "2x12-round", "1x15-extended": "1x15-neo",
                    "4x6-box": "4x6-neo", "4x6-neo": "4x6-neo", "1x12-club": "1x12-round",
                    "1x12-squat": "1x12-light", "2x15-heavy": "2x15-light", "4x10-crunch": "4x10-classic-tall"}
BASS_STYLES = {
    "blues": [(1, "1x15-fliptop"), (2, "2x10-juke"), (3, "4x10-smoky"), (4, "1x12-porch"), (5, "2x12-swamp"),
              (6, "1x15-walking"), (7, "8x10-delta"), (8, "4x10-slide")],
    "metal": [(10, "8x10-sludge"), (11, "4x10-grind"), (12, "2x15-doom"), (13, "6x10-drop"), (14, "2x12-torque"),
              (15, "4x10-djent"), (16, "8x10-pit"), (17, "1x15-crush")],
    "modern": [(2, "4x10-sheen"), (5, "2x10-slap"), (9, "4x10-fusion"), (13, "4x6-neo"), (16, "2x12-studio"),
               (18, "1x15-extended"), (20, "2x10-session")],
    "punk": [(4, "4x10-pogo"), (7, "2x10-gutter"), (11, "8x10-squat"), (15, "2x15-riot"), (17, "1x12-squat"),
             (19, "4x6-box")],
    "rock": [(1, "8x10-arena"), (3, "8x10-stack"), (5, "4x10-drive"), (8, "4x10-crunch"), (9, "6x10-wall"),
             (11, "2x10-groove"), (12, "2x12-muscle"), (14, "1x15-thump"), (15, "4x10-pocket"), (17, "1x12-club"),
             (18, "2x15-heavy")],
}
BASS_MICS = ["md421", "re20", "sm57", "d112", "u87", "u47", "ribbon"]
BASS_HORNLESS = {name for (name, _f, _w, _h, _r, _s, horn, _p, _m) in BASS_BOXES if horn is None}


def bass_set():
    out = os.path.join(HERE, "bass")
    write(out, "cabinets.txt", bass_document())
    write(out, "notice.txt", "Quorvela Amp by Brannoch.\n\nCabinet definitions, impulse responses and art "
                             "are made by Brannoch and are part of this program.\n")
    write(out, "disclaimer.txt", "Brannoch models describe the sound of generic cabinet designs. Names of "
                                 "speakers, microphones and cabinets are used only to describe their character "
                                 "and do not imply endorsement by their makers.\n")
    write(out, "brannochlogo.svg", '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 32">'
                                   '<rect x="1" y="1" width="30" height="30" rx="4" fill="none" '
                                   'stroke="#ff8a3d" stroke-width="2"/><path d="M9 8h9a5 5 0 0 1 0 8h-9zM9 16h10a5 5 '
                                   '0 0 1 0 8h-10z" fill="#ff8a3d"/><text x="38" y="22" font-family="sans-serif" '
                                   'font-size="15" fill="#ece9f6">BRANNOCH</text></svg>\n')
    i = 0
    for style, entries in BASS_STYLES.items():
        for n, rest in entries:
            size, words = rest.split("-", 1)
            box = BASS_STYLE_BOXES.get(rest, BASS_BOX_OF_SIZE[size])
            a, b = mic_pair(i, BASS_MICS)
            horn = box not in BASS_HORNLESS and n % 3 != 0
            text = definition("%s %02d \xb7 %s" % (style.capitalize(), n, title(words)), style, box,
                              horn=horn, horn_db=-3 * (n % 3), mic_a=a, mic_b=b if n % 2 == 0 else None,
                              blend=0.4 + 0.05 * (n % 3), wall=(n % 5 == 0))
            write(out, "%s-%02d-%s.toml" % (style, n, rest), text)
            i += 1
    for size, box in BASS_BOX_OF_SIZE.items():
        horned = box not in BASS_HORNLESS
        for back, horn in (("closed", True), ("open", False), ("ported", True)):
            suffix = back + ("-horn" if horn else "")
            text = definition("Box \xb7 %s %s%s" % (size, back.capitalize(), " Horn" if horn else ""), "box", box,
                              back=back, horn=horn and horned, mic_a=("md421", -0.3, 0.0, 0.05, 0.0))
            write(out, "%s-%s.toml" % (size, suffix), text)


if __name__ == "__main__":
    guitar_set()
    bass_set()
