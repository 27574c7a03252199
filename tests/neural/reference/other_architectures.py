#!/usr/bin/env python3
"""Independent reference for the LSTM, Linear and ConvNet models.

Builds small models from seeded random weights, runs them sample by sample in plain Python
(double precision) and writes model descriptions, inputs and expected outputs to
tests/data/neural/other_architectures.json. Run it again only when the cases change.
"""
import json
import math
import os
import random

rng = random.Random(20261231)


def rand(n, scale=0.5):
    return [round(rng.uniform(-scale, scale), 6) for _ in range(n)]


def signal(n, channels):
    return [[round(0.8 * math.sin(0.05 * (i + 1) * (c + 1)) + 0.1 * rng.uniform(-1, 1), 6)
             for i in range(n)] for c in range(channels)]


def sigmoid(x):
    return 1.0 / (1.0 + math.exp(-x))


def lstm(cfg, w, x):
    L, I, H = cfg["num_layers"], cfg["input_size"], cfg["hidden_size"]
    cin, cout = cfg.get("in_channels", 1), cfg.get("out_channels", 1)
    pos = 0

    def take(n):
        nonlocal pos
        v = w[pos:pos + n]
        pos += n
        return v

    cells = []
    for k in range(L):
        width = I if k == 0 else H
        W = [take(width + H) for _ in range(4 * H)]
        b = take(4 * H)
        h = take(H)
        c = take(H)
        cells.append({"W": W, "b": b, "h": h, "c": c, "I": width})
    head = [take(H) for _ in range(cout)]
    hb = take(cout)
    assert pos == len(w)
    n = len(x[0])
    out = [[0.0] * n for _ in range(cout)]
    for i in range(n):
        inp = [x[j][i] if j < cin else 0.0 for j in range(max(I, cin))]
        if L == 0:
            y = [inp[c] if c < min(cin, cout) else 0.0 for c in range(cout)]
        else:
            v = inp[:I]
            for cell in cells:
                xh = v + cell["h"]
                g = [sum(a * b for a, b in zip(row, xh)) + bb for row, bb in zip(cell["W"], cell["b"])]
                for j in range(H):
                    cell["c"][j] = sigmoid(g[H + j]) * cell["c"][j] + sigmoid(g[j]) * math.tanh(g[2 * H + j])
                cell["h"] = [sigmoid(g[3 * H + j]) * math.tanh(cell["c"][j]) for j in range(H)]
                v = cell["h"]
            y = [sum(a * b for a, b in zip(row, v)) + bb for row, bb in zip(head, hb)]
        for c in range(cout):
            out[c][i] = y[c]
    return out


def linear(cfg, w, x):
    rf, bias = cfg["receptive_field"], cfg["bias"]
    cin, cout = cfg.get("in_channels", 1), cfg.get("out_channels", 1)
    taps, b = w[:rf], (w[rf] if bias else 0.0)
    n = len(x[0])
    out = [[0.0] * n for _ in range(cout)]
    for c in range(min(cin, cout)):
        for i in range(n):
            out[c][i] = sum(taps[t] * x[c][i - t] for t in range(rf) if i - t >= 0) + b
    return out


def act(name, v):
    if name == "Tanh":
        return math.tanh(v)
    if name == "ReLU":
        return max(0.0, v)
    raise ValueError(name)


def convnet(cfg, w, x):
    C, dil, bn, a = cfg["channels"], cfg["dilations"], cfg["batchnorm"], cfg["activation"]
    cin, cout = cfg.get("in_channels", 1), cfg.get("out_channels", 1)
    pos = 0

    def take(n):
        nonlocal pos
        v = w[pos:pos + n]
        pos += n
        return v

    blocks = []
    for k, d in enumerate(dil):
        width = cin if k == 0 else C
        # weight[out][in][tap]: tap 0 weighs the older frame
        W = [[take(2) for _ in range(width)] for _ in range(C)]
        b = [0.0] * C if bn else take(C)
        scale, loc = [1.0] * C, [0.0] * C
        if bn:
            mean, var, g, beta = take(C), take(C), take(C), take(C)
            eps = take(1)[0]
            scale = [g[j] / math.sqrt(eps + var[j]) for j in range(C)]
            loc = [beta[j] - mean[j] * scale[j] for j in range(C)]
        blocks.append((d, W, b, scale, loc))
    head = [take(C) for _ in range(cout)]
    hb = take(cout)
    assert pos == len(w)
    n = len(x[0])
    sig = x
    for d, W, b, scale, loc in blocks:
        nxt = [[0.0] * n for _ in range(C)]
        for o in range(C):
            for i in range(n):
                s = b[o]
                for j in range(len(sig)):
                    old = sig[j][i - d] if i - d >= 0 else 0.0
                    s += W[o][j][0] * old + W[o][j][1] * sig[j][i]
                if bn:
                    s = s * scale[o] + loc[o]
                nxt[o][i] = act(a, s)
        sig = nxt
    return [[sum(head[c][j] * sig[j][i] for j in range(C)) + hb[c] for i in range(n)] for c in range(cout)]


def lstm_weights(cfg):
    L, I, H = cfg["num_layers"], cfg["input_size"], cfg["hidden_size"]
    n = 0
    for k in range(L):
        width = I if k == 0 else H
        n += 4 * H * (width + H) + 4 * H + 2 * H
    return n + cfg.get("out_channels", 1) * (H + 1)


def convnet_weights(cfg):
    C, bn = cfg["channels"], cfg["batchnorm"]
    n = 0
    for k, _ in enumerate(cfg["dilations"]):
        width = cfg.get("in_channels", 1) if k == 0 else C
        n += C * width * 2 + (4 * C + 1 if bn else C)
    return n + cfg.get("out_channels", 1) * (C + 1)


def fix_batchnorm(cfg, w):
    # Variances must be positive and epsilon small: rewrite those slots.
    C = cfg["channels"]
    pos = 0
    for k, _ in enumerate(cfg["dilations"]):
        width = cfg.get("in_channels", 1) if k == 0 else C
        pos += C * width * 2
        pos += C  # means
        for j in range(C):
            w[pos + j] = round(0.5 + abs(w[pos + j]), 6)
        pos += 3 * C
        w[pos] = 1e-5
        pos += 1
    return w


cases = []
N = 96

for name, cfg, channels in [
    ("lstm two layers", {"num_layers": 2, "input_size": 1, "hidden_size": 3}, 1),
    ("lstm wide input", {"num_layers": 1, "input_size": 3, "hidden_size": 4, "in_channels": 2, "out_channels": 2}, 2),
    ("lstm no layers", {"num_layers": 0, "input_size": 2, "hidden_size": 2, "in_channels": 2, "out_channels": 3}, 2),
]:
    w = rand(lstm_weights(cfg))
    x = signal(N, channels)
    cases.append({"name": name, "architecture": "LSTM", "config": cfg, "weights": w, "input": x,
                  "output": lstm(cfg, w, x)})

for name, cfg in [
    ("linear direct", {"receptive_field": 7, "bias": True}),
    ("linear fft small partitions", {"receptive_field": 600, "bias": True, "implementation": "FFT"}),
    ("linear fft middle partitions", {"receptive_field": 2100, "bias": False, "in_channels": 2, "out_channels": 1}),
]:
    w = rand(cfg["receptive_field"] + (1 if cfg["bias"] else 0), 0.1)
    x = signal(2 * N if cfg["receptive_field"] < 1000 else 3000, cfg.get("in_channels", 1))
    cases.append({"name": name, "architecture": "Linear", "config": cfg, "weights": w, "input": x,
                  "output": linear(cfg, w, x)})

for name, cfg in [
    ("convnet batchnorm tanh", {"channels": 3, "dilations": [1, 2, 4], "batchnorm": True, "activation": "Tanh"}),
    ("convnet bias relu", {"channels": 2, "dilations": [1, 3], "batchnorm": False, "activation": "ReLU",
                           "in_channels": 2, "out_channels": 2}),
]:
    w = rand(convnet_weights(cfg))
    if cfg["batchnorm"]:
        w = fix_batchnorm(cfg, w)
    x = signal(N, cfg.get("in_channels", 1))
    cases.append({"name": name, "architecture": "ConvNet", "config": cfg, "weights": w, "input": x,
                  "output": convnet(cfg, w, x)})

here = os.path.dirname(os.path.abspath(__file__))
target = os.path.join(here, "..", "..", "data", "neural", "other_architectures.json")
with open(target, "w") as f:
    json.dump({"cases": cases}, f, separators=(",", ":"))
print("wrote", len(cases), "cases to", os.path.normpath(target))
