#!/usr/bin/python3
"""Fits the factory captures of the "Clean" and "Dirty" rigs to our own reference amplifier.

The factory captures are not recordings of any real amplifier. They are WaveNet models fitted
to the circuit-style simulation below, driven by guitar-like signals that this script makes.
Each rig is a gain-stepped capture set: one capture per step of its Gain control, fitted at a
stepped pre-gain of the reference amplifier. Everything is seeded, so a run on the same machine
gives the same files. The build never runs this script: its outputs are committed.

    /usr/bin/python3 tools/fit-factory-captures.py            # needs Debian's python3-torch

The fits can be shared out over several runs (--captures, --threads); a capture that starts from
a neighbour's weights waits for that neighbour's file. A run without --captures fits all, then
writes the rig descriptions and the test figures; --no-fit writes only those two from the
committed captures, --rigs-only only the rig descriptions.

Writes data/factory/quorvela-clean/clean-gNN.neural (steps 0, 10, 20),
data/factory/quorvela-dirty/dirty-gNN.neural (steps 0, 5, 10, 15, 20), the two rig.json files and
tests/data/modelfiles/factory-captures.json (a short input with the output each fitted model
gives for it, and harmonic figures of the reference amplifier, for the C++ tests).

Reference amplifier (all at 48 kHz; the non-linear stages run at 96 kHz, band-limited both ways)
--------------------------------------------------------------------------------------------------
Signal levels: a digital full scale of 1.0 stands for 1 V at the input jack.

1. Input coupling: first-order high-pass at 20 Hz, then the pre-gain (the Gain step's drive).
2. Triode stage (one in Clean, two in Dirty), per sample:
   - the coupling capacitor holds a bias shift vc; the grid sees g = v - vc;
   - grid current: above the conduction point vgc (1 V above the bias point) the grid clamps
     softly, g = vgc + w * log(1 + (g - vgc) / w) with w = 0.25 V, and the excess charges the
     capacitor, vc += 0.02 * (g_in - vgc); vc leaks away with a time constant of 30 ms (the
     grid leak). This is what makes a driven stage "block" and recover after loud chords;
   - plate current: Ip = softplus(k * (g + vco))^1.5 (a three-halves law with a smooth
     cutoff vco volts below the bias point, k = 4 / V); the stage output is the inverted
     change of Ip from its idle value, scaled to a small-signal gain of one (then times the
     stage gain). Cutoff clipping is hard, grid clipping soft: the stage is asymmetric.
   - Between two stages: high-pass 120 Hz (a small coupling capacitor, tight lows) and a
     first-order low-pass at 9 kHz (Miller capacitance).
3. Passive tone stack: the classic treble / bass / middle network (250 pF treble capacitor,
   100 kohm slope resistor, 22 nF bass and mid capacitors, 250 kohm treble, 1 Mohm bass and
   25 kohm middle potentiometers, 1 Mohm load), solved by nodal analysis at each frequency and
   discretised with the bilinear transform; a make-up gain brings the rig's own setting to a peak
   gain of one between 40 Hz and 10 kHz (turning a pot keeps that make-up gain).
4. Power stage: a push-pull soft clip, y = (tanh(d * x + a) - tanh(a)) / d with a = 0.15 (a
   little even-order colour from an unbalanced pair), then the output transformer: second-order
   high-pass at 45 Hz and first-order low-pass at 10 kHz.
5. Output section: presence (high shelf at 3.5 kHz) and depth (low shelf at 90 Hz) of the power
   stage's feedback, +-6 dB, and a bright switch (+5 dB high shelf from 1.8 kHz); all flat at
   their middle setting (bright off), where the captures are fitted.
6. Level: each capture's output is scaled so that its RMS on the training signal is PLAY_RMS.
   The rig descriptions then set each capture's output level ("output_db", OUTPUT_DB below) so
   that played hard, with peaks at -6 dBFS, every Gain step of both rigs is alike loud; softer,
   more gain plays louder, as an amplifier's does, and never quieter.

Settings:
  Clean: one triode stage (vco 3 V), tone stack treble 0.6, bass 0.5, middle 0.6, power drive
         0.8; pre-gain 0.5, 1.2 and 3.0 at the Gain steps 0, 10 and 20. Near-linear at low
         levels, gentle compression and even harmonics when played hard at high gain.
  Dirty: two triode stages (vco 3 V, then gain 5 into vco 2.5 V), tone stack treble 0.7, bass
         0.4, middle 0.35, power drive 1.8; pre-gain 0.6, 1.3, 2.8, 6 and 13 at the Gain steps
         0, 5, 10, 15 and 20: from the edge of break-up to full saturation.

Rig descriptions: the Gain control (role gain, values 0 to 20 in the rig's steps, sweep 20) is
the capture set's gain axis. Six tone controls, placed after the captures: Bass, Middle and
Treble as measured responses of the tone stack (11 knob positions, each the stack's response
with that pot moved, relative to the rig's fitted setting; the knob's middle is the fitted
setting), Presence and Depth as swept shelves, and Bright as a two-position switch.

Test signals (guitar-like, seeded): Karplus-Strong plucked strings on the six strings of a
standard-tuned guitar (frets 0 to 12, varied attack brightness and pick position, decays of 0.3 to
4 s), held notes that barely decay, strummed chords of four to six strings, palm-muted chugs,
filtered noise bursts and pauses, at peak levels between -40 and -4 dBFS, through a pickup-like
resonant low-pass (3.5 kHz). 40 s train the model; a separate 8 s (another seed) gives the held-out
error-to-signal ratio that the script prints and records in the files.

Model: the WaveNet of two layer arrays of ten layers (16 then 8 channels, kernel 3, dilations
1 to 512, Tanh), the size the product's WaveNet benchmark uses. Weights are written in the
order the loader reads them: per array the input rechannel, then per layer the dilated
convolution (weights then bias), the input mixin and the layer 1x1 (weights then bias), then
the head rechannel; the last value is the head scale. The middle step of each rig is fitted from
scratch, every other step starts from the middle step's weights; the Dirty captures then get a
second round at a lower rate from their own weights (REFINE), kept when the held-out error fell.
Further rounds (--refine with --round 2, 3, ...) draw other batches; the committed Dirty steps 0,
10 and 15 had a round 2 of twice the REFINE steps (--steps-scale 2), steps 10 and 15 a round 3 of
1.5 times (--steps-scale 1.5). Then a long round 4 on three more 40 s signals of other seeds
(--round 4 --extra-signals 3 --check-every 500 --steps-scale 15, 7.5 for step 20; --refine-rate
7e-4, 1.5e-3 for step 20, which did better than 7e-4), keeping the best weights by the held-out
error as it went, stopped once it no longer improved (step 0 after 2500 steps, the others after
about 9500); step 15 had a round 5 (--round 5 --refine-rate 5e-4 --steps-scale 8.75) from round 4's
weights after 3000 steps. Then --remeasure recorded every capture's held-out error with the model
warmed on silence (the figures before were taken from the layers' zero padding, which is not the
state silence leaves), and steps 15 and 20 had a round 6 on eight more signals, measured that way
(--round 6 --extra-signals 8 --check-every 500; --refine-rate 3e-4 --steps-scale 6 for step 15,
5e-4 and 3 for step 20; stopped after 3000 steps).
"""

import argparse
import json
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

FS = 48000
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ----------------------------------------------------------------------------------------------
# Linear filters: an analogue response H(s), discretised by the bilinear transform and applied as
# its (time-aliasing-free) impulse response by FFT convolution.

def bilinear_fir(H, fs=FS, n=1 << 16):
    k = np.arange(n // 2 + 1)
    w = np.minimum(2 * np.pi * k / n, np.pi * (1 - 1e-9))
    s = 1j * 2 * fs * np.tan(w / 2)
    return np.fft.irfft(H(s), n)


def fft_filter(x, h):
    size = 1 << int(math.ceil(math.log2(len(x) + len(h))))
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[: len(x)]


def highpass1(fc):
    wc = 2 * np.pi * fc
    return lambda s: s / (s + wc)


def lowpass1(fc):
    wc = 2 * np.pi * fc
    return lambda s: wc / (s + wc)


def highpass2(fc, q=0.7071):
    wc = 2 * np.pi * fc
    return lambda s: s * s / (s * s + s * wc / q + wc * wc)


def lowpass2(fc, q=0.7071):
    wc = 2 * np.pi * fc
    return lambda s: wc * wc / (s * s + s * wc / q + wc * wc)


def chain(*responses):
    def H(s):
        out = np.ones_like(s)
        for r in responses:
            out = out * r(s)
        return out
    return H


def tone_stack_raw(treble, bass, middle):
    """Vout/Vin of the passive treble/bass/middle network, by nodal analysis per frequency."""
    C1, C2, C3 = 250e-12, 22e-9, 22e-9
    Rs, Rt, Rb, Rm, Rl = 100e3, 250e3, 1e6, 25e3, 1e6
    r_top = max(1 - treble, 1e-3) * Rt
    r_bot = max(treble, 1e-3) * Rt
    r_bass = max(bass, 1e-3) * Rb
    r_mid = max(middle, 1e-3) * Rm

    def H(s):
        # Unknown node voltages: T (treble pot top), W (wiper, output), A (after the slope
        # resistor), B (treble pot bottom / bass pot top), M (bass pot bottom / middle pot top).
        s = np.asarray(s)
        n = s.shape[0]
        Y = np.zeros((n, 5, 5), dtype=complex)
        I = np.zeros((n, 5), dtype=complex)
        T, W, A, B, M = range(5)

        def link(i, j, y):
            Y[:, i, i] += y
            Y[:, j, j] += y
            Y[:, i, j] -= y
            Y[:, j, i] -= y

        def to_input(i, y):  # an element between the driven input (1 V) and node i
            Y[:, i, i] += y
            I[:, i] += y

        def to_ground(i, y):
            Y[:, i, i] += y

        one = np.ones(n, dtype=complex)
        to_input(T, s * C1)
        to_input(A, one / Rs)
        link(T, W, one / r_top)
        link(W, B, one / r_bot)
        link(A, B, s * C2)
        link(A, M, s * C3)
        link(B, M, one / r_bass)
        to_ground(M, one / r_mid)
        to_ground(W, one / Rl)
        return np.linalg.solve(Y, I[..., None])[:, W, 0]

    return H


def tone_stack(treble, bass, middle):
    """The tone stack at one setting with a make-up gain that brings its peak (40 Hz to 10 kHz) to
    one: the stage as the captures are fitted with it."""
    H = tone_stack_raw(treble, bass, middle)
    f = np.geomspace(40, 10000, 400)
    peak = np.max(np.abs(H(2j * np.pi * f)))
    return lambda s: H(s) / peak


# ----------------------------------------------------------------------------------------------
# The reference amplifier.

# Per rig: the triode stages (the first stage's drive is the capture's pre-gain), the tone stack
# setting the captures are fitted at (treble, bass, middle) and the power-stage drive.
RIGS = {
    "clean": dict(folder="quorvela-clean", stages=[dict(gain=1.0, vco=3.0)], tone=(0.6, 0.5, 0.6), drive=0.8),
    "dirty": dict(folder="quorvela-dirty", stages=[dict(gain=1.0, vco=3.0), dict(gain=5.0, vco=2.5)],
                  tone=(0.7, 0.4, 0.35), drive=1.8),
}

# The captures of each rig, one per step of its Gain control (0..20), fitted at the pre-gain
# given. The middle step is fitted from scratch; each other starts from the weights of its
# neighbour towards the middle (neighbouring gains sound alike, so that takes fewer steps).
# Fields: rig, step, pre-gain, capture it starts from, training steps.
CAPTURES = [
    ("clean", 10, 1.2, None, 1400),
    ("clean", 0, 0.5, 10, 700),
    ("clean", 20, 3.0, 10, 700),
    ("dirty", 10, 2.8, None, 3000),
    ("dirty", 15, 6.0, 10, 2000),
    ("dirty", 20, 13.0, 10, 2000),
    ("dirty", 5, 1.3, 10, 1000),
    ("dirty", 0, 0.6, 10, 800),
]
GAIN_SWEEP = 20

# Each capture's output level in its rig description, in dB. Levelling every capture to one RMS
# on the training signal leaves the saturated steps quieter than the clean ones when played hard
# (their output no longer grows with the input), so turning the Gain up turned the amplifier
# down. These levels were measured through the processor (its factory rig tests, default
# cabinet, effects off): with them, plucked strings and strummed chords whose peaks reach -6 dBFS
# play alike loud at every step of both rigs, so that at any softer level more gain plays louder.
OUTPUT_DB = {("clean", 0): 0.63, ("clean", 10): 0.66, ("clean", 20): 0.61,
             ("dirty", 0): 0.0, ("dirty", 5): -0.61, ("dirty", 10): -1.21, ("dirty", 15): -0.23, ("dirty", 20): 1.63}

# Training steps of a second round for the captures that are hardest to fit (see refine_capture).
REFINE = {("dirty", 0): 800, ("dirty", 5): 800, ("dirty", 10): 800, ("dirty", 15): 800, ("dirty", 20): 1600}

# Every capture is levelled to one RMS on the training signal (OUTPUT_DB then sets its playing
# level in the rig description). The fits run at a level four
# times higher; the model's output is linear in its head scale, so the written file plays at
# PLAY_RMS exactly (a power-of-two factor).
TRAIN_RMS = 0.1
PLAY_RMS = 0.025
PLAY_FACTOR = PLAY_RMS / TRAIN_RMS


def capture_key(rig, step):
    return f"{rig}-g{step:02d}"


def capture_file(rig, step):
    return os.path.join(RIGS[rig]["folder"], capture_key(rig, step) + ".neural")


def resample2(x, up):
    """Band-limited 2x up- or down-sampling of a whole signal (FFT zero-padding / truncation)."""
    n = len(x)
    X = np.fft.rfft(x)
    if up:
        Y = np.zeros(n + 1, dtype=complex)
        Y[: len(X)] = X
        return np.fft.irfft(Y, 2 * n) * 2
    return np.fft.irfft(X[: n // 2 + 1], n // 2) / 2


def triode(v, vco, fs):
    k, vgc, w = 4.0, 1.0, 0.25
    charge, leak = 0.02, math.exp(-1.0 / (0.030 * fs))

    def plate(g):
        u = k * (g + vco)
        sp = u if u > 30.0 else math.log1p(math.exp(u))
        return sp ** 1.5

    idle = plate(0.0)
    slope = (plate(1e-4) - plate(-1e-4)) / 2e-4
    out = np.empty(len(v))
    vc = 0.0
    log1p, exp = math.log1p, math.exp
    for i, x in enumerate(v.tolist()):
        g = x - vc
        over = g - vgc
        if over > 0.0:
            vc += charge * over
            g = vgc + w * log1p(over / w)
        vc *= leak
        u = k * (g + vco)
        sp = u if u > 30.0 else log1p(exp(u))
        out[i] = sp ** 1.5
    return -(out - idle) / slope


def reference_amp(x, rig, pre_gain):
    """The reference amplifier's output for x, before the capture's levelling."""
    p = RIGS[rig]
    x = fft_filter(np.asarray(x, dtype=np.float64), bilinear_fir(highpass1(20.0))) * pre_gain
    v = resample2(x, up=True)
    fs2 = 2 * FS
    between = bilinear_fir(chain(highpass1(120.0), lowpass1(9000.0)), fs=fs2)
    for i, stage in enumerate(p["stages"]):
        if i > 0:
            v = fft_filter(v, between)
        v = triode(v * stage["gain"], stage["vco"], fs2)
    v = fft_filter(v, bilinear_fir(tone_stack(*p["tone"]), fs=fs2))
    d, a = p["drive"], 0.15
    v = (np.tanh(d * v + a) - math.tanh(a)) / d
    y = resample2(v, up=False)
    return fft_filter(y, bilinear_fir(chain(highpass2(45.0), lowpass1(10000.0))))


# ----------------------------------------------------------------------------------------------
# Guitar-like test signals.

STRINGS = [82.41, 110.0, 146.83, 196.0, 246.94, 329.63]


def pluck(rng, f0, seconds, decay_s, brightness, pick):
    period = max(int(round(FS / f0)), 8)
    total = int(seconds * FS)
    # The pick's noise burst, darker for a soft or neck-pickup attack: a -12 dB/octave roll-off
    # above 200 Hz to 3.2 kHz.
    cutoff = 200.0 * 16.0 ** brightness
    spectrum = np.fft.rfft(rng.uniform(-1, 1, period))
    spectrum /= 1 + (np.fft.rfftfreq(period, 1 / FS) / cutoff) ** 2
    excitation = np.fft.irfft(spectrum, period)
    excitation = excitation - np.roll(excitation, max(1, int(pick * period)))
    excitation -= excitation.mean()
    loss = 10 ** (-3 * (period / FS) / decay_s)
    # The loop filter averages three neighbours of the sample one period back, so that the upper
    # harmonics die away well before the fundamental, as on a real string. Blocks are a period
    # minus one long, so every sample they read is already computed.
    y = np.zeros(total + period + 2)  # y[j + 1] is sample j; y[0] stays 0
    y[1 : period + 1] = excitation
    start = period
    while start < total:
        stop = min(start + period - 1, total)
        j = np.arange(start, stop) + 1
        y[j] = loss * (0.25 * y[j - period + 1] + 0.5 * y[j - period] + 0.25 * y[j - period - 1])
        start = stop
    out = y[1 : total + 1]
    peak = np.max(np.abs(out))
    return out / peak if peak > 0 else out


def guitar_signal(seconds, seed):
    rng = np.random.RandomState(seed)
    total = int(seconds * FS)
    x = np.zeros(total + 5 * FS)
    t = 0
    while t < total:
        kind = rng.choice(["note", "chord", "chug", "noise", "rest", "sustain"], p=[0.3, 0.27, 0.15, 0.1, 0.08, 0.1])
        level = 10 ** (rng.uniform(-40, -4) / 20)
        if kind == "note":
            f0 = STRINGS[rng.randint(6)] * 2 ** (rng.randint(13) / 12)
            length = rng.uniform(0.3, 3.0)
            note = pluck(rng, f0, length + 0.5, rng.uniform(0.3, 4.0), rng.uniform(0.2, 1.0), rng.uniform(0.08, 0.4))
            x[t : t + len(note)] += level * note
            t += int(length * FS)
        elif kind == "chord":
            root = rng.randint(8)
            count = rng.randint(4, 7)
            length = rng.uniform(0.8, 4.0)
            strum = rng.uniform(0.004, 0.03) * (1 if rng.rand() < 0.7 else -1)
            decay, bright = rng.uniform(0.8, 4.0), rng.uniform(0.3, 1.0)
            for i in range(count):
                s = i if strum > 0 else 5 - i
                f0 = STRINGS[s] * 2 ** ((root + (2 if 1 <= s <= 3 else 0)) / 12)
                note = pluck(rng, f0, length + 0.5, decay, bright, rng.uniform(0.1, 0.3))
                at = t + int(i * abs(strum) * FS)
                x[at : at + len(note)] += level / count * 2 * note
            t += int(length * FS)
        elif kind == "chug":
            f0 = STRINGS[rng.randint(3)] * 2 ** (rng.randint(6) / 12)
            gap = rng.uniform(0.1, 0.25)
            for _ in range(rng.randint(3, 9)):
                note = pluck(rng, f0, gap, rng.uniform(0.05, 0.2), rng.uniform(0.3, 0.8), 0.15)
                x[t : t + len(note)] += level * note
                t += int(gap * FS)
        elif kind == "noise":
            length = int(rng.uniform(0.05, 0.3) * FS)
            # A muted strum or pick scrape: noise rolled off above 800 Hz, dying away.
            spectrum = np.fft.rfft(rng.uniform(-1, 1, length))
            spectrum /= 1 + (np.fft.rfftfreq(length, 1 / FS) / 800.0) ** 2
            burst = np.fft.irfft(spectrum, length)
            burst *= np.exp(-np.arange(length) / (length / 3)) / np.max(np.abs(burst))
            x[t : t + length] += level * burst
            t += length + int(rng.uniform(0.05, 0.3) * FS)
        elif kind == "sustain":
            # A held note that barely decays, as a sustaining guitar gives at high levels.
            f0 = STRINGS[rng.randint(6)] * 2 ** (rng.randint(13) / 12)
            length = rng.uniform(1.5, 4.0)
            level = 10 ** (rng.uniform(-30, -4) / 20)
            note = pluck(rng, f0, length, rng.uniform(6.0, 12.0), rng.uniform(0.2, 0.8), rng.uniform(0.1, 0.4))
            fade = np.minimum(1.0, (len(note) - np.arange(len(note))) / (0.05 * FS))
            x[t : t + len(note)] += level * note * fade
            t += len(note)
        else:
            t += int(rng.uniform(0.1, 0.6) * FS)
    x = x[:total]
    x = fft_filter(x, bilinear_fir(chain(highpass1(60.0), lowpass2(3500.0, 1.4))))
    peak = np.max(np.abs(x))
    return (x * min(1.0, 0.7 / peak)).astype(np.float64)


# ----------------------------------------------------------------------------------------------
# The WaveNet, laid out exactly as the product's loader builds it.

DILATIONS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 512]
ARRAYS = [dict(input_size=1, channels=16, head_size=8, head_bias=False),
          dict(input_size=16, channels=8, head_size=1, head_bias=True)]
RECEPTIVE = 1 + len(ARRAYS) * sum(2 * d for d in DILATIONS)


class LayerArray(nn.Module):
    def __init__(self, input_size, channels, head_size, head_bias):
        super().__init__()
        self.rechannel = nn.Conv1d(input_size, channels, 1, bias=False)
        self.convs = nn.ModuleList(nn.Conv1d(channels, channels, 3, dilation=d) for d in DILATIONS)
        self.mixins = nn.ModuleList(nn.Conv1d(1, channels, 1, bias=False) for _ in DILATIONS)
        self.mixes = nn.ModuleList(nn.Conv1d(channels, channels, 1) for _ in DILATIONS)
        self.head = nn.Conv1d(channels, head_size, 1, bias=head_bias)

    def forward(self, x, condition, head):
        h = self.rechannel(x)
        for conv, mixin, mix, d in zip(self.convs, self.mixins, self.mixes, DILATIONS):
            z = torch.tanh(conv(F.pad(h, (2 * d, 0))) + mixin(condition))
            head = z if head is None else head + z
            h = h + mix(z)
        return h, self.head(head)

    def weights(self):
        out = [self.rechannel.weight]
        for conv, mixin, mix in zip(self.convs, self.mixins, self.mixes):
            out += [conv.weight, conv.bias, mixin.weight, mix.weight, mix.bias]
        out.append(self.head.weight)
        if self.head.bias is not None:
            out.append(self.head.bias)
        return out


class WaveNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.arrays = nn.ModuleList(LayerArray(**a) for a in ARRAYS)
        self.head_scale = nn.Parameter(torch.tensor(0.02))

    def forward(self, x):  # x: batch x 1 x frames
        h, head = x, None
        for array in self.arrays:
            h, head = array(h, x, head)
        return self.head_scale * head

    def flat_weights(self):
        parts = [w.detach().reshape(-1) for a in self.arrays for w in a.weights()]
        parts.append(self.head_scale.detach().reshape(1))
        return torch.cat(parts).numpy().astype(np.float32)

    def config(self):
        layers = []
        for a in ARRAYS:
            layers.append({"input_size": a["input_size"], "condition_size": 1, "channels": a["channels"],
                           "head_size": a["head_size"], "head_bias": a["head_bias"], "kernel_size": 3,
                           "dilations": DILATIONS, "activation": "Tanh"})
        return {"layers": layers, "head_scale": 0.02}


def run(model, x, chunk=1 << 16):
    """Output of the model for a whole signal, in chunks with enough history. The model has heard
    silence before the signal, as the reference amplifier has: the layers' zero padding is not
    the state that silence leaves, so without it the first receptive field would be wrong."""
    out = np.empty(len(x), dtype=np.float32)
    xt = torch.from_numpy(np.concatenate([np.zeros(RECEPTIVE, dtype=np.float32), np.asarray(x, dtype=np.float32)]))
    with torch.no_grad():
        for start in range(0, len(x), chunk):
            at = start + RECEPTIVE
            y = model(xt[at - RECEPTIVE : at + chunk].reshape(1, 1, -1)).reshape(-1)
            out[start : start + chunk] = y[RECEPTIVE:].numpy()
    return out


def short(v):
    """A float32 value in the fewest digits that still read back as the same float32."""
    return float(f"{float(v):.9g}")


def esr(y, target):
    return float(np.sum((y - target) ** 2) / np.sum(target ** 2))


def fit(name, x_train, y_train, x_val, y_val, steps, seed, start=None, lr=None, check_every=0, on_better=None):
    torch.manual_seed(seed)
    rng = np.random.RandomState(seed)
    model = WaveNet()
    if start is not None:
        set_flat_weights(model, start)
    # A capture that starts from its neighbour's weights is already close: a gentler rate.
    if lr is None:
        lr = 4e-3 if start is None else 1.5e-3
    opt = torch.optim.Adam(model.parameters(), lr=lr)
    sched = torch.optim.lr_scheduler.LambdaLR(opt, lambda s: 0.05 ** (s / steps))
    frames, batch = 8192, 8
    xt = torch.from_numpy(x_train.astype(np.float32))
    yt = torch.from_numpy(y_train.astype(np.float32))
    floor = 0.2 * batch * frames * float(np.mean(y_train ** 2))
    emphasis = float(np.mean((y_train[1:] - 0.85 * y_train[:-1]) ** 2) / np.mean(y_train ** 2))
    began = time.time()
    for step in range(steps):
        starts = rng.randint(0, len(x_train) - frames - RECEPTIVE, batch)
        xb = torch.stack([xt[s : s + RECEPTIVE + frames] for s in starts]).unsqueeze(1)
        yb = torch.stack([yt[s + RECEPTIVE : s + RECEPTIVE + frames] for s in starts]).unsqueeze(1)
        pred = model(xb)[..., RECEPTIVE:]
        # Error-to-signal ratio over the batch, plain and with a first-order pre-emphasis so the
        # top end counts too. The reference energy has a floor, so that a batch of near silence
        # cannot blow up.
        e, t = pred - yb, yb
        loss = e.pow(2).sum() / torch.clamp(t.pow(2).sum(), min=floor)
        e, t = e[..., 1:] - 0.85 * e[..., :-1], t[..., 1:] - 0.85 * t[..., :-1]
        loss = loss + e.pow(2).sum() / torch.clamp(t.pow(2).sum(), min=floor * emphasis)
        opt.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        sched.step()
        if step % 50 == 0 or step == steps - 1:
            print(f"  {name} step {step:4d}  loss {loss.item():.5f}  {time.time() - began:.0f} s", flush=True)
        # A long run hands on its best weights as it goes (by the held-out error), so that it can
        # be stopped at any time.
        if check_every and on_better and (step + 1) % check_every == 0 and step + 1 < steps:
            figure = esr(run(model, x_val), y_val.astype(np.float32))
            print(f"  {name} step {step + 1}: held-out {10 * math.log10(figure):.2f} dB", flush=True)
            on_better(model, figure)
    figure = esr(run(model, x_val), y_val.astype(np.float32))
    print(f"{name}: error-to-signal ratio on held-out signal {figure:.5f} ({10 * math.log10(figure):.1f} dB)", flush=True)
    return model, figure


def set_flat_weights(model, flat):
    """The inverse of WaveNet.flat_weights: weights in the order the loader reads them."""
    flat = torch.from_numpy(np.asarray(flat, dtype=np.float32))
    at = 0
    with torch.no_grad():
        for a in model.arrays:
            for w in a.weights():
                w.copy_(flat[at : at + w.numel()].reshape(w.shape))
                at += w.numel()
        model.head_scale.copy_(flat[at])
        at += 1
    if at != len(flat):
        raise ValueError(f"weights of another size: {len(flat)} for {at}")


def read_capture(path):
    with open(path) as f:
        doc = json.load(f)
    model = WaveNet()
    set_flat_weights(model, doc["weights"])
    return model, doc["metadata"]


def model_text(model, figure, rig, step, pre_gain):
    weights = ",".join(f"{w:.9g}" for w in model.flat_weights().tolist())
    head = {"version": "0.5.4", "architecture": "WaveNet", "config": model.config(),
            "sample_rate": FS, "metadata": {"modeled_by": "Quorvela factory fit",
                                             "reference": "own reference amplifier (not a real amplifier)",
                                             "rig": rig, "gain_step": step, "pre_gain": pre_gain,
                                             "validation_esr": round(figure, 6)}}
    text = json.dumps(head, indent=1)
    return text[:-2] + ',\n "weights": [' + weights + "]\n}\n"


def harmonic_figures(rig, pre_gain, scale, level_db, f0=200.0):
    """Gain of the fundamental and total harmonic distortion for a sine at `level_db` peak."""
    n = np.arange(int(1.5 * FS))
    x = 10 ** (level_db / 20) * np.sin(2 * np.pi * f0 * n / FS)
    return analyse(x, reference_amp(x, rig, pre_gain) * scale, level_db, f0)


def analyse(x, y, level_db, f0):
    tail = y[FS // 2 : FS // 2 + FS]
    n = np.arange(len(tail))
    amp = [abs(2 * np.mean(tail * np.exp(-2j * np.pi * f0 * h * n / FS))) for h in range(1, 11)]
    return {"level_db": level_db, "gain_db": 20 * math.log10(amp[0] / 10 ** (level_db / 20)),
            "thd": math.sqrt(sum(a * a for a in amp[1:])) / amp[0]}


def signals(train_seconds):
    x_train = guitar_signal(train_seconds, seed=2811)
    x_val = guitar_signal(8.0, seed=2812)
    return x_train, x_val


def fit_capture(entry, x_train, x_val, out, steps_scale):
    rig, step, pre_gain, start_step, steps = entry
    key = capture_key(rig, step)
    t0 = time.time()
    y_train = reference_amp(x_train, rig, pre_gain)
    scale = TRAIN_RMS / float(np.sqrt(np.mean(y_train ** 2)))
    y_train, y_val = y_train * scale, reference_amp(x_val, rig, pre_gain) * scale
    print(f"{key}: reference rendered in {time.time() - t0:.0f} s, levelled by {scale:.3f}, "
          f"training peak {np.max(np.abs(y_train)):.3f}", flush=True)
    start = None
    if start_step is not None:
        path = os.path.join(out, capture_file(rig, start_step))
        # When the fits are shared out over several runs, the neighbour may still be training.
        while not os.path.exists(path):
            time.sleep(20)
        time.sleep(2)
        start = read_capture(path)[0]
        with torch.no_grad():
            start.head_scale.div_(PLAY_FACTOR)
        start = start.flat_weights()
    model, figure = fit(key, x_train, y_train, x_val, y_val, max(1, int(steps * steps_scale)), seed=28 + step, start=start)
    with torch.no_grad():
        model.head_scale.mul_(PLAY_FACTOR)
    path = os.path.join(out, capture_file(rig, step))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "w") as f:
        f.write(model_text(model, figure, rig, step, pre_gain))
    os.replace(path + ".part", path)


def refine_capture(entry, steps, x_train, x_val, out, round_=1, lr=5e-4, extra=(), check_every=0):
    """More training of a fitted capture from its own weights, at a lower rate; the refined weights
    are kept only when the held-out error fell. Each round draws other training batches. Extra
    training signals (other seeds) widen what the model sees; the level is still set on the first
    training signal, so that every capture plays alike loud."""
    rig, step, pre_gain = entry[:3]
    key = capture_key(rig, step)
    path = os.path.join(out, capture_file(rig, step))
    model, meta = read_capture(path)
    y_train = reference_amp(x_train, rig, pre_gain)
    scale = TRAIN_RMS / float(np.sqrt(np.mean(y_train ** 2)))
    y_train, y_val = y_train * scale, reference_amp(x_val, rig, pre_gain) * scale
    if len(extra):
        y_train = np.concatenate([y_train] + [reference_amp(x, rig, pre_gain) * scale for x in extra])
        x_train = np.concatenate([x_train] + list(extra))
    with torch.no_grad():
        model.head_scale.div_(PLAY_FACTOR)
    best = [meta["validation_esr"]]

    def keep(candidate, figure):
        if figure >= best[0]:
            return
        best[0] = figure
        flat = candidate.flat_weights()
        written = WaveNet()
        set_flat_weights(written, flat)
        with torch.no_grad():
            written.head_scale.mul_(PLAY_FACTOR)
        with open(path + ".part", "w") as f:
            f.write(model_text(written, figure, rig, step, pre_gain))
        os.replace(path + ".part", path)
        print(f"{key}: written at {10 * math.log10(figure):.2f} dB", flush=True)

    refined, figure = fit(key + " refined", x_train, y_train, x_val, y_val, steps, seed=1028 + step + 1000 * (round_ - 1),
                          start=model.flat_weights(), lr=lr, check_every=check_every, on_better=keep)
    keep(refined, figure)
    if best[0] == meta["validation_esr"]:
        print(f"{key}: kept as it was ({meta['validation_esr']:.5f})", flush=True)


def remeasure(out, x_train, x_val):
    """Measures every committed capture on the held-out signal again and records the figure (the
    weights stay as they are)."""
    for rig, step, pre_gain, _, _ in CAPTURES:
        path = os.path.join(out, capture_file(rig, step))
        model, meta = read_capture(path)
        scale = level_scale(rig, pre_gain, x_train)
        figure = esr(run(model, x_val), (reference_amp(x_val, rig, pre_gain) * scale).astype(np.float32))
        print(f"{capture_key(rig, step)}: held-out {10 * math.log10(meta['validation_esr']):.2f} dB as recorded, "
              f"{10 * math.log10(figure):.2f} dB now", flush=True)
        with open(path + ".part", "w") as f:
            f.write(model_text(model, figure, rig, step, pre_gain))
        os.replace(path + ".part", path)


def level_scale(rig, pre_gain, x_train):
    return PLAY_RMS / float(np.sqrt(np.mean(reference_amp(x_train, rig, pre_gain) ** 2)))


def write_expected(out, expected_path, x_train):
    """A short probe with the output each committed capture gives for it, and the reference's sine
    figures, for the C++ tests."""
    probe = np.concatenate([np.zeros(8192), 0.4 * pluck(np.random.RandomState(7), 196.0, 0.05, 0.5, 0.8, 0.2)])
    probe = probe.astype(np.float32)
    expected = {"note": "made by tools/fit-factory-captures.py", "leading_zeros": 8192,
                "input": [short(v) for v in probe[8192:]], "captures": {}}
    for rig, step, pre_gain, _, _ in CAPTURES:
        path = os.path.join(out, capture_file(rig, step))
        model, meta = read_capture(path)
        scale = level_scale(rig, pre_gain, x_train)
        figures = [harmonic_figures(rig, pre_gain, scale, level) for level in (-30.0, -10.0)]
        for fig in figures:
            print(f"  {capture_key(rig, step)} reference at {fig['level_db']:.0f} dBFS: gain {fig['gain_db']:.1f} dB, "
                  f"THD {100 * fig['thd']:.2f} %", flush=True)
        # The file holds float32 weights exactly, so the C++ model must give these samples.
        output = run(model, probe)[8192:]
        expected["captures"][capture_key(rig, step)] = {
            "rig": rig, "step": step, "file": capture_file(rig, step), "validation_esr": meta["validation_esr"],
            "output": [short(v) for v in output], "reference_sine": figures}
    os.makedirs(os.path.dirname(expected_path), exist_ok=True)
    with open(expected_path, "w") as f:
        json.dump(expected, f, indent=1)
        f.write("\n")


# ----------------------------------------------------------------------------------------------
# The rig descriptions: the gain-stepped capture set and the tone controls.

TONE_GRID = dict(f_lo=20.0, f_hi=20000.0, points=61)
TONE_SWEEP = 10
# The output section's controls, flat at their middle setting (where the captures are fitted):
# presence and depth shelves of the power amplifier's feedback, and the bright switch's shelf.
PRESENCE = dict(type="high_shelf", hz=3500.0, q=0.7, range_db=[-6.0, 6.0])
DEPTH = dict(type="low_shelf", hz=90.0, q=0.7, range_db=[-6.0, 6.0])
BRIGHT = dict(type="high_shelf", hz=1800.0, q=0.7, gain_db=5.0)


def pot_at(norm, fitted):
    """Knob position (0..1) to pot setting: the middle of the knob is the setting fitted."""
    if norm <= 0.5:
        return fitted * norm / 0.5
    return fitted + (1.0 - fitted) * (norm - 0.5) / 0.5


def tone_stack_control(rig, name, which):
    """One knob of the passive tone stack as measured responses: at each knob step, the stack's
    response with that pot moved, relative to the response the captures were fitted with."""
    fitted = RIGS[rig]["tone"]
    f = np.geomspace(TONE_GRID["f_lo"], TONE_GRID["f_hi"], TONE_GRID["points"])
    s = 2j * np.pi * f
    base = np.abs(tone_stack_raw(*fitted)(s))
    positions = []
    for step in range(TONE_SWEEP + 1):
        norm = step / TONE_SWEEP
        setting = list(fitted)
        setting[which] = pot_at(norm, fitted[which])
        # The make-up gain stays that of the fitted setting, as a knob on the amplifier would.
        db = 20 * np.log10(np.abs(tone_stack_raw(*setting)(s)) / base)
        positions.append({"value": str(step), "label": str(step), "norm": norm,
                          "db": [round(float(v), 3) for v in db]})
    return {"name": name, "sweep": TONE_SWEEP, "placement": "post", "reference": str(TONE_SWEEP // 2),
            "default": str(TONE_SWEEP // 2), "grid": TONE_GRID, "positions": positions}


def shelf_control(name, section):
    return {"name": name, "sweep": TONE_SWEEP, "placement": "post", "reference": str(TONE_SWEEP // 2),
            "default": str(TONE_SWEEP // 2), "sections": [section]}


def bright_control():
    return {"name": "Bright", "placement": "post", "reference": "Off", "default": "Off",
            "positions": [{"value": "Off", "label": "Off", "sections": []},
                          {"value": "On", "label": "On", "sections": [BRIGHT]}]}


RIG_TEXT = {
    "clean": dict(name="Clean", tone_type="clean",
                  voicing="Clean: one triode stage, near-linear when played softly at low gain, "
                          "compressing with even harmonics when driven"),
    "dirty": dict(name="Dirty", tone_type="crunch",
                  voicing="Dirty: two triode stages, from the edge of break-up to full saturation along the "
                          "Gain knob, a mid-scooped tone stack and a pushed power stage"),
}


def write_rigs(out):
    for rig, text in RIG_TEXT.items():
        steps = [e[1] for e in CAPTURES if e[0] == rig]
        files = []
        for step in sorted(steps):
            entry = {"file": os.path.basename(capture_file(rig, step)), "settings": {"Gain": str(step)},
                     "output_db": OUTPUT_DB[(rig, step)]}
            path = os.path.join(out, capture_file(rig, step))
            if os.path.exists(path):
                entry["esr"] = read_capture(path)[1]["validation_esr"]
            files.append(entry)
        stage = {
            "kind": "neural", "slot": "amp",
            "gear": {"make": "Brannoch", "model": "Quorvela " + text["name"], "type": "amp"},
            "tone_type": text["tone_type"], "voicing": text["voicing"],
            "circuit": "triode stages with grid-current clipping, passive treble/bass/middle tone stack, "
                       "push-pull power stage soft clip",
            "controls": [{"name": "Gain", "role": "gain", "values": [str(v) for v in sorted(steps)],
                          "labels": [f"{10 * v / GAIN_SWEEP:g}" for v in sorted(steps)], "sweep": GAIN_SWEEP}],
            "files": files,
            "tone": [tone_stack_control(rig, "Bass", 1), tone_stack_control(rig, "Middle", 2),
                     tone_stack_control(rig, "Treble", 0), shelf_control("Presence", PRESENCE),
                     shelf_control("Depth", DEPTH), bright_control()],
        }
        doc = {"format": "dunrig", "schema": 1, "rig_id": RIGS[rig]["folder"], "family_id": "Quorvela",
               "name": text["name"],
               "modeled_by": "Quorvela factory fit of our own reference amplifier (not a capture of a real amplifier)",
               "chain": [stage]}
        with open(os.path.join(out, RIGS[rig]["folder"], "rig.json"), "w") as f:
            json.dump(doc, f, indent=1)
            f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--steps-scale", type=float, default=1.0, help="scales every capture's training steps")
    parser.add_argument("--train-seconds", type=float, default=40.0)
    parser.add_argument("--captures", default="", help="comma-separated keys (e.g. dirty-g10) to fit; default all")
    parser.add_argument("--refine", default="", help="comma-separated keys to refine only (the second round)")
    parser.add_argument("--round", type=int, default=1, help="the refining round (another round draws other batches)")
    parser.add_argument("--refine-rate", type=float, default=5e-4, help="the learning rate a refining round starts at")
    parser.add_argument("--extra-signals", type=int, default=0,
                        help="a refining round also trains on this many more 40 s signals of other seeds")
    parser.add_argument("--check-every", type=int, default=0,
                        help="a refining round writes its best weights every this many steps")
    parser.add_argument("--remeasure", action="store_true",
                        help="measure the committed captures' held-out errors again, then write as --no-fit")
    parser.add_argument("--no-fit", action="store_true", help="only write the rig descriptions and test figures")
    parser.add_argument("--rigs-only", action="store_true", help="only write the rig descriptions")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--out", default=os.path.join(ROOT, "data", "factory"))
    parser.add_argument("--expected", default=os.path.join(ROOT, "tests", "data", "modelfiles", "factory-captures.json"))
    args = parser.parse_args()
    torch.set_num_threads(args.threads)

    if args.rigs_only:
        write_rigs(args.out)
        return 0
    began = time.time()
    x_train, x_val = signals(args.train_seconds)
    print(f"signals made in {time.time() - began:.0f} s", flush=True)
    wanted = [k for k in args.captures.split(",") if k]
    refining = [k for k in args.refine.split(",") if k]
    extra = [guitar_signal(40.0, seed=2900 + i) for i in range(args.extra_signals)]
    if args.remeasure:
        remeasure(args.out, x_train, x_val)
    elif not args.no_fit:
        for entry in CAPTURES:
            if not refining and (not wanted or capture_key(entry[0], entry[1]) in wanted):
                fit_capture(entry, x_train, x_val, args.out, args.steps_scale)
        for entry in CAPTURES:
            steps = REFINE.get((entry[0], entry[1]), 0)
            if steps > 0 and ((not wanted and not refining) or capture_key(entry[0], entry[1]) in refining):
                refine_capture(entry, max(1, int(steps * args.steps_scale)), x_train, x_val, args.out, args.round,
                               args.refine_rate, extra, args.check_every)
    if not wanted and not refining:
        write_rigs(args.out)
        write_expected(args.out, args.expected, x_train)
    print(f"done in {time.time() - began:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
