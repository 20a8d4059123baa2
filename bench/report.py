#!/usr/bin/env python3
"""Turns a benchmark run's JSON output into a markdown table and a plot.

Usage: report.py RUN.json OUTDIR

Writes OUTDIR/results.md (medians, ratios to the floor and allocations per
call, with the machine the run came from, and the performance targets),
OUTDIR/summary.md (the ratios of the headline workloads, and the checks with
a report against the plain check and valijson's full error collection) and
OUTDIR/arrays.png (array length against nanoseconds per element, log scales).
Ratios are medians over medians from the same run: each path over its floor
(the rvalue paths over the rvalue floor), the caller's own source also over
the loop making the same calls.
"""

import json
import re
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
    """{(workload, path): {'ns': median CPU time in ns, 'allocs': ...}}"""
    out = {}
    for b in run["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        parts = name.split("/")
        if parts[0] == "anchor":  # the simdjson anchor's rows, not a path
            continue
        workload, path = parts[:2]  # drops a "/min_time:..."
        if len(parts) > 2 and parts[2] == "hot":  # a pooled row's hot twin
            path += "/hot"
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        # CPU time: the machine may be shared, and time spent descheduled is
        # not the checker's.
        entry = {"ns": b["cpu_time"] * scale, "allocs": b.get("allocs", 0.0)}
        # With repetitions only the median aggregate is kept.
        if b.get("run_type") == "aggregate" or (workload, path) not in out:
            out[(workload, path)] = entry
    return out


def nproc():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count()


def workload_order(name):
    """The binary's order: typical cases, all codes, arrays by code and n."""
    fixed = ["typical_pass", "typical_fail_first", "typical_fail_all",
             "typical_fail_group", "all_codes"]
    if name in fixed:
        return (fixed.index(name), 0, 0)
    match = re.fullmatch(r"array(\d+)_n(\d+)", name)
    if match:
        return (len(fixed), int(match.group(1)), int(match.group(2)))
    return (len(fixed) + 1, 0, name)


def targets(m, ratio):
    """The performance targets, each with its number from this run."""
    rows = []

    def over(w, p, base):
        if (w, p) in m and (w, base) in m:
            return m[(w, p)]["ns"] / m[(w, base)]["ns"]
        return None

    def row(what, value, limit, fmt="%.2fx"):
        if value is None:
            rows.append("| %s | not measured | %s |" % (what, limit))
            return
        ok = value <= limit
        rows.append("| %s | %s | %s, %s |" % (what, fmt % value, limit,
                                                "met" if ok else "missed"))

    row("typical, check(Json::Value) rvalue / rvalue floor",
        ratio("typical_pass", "check_rvalue"), 1.0)
    row("typical, check(Json::Value) lvalue / floor",
        ratio("typical_pass", "check_lvalue"), 2.0)
    rapid = ratio("typical_pass", "rapidjson")
    if rapid is not None:
        row("typical, rvalue ratio / RapidJSON's ratio",
            (ratio("typical_pass", "check_rvalue") or 0) / rapid, 1.0)
        row("typical, lvalue ratio / RapidJSON's ratio",
            (ratio("typical_pass", "check_lvalue") or 0) / rapid, 1.0)
    row("100,000 strings (code 8), rvalue / rvalue floor",
        ratio("array8_n100000", "check_rvalue"), 1.5)
    row("typical, own source / call loop",
        over("typical_pass", "own_source", "call_loop"), 1.3)
    for n in (1000, 100000):
        for code in (8, 9, 10, 11, 12, 13):
            w = "array%d_n%d" % (code, n)
            row("%s, own source / call loop" % w,
                over(w, "own_source", "call_loop"), 1.1)
    passing = [w for (w, p) in m if p == "check_rvalue"
               and not w.startswith("typical_fail")]
    worst = max((m[(w, "check_rvalue")]["allocs"] for w in passing),
                default=None)
    row("most heap allocations of a passing rvalue check", worst, 0, "%g")
    row("typical, rvalue check with a report / plain rvalue check",
        over("typical_pass", "check_report", "check_rvalue"), 1.05)
    reported = [w for (w, p) in m if p == "check_report"
                and not w.startswith("typical_fail")]
    worst = max((m[(w, "check_report")]["allocs"] for w in reported),
                default=None)
    row("most heap allocations of a passing check with a report", worst, 0,
        "%g")
    for w, what, limit in (("typical_fail_first", "first key wrong", 0.1),
                           ("typical_fail_all", "every key wrong", 0.2)):
        row("typical, %s: allKeys report, syslog off, rvalue / valijson_all"
            % what, over(w, "report_all", "valijson_all"), limit)
        row("typical, %s: allKeys report, syslog off, JSONArg in place / "
            "valijson_all" % what,
            over(w, "report_all_jsonarg", "valijson_all"), limit)
    return rows


def report_table(m, workloads):
    """The checks with a report, against the plain check and valijson's
    full error collection, on every workload that has them."""
    def cell(w, p, base):
        if (w, p) in m and (w, base) in m:
            r = m[(w, p)]["ns"] / m[(w, base)]["ns"]
            return ("%.2fx" if r >= 0.1 else "%.3fx") % r
        return ""

    def timed(w, p):
        if (w, p) not in m:
            return ""
        return "%s a=%g" % (fmt_ns(m[(w, p)]["ns"]),
                            round(m[(w, p)]["allocs"], 1))

    lines = ["| workload | check_report / check_rvalue | "
             "report_all / check_rvalue | report_all / valijson_all | "
             "report_all_jsonarg / valijson_all | report_all | "
             "report_all_jsonarg | valijson_all |",
             "|---|---|---|---|---|---|---|---|"]
    for w in workloads:
        if (w, "report_all") not in m:
            continue
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            w, cell(w, "check_report", "check_rvalue"),
            cell(w, "report_all", "check_rvalue"),
            cell(w, "report_all", "valijson_all"),
            cell(w, "report_all_jsonarg", "valijson_all"),
            timed(w, "report_all"), timed(w, "report_all_jsonarg"),
            timed(w, "valijson_all")))
    return lines


def fmt_ns(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.1f us" % (ns / 1e3)
    return "%.0f ns" % ns


def main():
    run_file, outdir = sys.argv[1], sys.argv[2]
    with open(run_file) as f:
        run = json.load(f)
    m = medians(run)
    workloads = sorted({w for w, _ in m}, key=workload_order)
    paths = ["floor", "floor_rvalue", "check_lvalue", "check_rvalue",
             "check_report", "report_all", "report_all_jsonarg", "apiarg",
             "own_source", "call_loop",
             "valijson", "valijson_all", "rapidjson"]
    paths = [p for p in paths if any((w, p) in m for w in workloads)]

    def ratio(w, p):
        if (w, p) not in m:
            return None
        base = ("floor_rvalue" if p in ("check_rvalue", "floor_rvalue",
                                        "check_report", "report_all")
                else "floor")
        if (w, base) not in m:
            return None
        return m[(w, p)]["ns"] / m[(w, base)]["ns"]

    ctx = run.get("context", {})
    lines = []
    lines.append("Machine: %s, %s logical CPUs (nproc), %s; %s; benchmark run %s."
                 % (cpu_model(), nproc(), platform.system(),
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

    for w in workloads:
        cells = []
        for p in paths:
            if (w, p) not in m:
                cells.append("")
                continue
            e = m[(w, p)]
            r = ratio(w, p)
            cell = fmt_ns(e["ns"]) + ("" if r is None else " %.2fx" % r)
            if p == "own_source" and (w, "call_loop") in m:
                cell += " (%.2fx loop)" % (e["ns"] / m[(w, "call_loop")]["ns"])
            cell += " a=%g" % round(e["allocs"], 1)
            cells.append(cell)
        lines.append("| %s | %s |" % (w, " | ".join(cells)))
    # docs/performance.md's short form: ratios only, the headline workloads.
    # The checks with a report have a table of their own there.
    plain = [p for p in paths if p not in ("check_report", "report_all",
                                           "report_all_jsonarg",
                                           "valijson_all")]
    short = [lines[0], ""]
    short.append("| workload | " + " | ".join(plain) + " |")
    short.append("|---" * (len(plain) + 1) + "|")
    for w in workloads:
        if not (w.startswith("typical") or w in (
                "all_codes", "array8_n100000", "array11_n100000",
                "array13_n100000", "keys_1000")):
            continue
        cells = []
        for p in plain:
            r = ratio(w, p)
            cells.append("" if r is None else "%.2fx" % r)
        short.append("| %s | %s |" % (w, " | ".join(cells)))

    report_rows = report_table(m, workloads)
    short.append("")
    short.extend(report_table(m, [
        w for w in workloads
        if w.startswith("typical") or w in ("all_codes", "keys_1000")
        or re.fullmatch(r"array\d+_n100000", w)]))
    lines.append("")
    lines.append("Checks with a failure report (`check_report`: default "
                 "options; `report_all`: allKeys, syslog off), over the plain "
                 "rvalue check and over valijson collecting every error:")
    lines.append("")
    lines.extend(report_rows)
    lines.append("")
    lines.append("| target | this run | limit |")
    lines.append("|---|---|---|")
    lines.extend(targets(m, ratio))
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(outdir, "summary.md"), "w") as f:
        f.write("\n".join(short) + "\n")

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
    fig.suptitle("%s, %d CPUs (nproc)" % (cpu_model(), nproc()))
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "arrays.png"), dpi=90)


if __name__ == "__main__":
    main()
