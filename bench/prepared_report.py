#!/usr/bin/env python3
"""The prepared rule set's figures from one run of scripts/bench.sh.

Usage: prepared_report.py RUN.json RULESET.json [AJV.json]

RUN.json is the check benchmarks' output, RULESET.json the lint and parse
benchmarks' (rulesetlint_bench), AJV.json bench/ajv_bench.mjs's. Prints a
markdown table of each figure, its target and whether this run met it.
"""

import json
import sys


def medians(path):
    """{name: (median CPU ns, allocs)} of a Google Benchmark run."""
    with open(path) as f:
        run = json.load(f)
    out = {}
    for b in run["benchmarks"]:
        if b.get("error_occurred") or "cpu_time" not in b:
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        if b.get("run_type") == "aggregate" or name not in out:
            out[name] = (b["cpu_time"] * scale, b.get("allocs"))
    return out, run


def big_o(run, name):
    for b in run["benchmarks"]:
        if b["name"] == name + "_BigO":
            return b.get("big_o"), b.get("cpu_coefficient")
    return None, None


def rms(run, name):
    for b in run["benchmarks"]:
        if b["name"] == name + "_RMS":
            return b.get("rms")
    return None


def main():
    check, _ = medians(sys.argv[1])
    ruleset, ruleset_run = medians(sys.argv[2])
    ajv = {}
    if len(sys.argv) > 3:
        try:
            with open(sys.argv[3]) as f:
                ajv = {k: v["ns"] for k, v in json.load(f).items()}
        except OSError:
            pass

    rows = []

    def row(what, num, den, limit, extra=""):
        if num is None or den is None:
            rows.append("| %s | not measured | %s |" % (
                what, "<= %.3gx" % limit if limit else "-"))
            return
        ratio = num / den
        verdict = ""
        if limit is not None:
            verdict = ", met" if ratio <= limit else ", missed"
        rows.append("| %s | %.2fx (%.0f / %.0f ns)%s | %s%s |" % (
            what, ratio, num, den, extra, "<= %.3gx" % limit if limit else "-",
            verdict))

    def ns(name):
        entry = check.get(name)
        return entry[0] if entry else None

    allocs = check.get("typical_pass/prepared_rvalue", (None, None))[1]
    row("typical pass, prepared over the rvalue floor",
        ns("typical_pass/prepared_rvalue"), ns("typical_pass/floor_rvalue"),
        0.8,
        ", %s allocs" % ("?" if allocs is None else "%g" % allocs))
    row("typical pass, prepared over the raw rvalue check",
        ns("typical_pass/prepared_rvalue"), ns("typical_pass/check_rvalue"),
        None)
    row("constrained typical pass over the plain one, prepared",
        ns("typical_constrained_pass/prepared_rvalue"),
        ns("typical_pass/prepared_rvalue"), None)
    row("constrained, a pattern on one string, over the plain one, prepared",
        ns("typical_pattern_pass/prepared_rvalue"),
        ns("typical_pass/prepared_rvalue"), 1.3)
    row("the same on the raw path (the pattern compiled at each check)",
        ns("typical_pattern_pass/check_rvalue"),
        ns("typical_pass/check_rvalue"), None)
    row("every key wrong, allKeys, prepared over valijson_all",
        ns("typical_fail_all/prepared_report_all"),
        ns("typical_fail_all/valijson_all"), 0.1)
    lint = ruleset.get("BM_LintRuleSet/10000")
    parse = ruleset.get("BM_RuleSetParse/10000")
    order, _ = big_o(ruleset_run, "BM_RuleSetParse")
    fit = rms(ruleset_run, "BM_RuleSetParse")
    row("RuleSet::parse of 10,000 keys over lintRuleSet alone",
        parse and parse[0], lint and lint[0], 2.0,
        ", fit %s, RMS %s" % (order, "?" if fit is None else "%.0f%%" % (fit * 100)))
    # Ajv validates the parsed object where it is: the in-place check is its
    # counterpart, not a document moved in from the cold pool.
    row("typical pass, prepared in place over Ajv, parsed",
        ns("typical_pass/prepared_inplace"), ajv.get("typical_pass/ajv"), None)
    row("typical pass, prepared moved in from the pool over Ajv, parsed",
        ns("typical_pass/prepared_rvalue"), ajv.get("typical_pass/ajv"), None)
    row("typical pass from text, JsonCpp + prepared over JSON.parse + Ajv",
        ns("typical_pass/text_prepared"), ajv.get("typical_pass/ajv_text"),
        2.0)
    row("every key wrong, allKeys, prepared over Ajv allErrors, parsed",
        ns("typical_fail_all/prepared_report_all"),
        ajv.get("typical_fail_all/ajv_all"), None)

    # Straight from the text (checkBody, checkQuery).
    row("typical from text, verdict, over JSON.parse + Ajv",
        ns("fromtext/typical_pass/verdict"), ajv.get("typical_pass/ajv_text"),
        0.5)
    row("the same over the hand-written On-Demand anchor",
        ns("fromtext/typical_pass/verdict"),
        ns("anchor/typical_pass/verdict"), 2.5)
    row("typical from text, handed back whole, over parseBody + check",
        ns("fromtext/typical_pass/accepted"),
        ns("fromtext/typical_pass/parse_check"), 1.0)
    row("typical from text, handed back id and name, over parseBody + check",
        ns("fromtext/typical_pass/accepted_two"),
        ns("fromtext/typical_pass/parse_check"), None)
    row("typical from text, verdict, over parseBody + check",
        ns("fromtext/typical_pass/verdict"),
        ns("fromtext/typical_pass/parse_check"), None)
    row("8-pair query from text, verdict, over URLSearchParams + Ajv",
        ns("fromtext/typical_query/verdict"),
        ajv.get("typical_query/ajv_query"), 0.5)
    for kind in ("strings", "items", "keys"):
        for size in ("4KiB", "64KiB", "1MiB", "4MiB"):
            row("%s body of %s from text, verdict, over the anchor" % (kind, size),
                ns("fromtext/%s/%s" % (kind, size)),
                ns("anchor/%s/%s" % (kind, size)), 3.0)
    row("every key wrong, allKeys report from text, over JSON.parse + Ajv allErrors",
        ns("fromtext/typical_fail_all/report_all"),
        ajv.get("typical_fail_all/ajv_all_text"), 2.0)
    row("typical pass, prepared in place over the floor",
        ns("typical_pass/prepared_inplace"), ns("typical_pass/floor"), 1.15)
    # What the cold pool adds to a by-value row: each over its hot twin.
    for path in ("floor_rvalue", "check_rvalue", "prepared_rvalue",
                 "prepared_report_all"):
        row("typical pass, %s from the pool over its hot twin" % path,
            ns("typical_pass/%s" % path), ns("typical_pass/%s/hot" % path),
            None)

    print("| figure | this run | target |")
    print("|---|---|---|")
    for r in rows:
        print(r)


if __name__ == "__main__":
    main()
