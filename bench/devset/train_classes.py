#!/usr/bin/python3
"""Trains the slice class model on the development set (oneshots.py) and writes it as
source/engine/slicer/SliceClassModel.h, which the classifier compiles in.

Besides the one-shots it learns from mixed hits as loop slices hold them (one-shots of a kit
summed, mixtures.py: a kick under a hat is Kick, ...). The model reads the timbre measures of `extractFeatures` (dumped by `morva-cli classify
--features`), standardised by the training set's mean and spread, through one layer of
rectified units (HIDDEN) into seven drum classes; the largest output wins. Training is full-batch
Adam on class-balanced cross-entropy with L2, from a fixed seed: the same set gives the same
header. Before writing, it reports accuracy held out by group (every kit or soundfont classified
by a model trained without it) as well as on the whole set.

Only the drum classes are learned: long sounds that hold their level (and long slowly decaying
pure sub-bass tones) go to Sub / Vocal / Melody / FX (or Cymbal, a sustained bright noise), and
other pure tones under 100 Hz to Kick, by rules before the model (see classify in SliceClassifier.cpp), mirrored here in `rule_class`.

With --check it only scores every kit or soundfont held out, and exits with 1 when the one-shots
miss the targets (class_accuracy.TARGET_OVERALL overall, TARGET_CLASS in every class).

usage: train_classes.py --cli build/ci/tools/morva-cli [--work DIR] [--out HEADER] [--no-write | --check]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import class_accuracy  # noqa: E402
import mixtures  # noqa: E402
import oneshots  # noqa: E402

CLASSES = class_accuracy.CLASSES
TAGS = {"Kick": 1, "Snare": 2, "HiHat": 3, "Clap": 4, "Tom": 5, "Cymbal": 6, "Perc": 11}
HIDDEN = 24
STEPS = 1500
L2 = 3e-3
SEED = 19
FEATURES = ["wholeBand%d" % i for i in range(11)] + ["earlyBand%d" % i for i in range(11)] + [
    "wholeCentroid", "wholeRolloff", "wholeFlatness", "earlyCentroid", "earlyRolloff", "earlyFlatness",
    "lowPeakiness", "peakFrequency", "attack", "decay10", "decay20", "decay30", "tailLevel", "bursts",
    "zeroCrossings"]


def rule_class(f):
    """The classifier's rules before the model (None: the model decides)."""
    dur = f["lengthFrames"] * 1000.0 / f["sampleRate"]
    pure_sub_tone = f["wholeFlatness"] < -1.5 and f["sub"] >= 0.93
    if dur < 700.0:
        return "Kick" if pure_sub_tone else None
    tail_db = f["tailLevel"] * 60.0
    if pure_sub_tone and tail_db >= -12.0:
        return "Sub"
    if tail_db < -3.0:
        return "Kick" if pure_sub_tone else None
    total = max(f["sub"] + f["low"] + f["mid"] + f["highMid"] + f["high"], 0.01)
    if (f["highMid"] + f["high"]) / total > 0.55 and f["zeroCrossingRate"] > 0.1:
        return "Cymbal"
    if f["sub"] + f["low"] > 0.55 and f["zeroCrossingRate"] < 0.06:
        return "Sub"
    if f["mid"] > 0.4 and f["highMid"] < 0.3:
        return "Vocal"
    return "Melody" if f["zeroCrossingRate"] < 0.05 else "FX"


def train(np, x, y, hidden=HIDDEN, steps=STEPS, l2=L2, seed=SEED):
    """Weights (mean, scale, w1, b1, w2, b2) of a model fitted to x (rows) and class indices y."""
    mean = x.mean(axis=0)
    scale = x.std(axis=0)
    scale[scale < 1e-6] = 1.0
    z = np.clip((x - mean) / scale, -8.0, 8.0)
    n, d = z.shape
    k = len(CLASSES)
    counts = np.bincount(y, minlength=k).astype(float)
    weight = (n / (k * np.maximum(counts, 1.0)))[y]
    onehot = np.eye(k)[y]
    rng = np.random.RandomState(seed)
    params = [rng.randn(d, hidden) * np.sqrt(2.0 / d), np.zeros(hidden),
              rng.randn(hidden, k) * np.sqrt(1.0 / hidden), np.zeros(k)]
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    rate, b1, b2 = 0.01, 0.9, 0.999
    for step in range(1, steps + 1):
        w1, c1, w2, c2 = params
        a = z @ w1 + c1
        h = np.maximum(a, 0.0)
        logits = h @ w2 + c2
        logits -= logits.max(axis=1, keepdims=True)
        p = np.exp(logits)
        p /= p.sum(axis=1, keepdims=True)
        g = (p - onehot) * weight[:, None] / weight.sum()
        grads = [None, None, h.T @ g + l2 * w2, g.sum(axis=0)]
        gh = (g @ w2.T) * (a > 0)
        grads[0] = z.T @ gh + l2 * w1
        grads[1] = gh.sum(axis=0)
        for i in range(4):
            m[i] = b1 * m[i] + (1 - b1) * grads[i]
            v[i] = b2 * v[i] + (1 - b2) * grads[i] ** 2
            params[i] -= rate * (m[i] / (1 - b1 ** step)) / (np.sqrt(v[i] / (1 - b2 ** step)) + 1e-8)
    return mean, scale, params


def predict(np, model, x):
    mean, scale, (w1, c1, w2, c2) = model
    z = np.clip((x - mean) / scale, -8.0, 8.0)
    return (np.maximum(z @ w1 + c1, 0.0) @ w2 + c2).argmax(axis=1)


def full_predictions(np, model, x, feats):
    """Labels the whole classifier gives: the rule first, else the model."""
    drum = predict(np, model, x)
    out = []
    for f, c in zip(feats, drum):
        r = rule_class(f)
        out.append(r if r is not None else CLASSES[c])
    return out


def c_float(v):
    text = "%.9g" % float(v)
    if not any(ch in text for ch in ".en"):
        text += ".0"
    return text + "f"


def c_array(values):
    return "{ " + ", ".join(c_float(v) for v in values) + " }"


def write_header(path, model, summary):
    mean, scale, (w1, c1, w2, c2) = model
    lines = [
        "#pragma once",
        "",
        "// Generated by bench/devset/train_classes.py from the development set (one-shots and mixed hits); do not edit.",
    ]
    lines += ["// " + s for s in summary]
    lines += [
        "",
        "#include \"engine/slicer/SliceTypes.h\"",
        "",
        "namespace qora::sliceclassmodel",
        "{",
        f"constexpr int inputs = {len(mean)};",
        f"constexpr int hidden = {w1.shape[1]};",
        "constexpr int width = hidden > 0 ? hidden : inputs;",
        f"constexpr int classes = {len(CLASSES)};",
        "/** The class of each output: " + ", ".join(CLASSES) + ". */",
        "constexpr SliceTag tags[classes] { " + ", ".join(str(TAGS[c]) for c in CLASSES) + " };",
        "/** Standardisation of the inputs: (x - mean) / scale. */",
        f"constexpr float mean[inputs] {c_array(mean)};",
        f"constexpr float scale[inputs] {c_array(scale)};",
        "constexpr float hiddenWeights[hidden][inputs] {",
    ]
    lines += ["    " + c_array(w1[:, j]) + "," for j in range(w1.shape[1])]
    lines += ["};", f"constexpr float hiddenBias[hidden] {c_array(c1)};", "constexpr float outputWeights[classes][width] {"]
    lines += ["    " + c_array(w2[:, c]) + "," for c in range(w2.shape[1])]
    lines += ["};", f"constexpr float outputBias[classes] {c_array(c2)};", "} // namespace qora::sliceclassmodel", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    oneshots.reexec_with_system_python()
    try:
        import numpy as np
    except ImportError:
        sys.exit("train_classes: needs numpy (Debian: python3-numpy)")
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", default=oneshots.default_cli())
    parser.add_argument("--work", default=os.path.expanduser("~/.cache/morva-devset/oneshots"))
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "source", "engine", "slicer", "SliceClassModel.h"))
    parser.add_argument("--no-write", action="store_true", help="report the accuracy, write nothing")
    parser.add_argument("--check", action="store_true",
                        help="held-out figures only; exit status 1 when they miss the targets")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)

    def examples(labels):
        rows = class_accuracy.read_labels(labels)
        entries = class_accuracy.classify_all(cli, [r["path"] for r in rows], features=True)
        keep = [i for i, e in enumerate(entries) if "features" in e and e.get("tag", 0) != 0]
        feats = [entries[i]["features"] for i in keep]
        rows = [rows[i] for i in keep]
        x = np.array([[f[name] for name in FEATURES] for f in feats], dtype=np.float64).reshape(-1, len(FEATURES))
        return rows, feats, x, np.array([CLASSES.index(r["class"]) for r in rows], dtype=int)

    rows, feats, x, y = examples(oneshots.build(args.work, cli))
    # Mixed hits as loop slices hold them, labelled by the main hit (one-shots of a kit summed,
    # mixtures.py): trained on, and scored held out apart from the one-shots.
    extra = [("mixed hits", examples(mixtures.build(args.work)))]
    groups = [r["group"] for r in rows]
    truth = [r["class"] for r in rows]

    held_out = [None] * len(rows)
    extra_held_out = [[None] * len(e[0]) for _, e in extra]
    for group in sorted(set(groups)):
        test = [i for i, g in enumerate(groups) if g == group]
        rest = [i for i, g in enumerate(groups) if g != group]
        train_x, train_y = [x[rest]], [y[rest]]
        for _, (e_rows, _, e_x, e_y) in extra:
            keep = [i for i, r in enumerate(e_rows) if r["group"] != group]
            train_x.append(e_x[keep])
            train_y.append(e_y[keep])
        model = train(np, np.vstack(train_x), np.concatenate(train_y))
        for i, p in zip(test, full_predictions(np, model, x[test], [feats[i] for i in test])):
            held_out[i] = p
        for (_, (e_rows, e_feats, e_x, _)), out in zip(extra, extra_held_out):
            e_test = [i for i, r in enumerate(e_rows) if r["group"] == group]
            for i, p in zip(e_test, full_predictions(np, model, e_x[e_test], [e_feats[i] for i in e_test])):
                out[i] = p
    ho_overall, ho_class = class_accuracy.report(truth, held_out, "held out by kit / soundfont")
    extra_overall = []
    for (name, (e_rows, _, _, _)), out in zip(extra, extra_held_out):
        scored = [(r["class"], p) for r, p in zip(e_rows, out) if p is not None]
        figure, _ = class_accuracy.report([t for t, _ in scored], [p for _, p in scored],
                                          f"{name}, held out by kit / soundfont")
        extra_overall.append(f"{name} held out {100 * figure:.1f} %")
    met, line = class_accuracy.verdict(ho_overall, ho_class)
    print(f"\none-shots held out by kit / soundfont: {line}")
    if args.check:
        sys.exit(0 if met else 1)

    model = train(np, np.vstack([x] + [e[2] for _, e in extra]), np.concatenate([y] + [e[3] for _, e in extra]))
    whole = full_predictions(np, model, x, feats)
    overall, per_class = class_accuracy.report(truth, whole, "trained on the whole set")

    summary = [f"{len(rows)} one-shots, " + ", ".join(f"{len(e[0])} {name}" for name, e in extra)
               + f" from {len(set(groups))} kits and soundfonts; {HIDDEN} hidden units, {STEPS} steps, L2 {L2}, seed {SEED}.",
               f"One-shots: accuracy on the whole set {100 * overall:.1f} %, held out by kit / soundfont "
               f"{100 * ho_overall:.1f} %; " + ", ".join(extra_overall) + "."]
    if not args.no_write:
        write_header(os.path.abspath(args.out), model, summary)
        print(f"\nwrote {os.path.abspath(args.out)}")


if __name__ == "__main__":
    main()
