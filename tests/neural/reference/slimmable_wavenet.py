#!/usr/bin/env python3
"""Independent reference for the slimmable WaveNet.

For each size: picks the channel count of every layer array, cuts the full weights into their
blocks (row, column, tap arrays), keeps the leading rows and columns of each, and runs the
smaller WaveNet through the plain-Python WaveNet reference (tests/neural/wavenet_golden.py).
Writes tests/data/neural/slimmable_wavenet.json. Run it again only when the cases change.
"""
import copy
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import wavenet_golden as wg  # noqa: E402

OUT = os.path.join(HERE, "..", "..", "data", "neural", "slimmable_wavenet.json")


def per_layer(p, key, default):
    n = len(p["dilations"])
    v = p.get(key, default)
    return v if isinstance(v, list) else [v] * n


def modes_of(p):
    if "gating_mode" in p:
        return per_layer(p, "gating_mode", "none")
    return ["gated" if p.get("gated", False) else "none"] * len(p["dilations"])


def layer1x1_active(p):
    return p.get("layer1x1", {"active": True})["active"]


def head1x1(p):
    return p.get("head1x1", {"active": False, "out_channels": p["channels"], "groups": 1})


def head_of(p):
    if p.get("head") is not None:
        return p["head"]["out_channels"], p["head"]["bias"]
    return p["head_size"], p["head_bias"]


def blocks(p, d):
    """Weight blocks of one array in reading order: (rows, columns, taps, bias) for the sizes d."""
    kernels = p["kernel_sizes"] if "kernel_sizes" in p else [p["kernel_size"]] * len(p["dilations"])
    h1 = head1x1(p)
    out = [(d["C"], d["I"], 1, False)]
    for i, mode in enumerate(modes_of(p)):
        g = 1 if mode == "none" else 2
        out.append((g * d["B"], d["C"], kernels[i], True))
        out.append((g * d["B"], d["K"], 1, False))
        if layer1x1_active(p):
            out.append((d["C"], d["B"], 1, True))
        if h1["active"]:
            out.append((d["H"], d["B"], 1, True))
        dims = {"conv_pre_film": d["C"], "conv_post_film": g * d["B"], "input_mixin_pre_film": d["K"],
                "input_mixin_post_film": g * d["B"], "activation_pre_film": g * d["B"],
                "activation_post_film": d["B"], "layer1x1_post_film": d["C"], "head1x1_post_film": d["H"]}
        for key in wg.FILM_KEYS:
            fp = wg.film_params(p, key)
            if fp is None:
                continue
            if key == "layer1x1_post_film" and not layer1x1_active(p):
                continue
            if key == "head1x1_post_film" and not h1["active"]:
                continue
            s = 2 if fp["shift"] else 1
            out.append((s * dims[key], d["K"], 1, True))
    head_size, head_bias = head_of(p)
    out.append((d["Hd"], d["H"] if h1["active"] else d["B"], 1, head_bias))
    return out


def allowed_of(p):
    s = p.get("slimmable")
    if not isinstance(s, dict):
        return []
    assert s.get("method") == "slice_channels_uniform"
    lst = s.get("kwargs", {}).get("allowed_channels")
    if lst is None:
        return list(range(1, p["channels"] + 1))
    return [int(v) for v in lst]  # int() truncates toward zero


def channels_for(layers, size):
    out = []
    for p in layers:
        a = allowed_of(p)
        out.append(p["channels"] if not a else a[min(len(a) - 1, int(math.floor(len(a) * size)))])
    return out


def dims(p, c, input_size, head_size):
    C = p["channels"]
    B = p.get("bottleneck", C)
    b = max(1, c * B // C) if layer1x1_active(p) else c
    return {"C": c, "B": b, "I": input_size, "Hd": head_size, "K": p["condition_size"],
            "H": head1x1(p)["out_channels"]}


def slim(config, weights, channels):
    layers = config["layers"]
    full = [dims(p, p["channels"], p["input_size"], head_of(p)[0]) for p in layers]
    kept = []
    for i, p in enumerate(layers):
        input_size = p["input_size"] if i == 0 else channels[i - 1]
        head_size = channels[i + 1] if i + 1 < len(layers) else head_of(p)[0]
        kept.append(dims(p, channels[i], input_size, head_size))

    pos = 0
    out = []
    for p, f, k in zip(layers, full, kept):
        for (rows, cols, taps, bias), (krows, kcols, _, _) in zip(blocks(p, f), blocks(p, k)):
            m = [[[0.0] * taps for _ in range(cols)] for _ in range(rows)]
            for r in range(rows):
                for c in range(cols):
                    for t in range(taps):
                        m[r][c][t] = weights[pos]
                        pos += 1
            out += [m[r][c][t] for r in range(krows) for c in range(kcols) for t in range(taps)]
            if bias:
                out += weights[pos:pos + krows]
                pos += rows
    out.append(weights[pos])  # head_scale
    assert pos + 1 == len(weights), (pos, len(weights))

    sliced = copy.deepcopy(config)
    for p, k in zip(sliced["layers"], kept):
        p.pop("slimmable", None)
        p["channels"], p["bottleneck"], p["input_size"] = k["C"], k["B"], k["I"]
        if p.get("head") is not None:
            p["head"]["out_channels"] = k["Hd"]
        else:
            p["head_size"] = k["Hd"]
    return sliced, out


def slim_method(**kwargs):
    s = {"method": "slice_channels_uniform"}
    if kwargs:
        s["kwargs"] = kwargs
    return s


CASES = {
    "two_arrays": ({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 4, "bottleneck": 2, "head_size": 3,
         "head_bias": False, "kernel_size": 3, "dilations": [1, 2], "activation": "Tanh", "gated": True,
         "conv_post_film": {}, "activation_post_film": {"shift": False},
         "slimmable": slim_method(allowed_channels=[2, 4])},
        {"input_size": 4, "condition_size": 1, "channels": 3, "head_size": 1, "head_bias": True,
         "kernel_sizes": [2, 2], "dilations": [1, 3], "activation": ["ReLU", "Softsign"],
         "gating_mode": ["none", "blended"], "conv_pre_film": {}, "layer1x1_post_film": {"shift": True},
         "input_mixin_pre_film": {}, "slimmable": slim_method()},
    ], "head_scale": 0.5}, [0.0, 0.4, 0.5, 0.7, 1.0], 23),
    "head1x1_condition": ({"layers": [
        {"input_size": 1, "condition_size": 2, "channels": 5, "bottleneck": 3, "head_size": 2,
         "head_bias": True, "kernel_size": 2, "dilations": [1, 2, 4], "activation": "Fasttanh",
         "gating_mode": "blended", "head1x1": {"active": True, "out_channels": 2, "groups": 1},
         "head1x1_post_film": {}, "input_mixin_post_film": {"shift": True},
         "activation_pre_film": {"shift": False}, "slimmable": slim_method(allowed_channels=[1, 3.7, 5])},
    ], "head_scale": 1.0}, [0.0, 0.5, 1.0], 24),
    "second_array_only": ({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 3, "head_size": 4, "head_bias": True,
         "kernel_size": 2, "dilations": [1, 2], "activation": "Tanh", "slimmable": True},
        {"input_size": 3, "condition_size": 1, "channels": 4, "head": {"out_channels": 1, "kernel_size": 1,
         "bias": False}, "kernel_size": 3, "dilations": [2], "activation": "Tanh", "gating_mode": "gated",
         "layer1x1": {"active": False, "groups": 1}, "conv_pre_film": {"shift": False},
         "activation_post_film": {}, "slimmable": slim_method(allowed_channels=[2, 4])},
    ], "head_scale": 1.0}, [0.2, 1.0], 22),
}


def main():
    rng = wg.Rng(11)
    signal = [round(0.7 * math.sin(0.17 * t) + rng.uniform(-0.3, 0.3), 6) for t in range(120)]
    condition = wg.description({"layers": [wg.simple_array(head_size=2, dilations=[1])], "head_scale": 1.0}, 5)
    cases = []
    # Seeds picked so that every output follows the input clearly.
    for name, (config, sizes, seed) in sorted(CASES.items()):
        if name == "head1x1_condition":
            config = dict(config, condition_dsp=condition)
        d = wg.description(config, seed)
        runs = []
        for size in sizes:
            channels = channels_for(config["layers"], size)
            sliced, weights = slim(config, d["weights"], channels)
            runs.append({"size": size, "channels": channels,
                         "output": wg.wavenet(sliced, weights)([signal])})
        cases.append({"name": name, "model": d, "input": signal, "runs": runs})
        print(name, len(d["weights"]), "weights", [r["channels"] for r in runs])
    with open(OUT, "w") as f:
        json.dump({"cases": cases}, f, indent=1)


if __name__ == "__main__":
    main()
