#!/usr/bin/python3
"""Runs every benchmark in bench/ and prints one table: path, ours, peer, ratio.

Called by scripts/bench after the build; the conventions it relies on are in
bench/README.md:

- Google Benchmark programs (build/<dir>/bench/*Bench) run with three
  repetitions; each row takes the median of the real (wall-clock) time.
- A benchmark whose name (without "BM_" and the "/argument" parts) has a
  "_"-separated part that is exactly "Ours" measures our code; every other
  benchmark of the same program whose name differs only in that part is a
  peer measured beside it, named by that part ("BM_Sha256_Ours" and
  "BM_Sha256_OpenSSL"). Arguments must match, or ours has none.
  ratio = the peer's time / ours: above 1 ours is faster.
- Benchmarks that fit no pair get a row of their own, peer and ratio "-".
- Scripts (bench/*.sh) print their own rows, one a line:
  "row<TAB>path<TAB>ours<TAB>peer<TAB>ratio"; other output is their log.

Usage: table.py BUILD_DIR [NAME ...]; with names, only the benchmark programs
and scripts whose file names contain one of them (any case) run.
"""
import glob
import json
import os
import subprocess
import sys

UNIT_NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Name parts Google Benchmark adds that say how, not what, was measured.
HOW_PARTS = ("real_time", "manual_time", "min_time:", "iterations:", "repeats:")


def time_text(nanoseconds):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if nanoseconds >= scale:
            return "%.3g %s" % (nanoseconds / scale, unit)
    return "%.3g ns" % nanoseconds


def split_name(run_name):
    """"BM_Inflate_Ours/0/real_time" -> (["Inflate", "Ours"], "0")."""
    parts = run_name.split("/")
    base = parts[0][3:] if parts[0].startswith("BM_") else parts[0]
    arguments = [p for p in parts[1:] if not p.startswith(HOW_PARTS)]
    return base.split("_"), "/".join(arguments)


def median_runs(report):
    """One entry per benchmark: its median over the repetitions, or its only run."""
    runs = {}
    for entry in report.get("benchmarks", []):
        name = entry.get("run_name", entry["name"])
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                runs[name] = entry
        elif name not in runs or runs[name].get("run_type") != "aggregate":
            runs[name] = entry
    return runs


def value(entry):
    if entry.get("error_occurred"):
        return None, "error: " + entry.get("error_message", "")
    nanoseconds = entry["real_time"] * UNIT_NANOSECONDS.get(entry.get("time_unit", "ns"), 1.0)
    return nanoseconds, time_text(nanoseconds)


def program_rows(program, report):
    label = os.path.basename(program)
    label = label[: -len("Bench")] if label.endswith("Bench") else label
    runs = median_runs(report)
    named = {name: split_name(name) for name in runs}
    ours = {name: parts for name, parts in named.items() if parts[0].count("Ours") == 1}
    paired = set()
    rows = []

    def path_of(parts, arguments, hole):
        words = [w for i, w in enumerate(parts) if i != hole]
        return "%s: %s%s" % (label, "_".join(words), "/" + arguments if arguments else "")

    for name, (parts, arguments) in sorted(ours.items()):
        hole = parts.index("Ours")
        ours_ns, ours_text = value(runs[name])
        peers = []
        for other, (other_parts, other_arguments) in sorted(named.items()):
            if other in ours or len(other_parts) != len(parts):
                continue
            if other_parts[:hole] != parts[:hole] or other_parts[hole + 1 :] != parts[hole + 1 :]:
                continue
            if other_arguments != arguments and arguments:
                continue
            peers.append((other, other_parts[hole] + ("/" + other_arguments if other_arguments != arguments else "")))
        if not peers:
            rows.append((path_of(parts, arguments, hole), ours_text, "-", "-"))
        for other, peer_label in peers:
            paired.add(other)
            peer_ns, peer_text = value(runs[other])
            ratio = "%.2f" % (peer_ns / ours_ns) if ours_ns and peer_ns else "-"
            rows.append((path_of(parts, arguments, hole), ours_text, "%s %s" % (peer_text, peer_label), ratio))
    for name, (parts, arguments) in sorted(named.items()):
        if name not in ours and name not in paired:
            rows.append((path_of(parts, arguments, -1), value(runs[name])[1], "-", "-"))
    return rows


def run_program(program, logs, environment):
    out = os.path.join(logs, os.path.basename(program) + ".json")
    log = os.path.join(logs, os.path.basename(program) + ".log")
    command = [program, "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
               "--benchmark_out=" + out, "--benchmark_out_format=json"]
    with open(log, "w") as console:
        finished = subprocess.run(command, stdout=console, stderr=subprocess.STDOUT, env=environment)
    try:
        with open(out) as f:
            report = json.load(f)
    except (OSError, ValueError):
        report = {}
    rows = program_rows(program, report)
    if finished.returncode != 0 or not rows:
        rows.append(("%s" % os.path.basename(program), "failed (exit %d): see %s" % (finished.returncode, log), "-", "-"))
    return rows


def run_script(script, logs, environment):
    log = os.path.join(logs, os.path.basename(script) + ".log")
    rows = []
    with open(log, "w") as console:
        process = subprocess.Popen(["bash", script], stdout=subprocess.PIPE, stderr=console, text=True,
                                   env=environment)
        for line in process.stdout:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "row" and len(fields) == 5:
                rows.append(tuple(fields[1:]))
            else:
                console.write(line)
        process.wait()
    if process.returncode != 0 or not rows:
        rows.append((os.path.basename(script), "failed (exit %d): see %s" % (process.returncode, log), "-", "-"))
    return rows


def print_table(rows):
    header = ("path", "ours", "peer", "ratio")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
    line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, header))
    print(line.rstrip())
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join("%-*s" % (w, c) for w, c in zip(widths, r)).rstrip())
    print("\nratio: the peer's time over ours (median of 3, wall clock): above 1 ours is faster.")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    wanted = [w.lower() for w in sys.argv[2:]]
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    logs = os.path.join(build, "bench-logs")
    os.makedirs(logs, exist_ok=True)
    environment = dict(os.environ, SORVANE_BUILD_DIR=build)
    environment.setdefault("SDL_VIDEODRIVER", "offscreen")
    environment.setdefault("SDL_AUDIODRIVER", "dummy")

    def chosen(path):
        return not wanted or any(w in os.path.basename(path).lower() for w in wanted)

    programs = sorted(p for p in glob.glob(os.path.join(build, "bench", "*Bench")) if os.access(p, os.X_OK))
    scripts = sorted(glob.glob(os.path.join(top, "bench", "*.sh")))
    rows = []
    failed = False
    for program in filter(chosen, programs):
        print("running %s" % os.path.basename(program), file=sys.stderr, flush=True)
        got = run_program(program, logs, environment)
        failed = failed or any(r[1].startswith("failed") for r in got)
        rows += got
    for script in filter(chosen, scripts):
        print("running %s" % os.path.basename(script), file=sys.stderr, flush=True)
        got = run_script(script, logs, environment)
        failed = failed or any(r[1].startswith("failed") for r in got)
        rows += got
    if not rows:
        sys.exit("no benchmark matched; built with -DSORVANE_BENCH=ON?")
    print_table(rows)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
