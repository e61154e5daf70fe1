#!/usr/bin/env python3
"""Prints one table of every figure the benchmark programs wrote (their
--benchmark_out JSON files), each beside its goal where it has one.

    bench/report.py RESULT.json...

Exits with 1 when a benchmark failed or a figure that has a goal is missing,
so that a run that measured nothing does not pass for one that met its goals.
"""
import json
import os
import re
import sys

# (program, benchmark name pattern, figure, goal). A figure is "time_ms" (the
# benchmark's own time, in milliseconds whatever unit it reports in) or a
# counter. A goal is ("<", limit), ("<=", limit)
# or ("<=%", percent, figure): at most that percentage of another figure.
#
# A get or set through DMRCLI is to take at most 5 % more than the waits its
# DDC/CI exchanges must take: on the default world 580 ms for a get (twelve
# reads of 40 ms, one more wait of 100 ms) and 760 ms for a set (the control
# write's own read and write, 40 ms and 100 ms, before the same status read).
# The benchmark measures each call against those prescribed waits
# ("prescribed_ms"), the calls a periodic read of the agent overlapped apart.
GOALS = [
    ("cli_bench", r"BrightnessGet\b", "wall_ms", ("<=", 610)),
    ("cli_bench", r"BrightnessGet\b", "beyond_waits_ms", ("<=%", 5, "prescribed_ms")),
    ("cli_bench", r"BrightnessGet\b", "cli_cpu_ms", ("<", 15)),
    ("cli_bench", r"BrightnessGet\b", "cpu_ms", ("<", 30)),
    ("cli_bench", r"BrightnessSet\b", "wall_ms", ("<=", 798)),
    ("cli_bench", r"BrightnessSet\b", "beyond_waits_ms", ("<=%", 5, "prescribed_ms")),
    ("cli_bench", r"BrightnessSet\b", "cli_cpu_ms", ("<", 15)),
    ("cli_bench", r"BrightnessSet\b", "cpu_ms", ("<", 30)),
    ("agent_bench", r"ControlWriteRoundTrip\b", "beyond_waits_ms", ("<", 5)),
    ("agent_bench", r"ResidentMemory/1\b", "resident_MB", ("<", 25)),
    ("agent_bench", r"ResidentMemory/1\b", "pss_MB", ("<", 10)),
    ("agent_bench", r"ResidentMemory/4\b", "resident_MB", ("<", 25)),
    ("agent_bench", r"ResidentMemory/4\b", "pss_MB", ("<", 10)),
    ("dismora_bench", r"StartToCompleteStatus/1\b", "cpu_ms", ("<", 1000)),
    ("dismora_bench", r"StartToCompleteStatus/1\b", "dismora_rss_mb", ("<", 80)),
    ("dismora_bench", r"StartToCompleteStatus/4\b", "cpu_ms", ("<", 1000)),
    ("dismora_bench", r"StartToCompleteStatus/4\b", "dismora_rss_mb", ("<", 80)),
    ("dmr_bench_ipc_framer", r"BM_LargestRequestByteAtATime\b", "time_ms", ("<", 20)),
    ("dmr_bench_layout", r"BM_ReleaseToFrameRequest\b", "time_ms", ("<", 5)),
    ("dmr_bench_layout", r"BM_WindowEventWith50Windows\b", "time_ms", ("<", 0.2)),
    ("talvane_bench", r"BM_GetVcpFeature\b", "engine_per_wait_pct", ("<", 1)),
    ("talvane_bench", r"BM_SetVcpFeature\b", "engine_per_wait_pct", ("<", 1)),
]

# Keys of a run that are not counters.
RUN_KEYS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "label",
    "error_occurred", "error_message", "aggregate_name", "aggregate_unit",
}

MS_PER = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}

UNIT_SUFFIXES = [
    ("_ms_per_kb", "ms/KB"), ("_s_per_kb", "s/KB"), ("_pct", "%"), ("_ms", "ms"), ("_us", "us"),
    ("_s", "s"), ("_MB", "MB"), ("_mb", "MB"), ("bytes_per_second", "B/s"), ("items_per_second", "1/s"),
]


def unit_of(figure):
    for suffix, unit in UNIT_SUFFIXES:
        if figure.endswith(suffix):
            return unit
    return ""


def number(value):
    return "%.4g" % value


def goal_text(goal):
    if goal[0] == "<=%":
        return "<= %s%% of %s" % (number(goal[1]), goal[2])
    return "%s %s" % (goal[0], number(goal[1]))


def met(value, goal, figures):
    if goal[0] == "<":
        return value < goal[1]
    if goal[0] == "<=":
        return value <= goal[1]
    base = figures.get(goal[2])
    return base is not None and value <= base * goal[1] / 100.0


def goals_for(program, name):
    return [g for g in GOALS if g[0] == program and re.match(g[1], name)]


def rows_of(program, run):
    """The rows of one run, and whether it failed."""
    name = run["name"]
    if run.get("error_occurred"):
        return [(program, name, "error", run.get("error_message", ""), "", "", "no")], True
    figures = {"time_ms": run["real_time"] * MS_PER[run.get("time_unit", "ns")]}
    figures.update({k: v for k, v in run.items() if k not in RUN_KEYS and isinstance(v, (int, float))})
    goals = {g[2]: g[3] for g in goals_for(program, name)}
    rows = []
    failed = False
    for figure in goals:
        if figure not in figures:
            rows.append((program, name, figure, "missing", "", goal_text(goals[figure]), "no"))
            failed = True
    for figure, value in figures.items():
        goal = goals.get(figure)
        rows.append((program, name, figure, number(value), unit_of(figure),
                     goal_text(goal) if goal else "-", ("yes" if met(value, goal, figures) else "no") if goal else "-"))
    return rows, failed


def main(paths):
    rows = []
    failed = False
    seen = set()
    for path in paths:
        program = os.path.splitext(os.path.basename(path))[0]
        try:
            with open(path) as f:
                runs = json.load(f).get("benchmarks", [])
        except (OSError, ValueError) as e:
            rows.append((program, "-", "error", "no report: %s" % e, "", "", "no"))
            failed = True
            continue
        if not runs:
            rows.append((program, "-", "error", "no benchmark ran", "", "", "no"))
            failed = True
        for run in runs:
            seen.add((program, run["name"]))
            run_rows, run_failed = rows_of(program, run)
            rows.extend(run_rows)
            failed = failed or run_failed
    programs = {os.path.splitext(os.path.basename(p))[0] for p in paths}
    for program, pattern, figure, goal in GOALS:
        if program in programs and not any(p == program and re.match(pattern, n) for p, n in seen):
            rows.append((program, pattern.replace("\\b", ""), figure, "missing", "", goal_text(goal), "no"))
            failed = True
    header = ("program", "benchmark", "figure", "value", "unit", "goal", "met")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
    print("%d processors, load average %s" % (os.cpu_count(), " ".join("%.2f" % l for l in os.getloadavg())))
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
