#!/usr/bin/env python3
"""Independent plain-Python reference of the WaveNet forward pass.

Writes small hand-made WaveNet model descriptions with their input and expected output to
tests/data/neural/wavenet/. Whole-signal evaluation in double precision: every convolution
reads zeros before the first frame. Run from anywhere: python3 wavenet_golden.py
"""
import json
import math
import os

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "neural", "wavenet")


class Rng:
    def __init__(self, seed):
        self.state = seed

    def uniform(self, lo, hi):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return lo + (hi - lo) * ((self.state >> 11) / float(1 << 53))


class Weights:
    def __init__(self, values):
        self.values = values
        self.pos = 0

    def next(self):
        v = self.values[self.pos]
        self.pos += 1
        return v


def zeros(rows, cols):
    return [[0.0] * cols for _ in range(rows)]


# ---- activations -------------------------------------------------------------------------
def fast_tanh(x):
    a = abs(x)
    x2 = x * x
    return ((0.82122666 * a + 0.89322984) * x2 + 2.4555075 * a + 2.4555075) * x / (
        abs(x + 0.8146427 * x * a) * (x2 + 2.4450665) + 2.4450665)


def activation(config):
    name = config if isinstance(config, str) else config["type"]
    if name == "Tanh":
        return math.tanh
    if name == "Sigmoid":
        return lambda x: 1.0 / (1.0 + math.exp(-x))
    if name == "ReLU":
        return lambda x: x if x > 0 else 0.0
    if name == "Fasttanh":
        return fast_tanh
    if name == "LeakyReLU":
        slope = 0.01 if isinstance(config, str) else config.get("negative_slope", 0.01)
        return lambda x: x if x > 0 else x * slope
    if name == "Softsign":
        return lambda x: x / (abs(x) + 1.0)
    raise ValueError(name)


def activate(f, m):
    return [[f(v) for v in row] for row in m]


# ---- convolutions ------------------------------------------------------------------------
def read_dense(w, cin, cout, groups):
    """One tap matrix per call order: groups, rows, columns (depthwise: one per channel)."""
    m = zeros(cout, cin)
    if cin == groups == cout:
        for c in range(cin):
            m[c][c] = w.next()
        return m
    o, i = cout // groups, cin // groups
    for g in range(groups):
        for r in range(o):
            for c in range(i):
                m[g * o + r][g * i + c] = w.next()
    return m


def conv1x1(w, cin, cout, bias, groups):
    m = read_dense(w, cin, cout, groups)
    b = [w.next() for _ in range(cout)] if bias else [0.0] * cout

    def run(x):
        frames = len(x[0])
        return [[sum(m[r][c] * x[c][t] for c in range(cin)) + b[r] for t in range(frames)] for r in range(cout)]

    return run


def conv1d(w, cin, cout, kernel, dilation, bias, groups):
    taps = [zeros(cout, cin) for _ in range(kernel)]
    if cin == groups == cout:
        for c in range(cin):
            for k in range(kernel):
                taps[k][c][c] = w.next()
    else:
        o, i = cout // groups, cin // groups
        for g in range(groups):
            for r in range(o):
                for c in range(i):
                    for k in range(kernel):
                        taps[k][g * o + r][g * i + c] = w.next()
    b = [w.next() for _ in range(cout)] if bias else [0.0] * cout

    def run(x):
        frames = len(x[0])
        out = [[b[r]] * frames for r in range(cout)]
        for k in range(kernel):
            lag = (kernel - 1 - k) * dilation
            for r in range(cout):
                for c in range(cin):
                    wk = taps[k][r][c]
                    if wk == 0.0:
                        continue
                    for t in range(lag, frames):
                        out[r][t] += wk * x[c][t - lag]
        return out

    return run


def film(w, cond_size, dim, params):
    shift = params.get("shift", True)
    conv = conv1x1(w, cond_size, (2 if shift else 1) * dim, True, params.get("groups", 1))

    def run(x, condition):
        c = conv(condition)
        return [[c[r][t] * x[r][t] + (c[dim + r][t] if shift else 0.0) for t in range(len(x[0]))]
                for r in range(dim)]

    return run


FILM_KEYS = ["conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
             "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"]


def film_params(layer, key):
    value = layer.get(key, False)
    if value is False:
        return None
    params = {"active": value.get("active", True), "shift": value.get("shift", True),
              "groups": value.get("groups", 1)}
    return params if params["active"] else None


def add(a, b):
    return [[x + y for x, y in zip(ra, rb)] for ra, rb in zip(a, b)]


# ---- layers ------------------------------------------------------------------------------
def layer_array(w, p):
    C = p["channels"]
    B = p.get("bottleneck", C)
    K = p["condition_size"]
    dilations = p["dilations"]
    n = len(dilations)
    kernels = p["kernel_sizes"] if "kernel_sizes" in p else [p["kernel_size"]] * n
    acts = p["activation"] if isinstance(p["activation"], list) else [p["activation"]] * n
    if "gating_mode" in p:
        modes = p["gating_mode"] if isinstance(p["gating_mode"], list) else [p["gating_mode"]] * n
    else:
        modes = ["gated" if p.get("gated", False) else "none"] * n
    secondary = p.get("secondary_activation", "Sigmoid")
    l1 = p.get("layer1x1", {"active": True, "groups": 1})
    h1 = p.get("head1x1", {"active": False, "out_channels": C, "groups": 1})
    head = p.get("head")
    head_size = head["out_channels"] if head else p["head_size"]
    head_kernel = head["kernel_size"] if head else 1
    head_bias = head["bias"] if head else p["head_bias"]
    head_width = h1["out_channels"] if h1["active"] else B

    rechannel = conv1x1(w, p["input_size"], C, False, 1)
    layers = []
    for i in range(n):
        g = 1 if modes[i] == "none" else 2
        L = {"mode": modes[i], "g": g}
        L["conv"] = conv1d(w, C, g * B, kernels[i], dilations[i], True, p.get("groups_input", 1))
        L["mixin"] = conv1x1(w, K, g * B, False, p.get("groups_input_mixin", 1))
        L["layer1x1"] = conv1x1(w, B, C, True, l1["groups"]) if l1["active"] else None
        L["head1x1"] = conv1x1(w, B, h1["out_channels"], True, h1["groups"]) if h1["active"] else None
        dims = {"conv_pre_film": C, "conv_post_film": g * B, "input_mixin_pre_film": K,
                "input_mixin_post_film": g * B, "activation_pre_film": g * B, "activation_post_film": B,
                "layer1x1_post_film": C, "head1x1_post_film": h1["out_channels"]}
        for key in FILM_KEYS:
            fp = film_params(p, key)
            L[key] = film(w, K, dims[key], fp) if fp else None
        L["act"] = activation(acts[i])
        sec = secondary[i] if isinstance(secondary, list) else secondary
        L["sec"] = activation(sec) if g == 2 else None
        layers.append(L)
    head_conv = conv1d(w, head_width, head_size, head_kernel, 1, head_bias, 1)

    def run_layer(L, x, cond):
        xin = L["conv_pre_film"](x, cond) if L["conv_pre_film"] else x
        c = L["conv"](xin)
        if L["conv_post_film"]:
            c = L["conv_post_film"](c, cond)
        m_in = L["input_mixin_pre_film"](cond, cond) if L["input_mixin_pre_film"] else cond
        m = L["mixin"](m_in)
        if L["input_mixin_post_film"]:
            m = L["input_mixin_post_film"](m, cond)
        z = add(c, m)
        if L["activation_pre_film"]:
            z = L["activation_pre_film"](z, cond)
        if L["mode"] == "none":
            a = activate(L["act"], z)
        elif L["mode"] == "gated":
            top = activate(L["act"], z[:B])
            bot = activate(L["sec"], z[B:])
            a = [[u * v for u, v in zip(rt, rb)] for rt, rb in zip(top, bot)]
        else:
            top = activate(L["act"], z[:B])
            alpha = activate(L["sec"], z[B:])
            a = [[(1 - al) * x0 + al * at for x0, at, al in zip(r0, rt, ra)]
                 for r0, rt, ra in zip(z[:B], top, alpha)]
        if L["activation_post_film"]:
            a = L["activation_post_film"](a, cond)
        l1out = None
        if L["layer1x1"]:
            l1out = L["layer1x1"](a)
            if L["layer1x1_post_film"]:
                l1out = L["layer1x1_post_film"](l1out, cond)
        if L["head1x1"]:
            h = L["head1x1"](a)
            if L["head1x1_post_film"]:
                h = L["head1x1_post_film"](h, cond)
        else:
            h = a
        nxt = add(x, l1out) if l1out is not None else x
        return nxt, h

    def run(x, cond, previous_head):
        frames = len(x[0])
        head_in = previous_head if previous_head is not None else zeros(head_width, frames)
        y = rechannel(x)
        for L in layers:
            y, h = run_layer(L, y, cond)
            head_in = add(head_in, h)
        return y, head_conv(head_in)

    return run


def wavenet(config, weights):
    w = Weights(weights)
    cond_model = None
    if config.get("condition_dsp") is not None:
        d = config["condition_dsp"]
        cond_model = wavenet(d["config"], d["weights"])
    arrays = [layer_array(w, p) for p in config["layers"]]
    head = config.get("head")
    head_convs = []
    if head is not None:
        ks = head["kernel_sizes"]
        last_size = config["layers"][-1]["head"]["out_channels"] if "head" in config["layers"][-1] \
            else config["layers"][-1]["head_size"]
        for i, k in enumerate(ks):
            cin = last_size if i == 0 else head["channels"]
            cout = head["out_channels"] if i == len(ks) - 1 else head["channels"]
            head_convs.append(conv1d(w, cin, cout, k, 1, True, 1))
        head_act = activation(head["activation"])
    head_scale = w.next()
    assert w.pos == len(weights), (w.pos, len(weights))

    def run(x):
        cond = cond_model(x) if cond_model else x
        y, h = arrays[0](x, cond, None)
        for arr in arrays[1:]:
            y, h = arr(y, cond, h)
        out = [[head_scale * v for v in row] for row in h]
        for conv in head_convs:
            out = conv(activate(head_act, out))
        return out

    return run


# ---- weight counting: the walk above with a counting reader ------------------------------
class Counter:
    def __init__(self):
        self.pos = 0

    def next(self):
        self.pos += 1
        return 0.5


def weight_count(config):
    import types
    counter = Counter()
    global Weights
    saved = Weights
    Weights = lambda values: counter  # noqa: E731
    try:
        wavenet(dict(config, condition_dsp=None), [])
    except AssertionError:
        pass
    finally:
        Weights = saved
    return counter.pos


def description(config, seed):
    rng = Rng(seed)
    n = weight_count(config)
    weights = [round(rng.uniform(-0.6, 0.6), 6) for _ in range(n)]
    return {"version": "0.5.4", "architecture": "WaveNet", "config": config, "weights": weights,
            "sample_rate": 48000}


def simple_array(**extra):
    base = {"input_size": 1, "condition_size": 1, "channels": 2, "head_size": 1, "head_bias": True,
            "kernel_size": 3, "dilations": [1, 2], "activation": "Tanh"}
    base.update(extra)
    return base


CASES = {
    "plain": {"layers": [simple_array()], "head_scale": 0.02},
    "gated_two_arrays": {"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 3, "bottleneck": 2, "head_size": 2,
         "head_bias": False, "kernel_sizes": [2, 3], "dilations": [1, 3], "activation": ["Tanh", "Fasttanh"],
         "gated": True},
        {"input_size": 3, "condition_size": 1, "channels": 2, "head": {"out_channels": 1, "kernel_size": 2,
         "bias": True}, "kernel_size": 2, "dilations": [2], "activation": "ReLU",
         "gating_mode": ["gated"], "secondary_activation": ["Softsign"],
         "layer1x1": {"active": False, "groups": 1}, "head1x1": {"active": True, "out_channels": 2, "groups": 1}},
    ], "head_scale": 1.0},
    "blended_film_head": {"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 2, "head_size": 2, "head_bias": True,
         "kernel_size": 2, "dilations": [1, 2], "activation": "Tanh", "gating_mode": "blended",
         "groups_input": 2, "conv_pre_film": {}, "activation_post_film": {"shift": False},
         "layer1x1_post_film": {"active": True}, "input_mixin_post_film": {"shift": True},
         "head1x1": {"active": True, "out_channels": 2, "groups": 2}, "head1x1_post_film": {}},
    ], "head_scale": 1.0, "head": {"channels": 3, "out_channels": 1, "kernel_sizes": [2, 1],
                                   "activation": {"type": "LeakyReLU", "negative_slope": 0.2}}},
    # Wider arrays of plain layers, one of eight channels feeding one of sixteen, with a mix of
    # activations and kernels: the widths the vector kernels tile.
    "wide_stack": {"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 8, "head_size": 16, "head_bias": False,
         "kernel_sizes": [3, 2, 3], "dilations": [1, 2, 5], "activation": ["Tanh", "Softsign", "Sigmoid"]},
        {"input_size": 8, "condition_size": 1, "channels": 16, "head_size": 1, "head_bias": True,
         "kernel_size": 3, "dilations": [3, 8], "activation": "Tanh"},
    ], "head_scale": 0.5},
}


def with_condition_model():
    cond_config = {"layers": [simple_array(head_size=2, dilations=[1])], "head_scale": 1.0}
    config = {"layers": [simple_array(condition_size=2, activation="Sigmoid",
                                      input_mixin_pre_film={"shift": False})],
              "head_scale": 1.0, "condition_dsp": description(cond_config, 99)}
    return config


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    cases = dict(CASES)
    cases["condition_model"] = with_condition_model()
    rng = Rng(7)
    signal = [0.6 * math.sin(0.21 * t) + rng.uniform(-0.3, 0.3) for t in range(96)]
    signal = [round(v, 6) for v in signal]
    for seed, (name, config) in enumerate(sorted(cases.items()), start=1):
        d = description(config, seed)
        out = wavenet(d["config"], d["weights"])([signal])
        with open(os.path.join(OUT_DIR, name + ".json"), "w") as f:
            json.dump({"model": d, "input": signal, "output": out[0]}, f, indent=1)
        print(name, len(d["weights"]), "weights")


if __name__ == "__main__":
    main()
