#!/usr/bin/env python3
"""Turns a benchmark run's JSON output into a markdown table and a plot.

Usage: report.py RUN.json OUTDIR

Writes OUTDIR/results.md (medians, ratios to the floor and allocations per
call, with the machine the run came from) and OUTDIR/arrays.png (array length
against nanoseconds per element, log scales). Ratios are medians over medians
from the same run: each path over its floor (the rvalue paths over the rvalue
floor), the caller's own source also over the loop making the same calls.
"""

import json
import os
import platform
import subprocess
import sys


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def medians(run):
    """{(workload, path): {'ns': median real time in ns, 'allocs': ...}}"""
    out = {}
    for b in run["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        workload, path = name.split("/", 1)
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        entry = {"ns": b["real_time"] * scale, "allocs": b.get("allocs", 0.0)}
        # With repetitions only the median aggregate is kept.
        if b.get("run_type") == "aggregate" or (workload, path) not in out:
            out[(workload, path)] = entry
    return out


def main():
    run_file, outdir = sys.argv[1], sys.argv[2]
    with open(run_file) as f:
        run = json.load(f)
    m = medians(run)
    workloads = []
    for w, _ in m:
        if w not in workloads:
            workloads.append(w)
    paths = ["floor", "floor_rvalue", "check_lvalue", "check_rvalue", "apiarg",
             "own_source", "call_loop", "valijson", "rapidjson"]
    paths = [p for p in paths if any((w, p) in m for w in workloads)]

    def ratio(w, p):
        if (w, p) not in m:
            return None
        base = "floor_rvalue" if p in ("check_rvalue", "floor_rvalue") else "floor"
        if (w, base) not in m:
            return None
        return m[(w, p)]["ns"] / m[(w, base)]["ns"]

    ctx = run.get("context", {})
    lines = []
    lines.append("Machine: %s, %s logical CPUs (nproc), %s; %s; benchmark run %s."
                 % (cpu_model(), os.cpu_count(), platform.system(),
                    platform.release(), ctx.get("date", "?")))
    reps = {b.get("repetitions") for b in run["benchmarks"] if "repetitions" in b}
    lines.append("Medians of %s repetitions. Each cell: median time, then its "
                 "ratio to the floor (rvalue paths: to the rvalue floor); "
                 "`own_source` also gives its ratio to `call_loop`. "
                 "`a=` is heap allocations per call."
                 % (", ".join(str(r) for r in sorted(reps)) or "1"))
    lines.append("")
    lines.append("| workload | " + " | ".join(paths) + " |")
    lines.append("|---" * (len(paths) + 1) + "|")

    def fmt_ns(ns):
        if ns >= 1e6:
            return "%.2f ms" % (ns / 1e6)
        if ns >= 1e3:
            return "%.1f us" % (ns / 1e3)
        return "%.0f ns" % ns

    for w in workloads:
        cells = []
        for p in paths:
            if (w, p) not in m:
                cells.append("")
                continue
            e = m[(w, p)]
            cell = "%s %.2fx" % (fmt_ns(e["ns"]), ratio(w, p) or 0)
            if p == "own_source" and (w, "call_loop") in m:
                cell += " (%.2fx loop)" % (e["ns"] / m[(w, "call_loop")]["ns"])
            cell += " a=%g" % round(e["allocs"], 1)
            cells.append(cell)
        lines.append("| %s | %s |" % (w, " | ".join(cells)))
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("report.py: no matplotlib, no plot", file=sys.stderr)
        return
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5), sharey=True)
    for ax, code in zip(axes, ("8", "11")):
        for p in paths:
            xs, ys = [], []
            for n in (10, 1000, 100000):
                key = ("array%s_n%d" % (code, n), p)
                if key in m:
                    xs.append(n)
                    ys.append(m[key]["ns"] / n)
            if xs:
                ax.plot(xs, ys, marker="o", label=p)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("array length n")
        ax.set_title("code %s" % code)
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("ns per element (median)")
    axes[1].legend(fontsize=8)
    fig.suptitle("%s, %d CPUs" % (cpu_model(), os.cpu_count()))
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "arrays.png"), dpi=90)


if __name__ == "__main__":
    main()
