#!/usr/bin/python3
"""Runs every benchmark in bench/ and prints one table: path, ours, peer, ratio,
goal, held.

Called by scripts/bench after the build; the conventions it relies on are in
bench/README.md:

- Google Benchmark programs (build/<dir>/bench/*Bench) run with three
  repetitions; each row takes the median of the time the benchmark measures:
  the wall clock where it uses real or manual time, its CPU time otherwise.
- A benchmark whose name (without "BM_" and the "/argument" parts) has a
  "_"-separated part that is "Ours", or "Ours" and a variant ("OursAt60Hz"),
  measures our code; every other benchmark of the same program whose name
  differs only in that part, and is not ours too, is a peer measured beside
  it, named by that part ("BM_Sha256_Ours" and "BM_Sha256_OpenSSL").
  Arguments must match, or one side has none. ratio = the peer's time /
  ours: above 1 ours is faster.
- bench/goals.txt gives rows their goals; the table prints each row's goal
  and whether it held, and ends with the goals that did not.
- Benchmarks that fit no pair get a row of their own, peer and ratio "-".
- Scripts (bench/*.sh) print their own rows, one a line:
  "row<TAB>path<TAB>ours<TAB>peer<TAB>ratio"; other output is their log.

Usage: table.py BUILD_DIR [NAME ...]; with names, only the benchmark programs
and scripts whose file names contain one of them (any case) run. Runs whose
length is what they measure (the heartbeat under load, memory over time, the
lossy parameter downloads) run only with SORVANE_BENCH_SLOW=1; otherwise
their rows say "skipped: SORVANE_BENCH_SLOW=1 runs it".
"""
import fnmatch
import glob
import json
import os
import re
import subprocess
import sys
import threading
import time

# Seconds of measured time a repetition runs for at least (Google Benchmark's
# own default is 0.5): a tenth of a second is tens of thousands of calls of
# a microsecond or a hundred frames of a millisecond, enough for each of the
# three repetitions of a median; 0.2 s doubled the time of every short
# benchmark. A benchmark that needs longer sets its own.
MIN_TIME = 0.1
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
    """A run's time as the benchmark itself measures it: the wall clock for
    one that says so (UseRealTime: waits and other processes; UseManualTime:
    a time it took itself), its thread's CPU time otherwise (frames and
    computations, which a loaded machine must not make look slower)."""
    if entry.get("error_occurred"):
        message = entry.get("error_message", "")
        return None, message if message.startswith("skipped") else "error: " + message
    name = entry.get("run_name", entry["name"])
    wall = "/real_time" in name or "/manual_time" in name
    seconds = entry["real_time"] if wall else entry["cpu_time"]
    nanoseconds = seconds * UNIT_NANOSECONDS.get(entry.get("time_unit", "ns"), 1.0)
    return nanoseconds, time_text(nanoseconds)


def ours_part(parts):
    """The index of the one part that marks our side, or -1."""
    marked = [i for i, p in enumerate(parts) if p.startswith("Ours")]
    return marked[0] if len(marked) == 1 else -1


def counters(entry):
    """A run's user counters (Google Benchmark writes them beside its own fields)."""
    known = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
             "real_time", "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "family_index",
             "per_family_instance_index", "error_occurred", "error_message", "label"}
    return {k: v for k, v in entry.items() if k not in known and isinstance(v, (int, float))}


def program_rows(program, report):
    """Rows of (path, ours, peer, ratio, figures): figures holds what goals
    test (ours_ns, ratio, and our run's counters)."""
    label = os.path.basename(program)
    label = label[: -len("Bench")] if label.endswith("Bench") else label
    runs = median_runs(report)
    named = {name: split_name(name) for name in runs}
    ours = {name: parts for name, parts in named.items() if ours_part(parts[0]) >= 0}
    paired = set()
    rows = []

    def path_of(parts, arguments, hole):
        words = []
        for i, w in enumerate(parts):
            if i != hole:
                words.append(w)
            elif w != "Ours":
                words.append(w[len("Ours"):])
        return "%s: %s%s" % (label, "_".join(words), "/" + arguments if arguments else "")

    for name, (parts, arguments) in sorted(ours.items()):
        hole = ours_part(parts)
        ours_ns, ours_text = value(runs[name])
        figures = dict(counters(runs[name]), ours_ns=ours_ns)
        peers = []
        for other, (other_parts, other_arguments) in sorted(named.items()):
            if other in ours or len(other_parts) != len(parts):
                continue
            if other_parts[:hole] != parts[:hole] or other_parts[hole + 1 :] != parts[hole + 1 :]:
                continue
            if other_arguments != arguments and arguments and other_arguments:
                continue
            shown = "/" + other_arguments if other_arguments and other_arguments != arguments else ""
            peers.append((other, other_parts[hole] + shown))
        if not peers:
            rows.append((path_of(parts, arguments, hole), ours_text, "-", "-", figures))
        for other, peer_label in peers:
            paired.add(other)
            peer_ns, peer_text = value(runs[other])
            ratio = peer_ns / ours_ns if ours_ns and peer_ns else None
            rows.append((path_of(parts, arguments, hole), ours_text, "%s %s" % (peer_text, peer_label),
                         "%.2f" % ratio if ratio else "-", dict(figures, ratio=ratio)))
    for name, (parts, arguments) in sorted(named.items()):
        if name not in ours and name not in paired:
            ns, text = value(runs[name])
            rows.append((path_of(parts, arguments, -1), text, "-", "-", dict(counters(runs[name]), ours_ns=ns)))
    return rows


def wait_for(process):
    """Waits for the child and sets its return code; the CPU seconds (user and
    system) of it and of every process it waited for."""
    _, status, used = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return used.ru_utime + used.ru_stime


def run_program(program, logs, environment):
    out = os.path.join(logs, os.path.basename(program) + ".json")
    log = os.path.join(logs, os.path.basename(program) + ".log")
    # Each repetition runs until the time it measures reaches MIN_TIME (a
    # benchmark that sets its own keeps it), and the median of three
    # repetitions makes the figure; the default 0.5 s made a pass minutes
    # longer.
    command = [program, "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
               "--benchmark_min_time=%g" % MIN_TIME,
               "--benchmark_out=" + out, "--benchmark_out_format=json"]
    with open(log, "w") as console:
        finished = subprocess.Popen(command, stdout=console, stderr=subprocess.STDOUT, env=environment)
        cpu = wait_for(finished)
    try:
        with open(out) as f:
            report = json.load(f)
    except (OSError, ValueError):
        report = {}
    rows = program_rows(program, report)
    if finished.returncode != 0 or not rows:
        rows.append(("%s" % os.path.basename(program), "failed (exit %d): see %s" % (finished.returncode, log), "-", "-",
                     {}))
    return rows, cpu


def run_script(script, logs, environment):
    log = os.path.join(logs, os.path.basename(script) + ".log")
    rows = []
    with open(log, "w") as console:
        process = subprocess.Popen(["bash", script], stdout=subprocess.PIPE, stderr=console, text=True,
                                   env=environment)
        for line in process.stdout:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "row" and len(fields) == 5:
                figures = {"value": leading_number(fields[2])}
                if leading_number(fields[4]) is not None:
                    figures["ratio"] = leading_number(fields[4])
                rows.append(tuple(fields[1:]) + (figures,))
            else:
                console.write(line)
        cpu = wait_for(process)
    if process.returncode != 0 or not rows:
        rows.append((os.path.basename(script), "failed (exit %d): see %s" % (process.returncode, log), "-", "-", {}))
    return rows, cpu


def leading_number(text):
    found = re.match(r"\s*(-?[0-9]+(?:\.[0-9]+)?)", text)
    return float(found.group(1)) if found else None


TIME_UNITS = {"ns": 1.0, "us": 1e3, "µs": 1e3, "ms": 1e6, "s": 1e9}


def read_goals(path):
    """[(pattern, [(quantity, operator, number, text)])] from bench/goals.txt."""
    goals = []
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except OSError:
        return goals
    for line in lines:
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        # The pattern ends at a tab or at two blanks: paths hold single ones.
        pieces = re.split(r"\t+| {2,}", line.strip(), maxsplit=1)
        if len(pieces) != 2:
            sys.exit("bench/goals.txt: no goal on the line %r" % line)
        pattern, rest = pieces
        rest = rest.split("#", 1)[0]  # a note after the goal
        tests = []
        if rest.strip() == "-":
            # A row that has no goal of its own, kept from a wider line below.
            goals.append((pattern.strip(), tests))
            continue
        for text in (t.strip() for t in rest.strip().split(";")):
            found = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\s*(<=|>=)\s*(-?[0-9.]+)\s*([a-zµ%]*)", text)
            if not found:
                sys.exit("bench/goals.txt: cannot read the goal %r" % text)
            quantity, operator, number, unit = found.groups()
            number = float(number)
            if quantity == "time":
                number *= TIME_UNITS.get(unit or "ns", 1.0)
                quantity = "ours_ns"
            tests.append((quantity, operator, number, text))
        goals.append((pattern.strip(), tests))
    return goals


def judge(path, peer, figures, goals):
    """(goal text, held text) of a row: "yes", "NO", or "-" with no goal. A
    pattern with " vs " names the peer too ("FlightLog: Optimize* vs Cat"),
    for a row measured beside two peers under one path."""
    # The peer column is the peer's time, its unit and its name.
    peer_name = peer.split(" ", 2)[2] if peer.count(" ") >= 2 else ""
    for pattern, tests in goals:
        subject = "%s vs %s" % (path, peer_name) if " vs " in pattern else path
        if not fnmatch.fnmatchcase(subject, pattern):
            continue
        if not tests:
            return "-", "-"
        held = True
        for quantity, operator, number, _ in tests:
            measured = figures.get(quantity)
            if measured is None:
                held = False
            elif operator == "<=":
                held = held and measured <= number
            else:
                held = held and measured >= number
        return "; ".join(t[3] for t in tests), "yes" if held else "NO"
    return "-", "-"


def unmatched_goals(rows, goals):
    """The patterns of goals.txt that no row of the pass matches: a goal
    written for a row under another name holds nothing."""
    subjects = []
    for path, _, peer, _, _ in rows:
        peer_name = peer.split(" ", 2)[2] if peer.count(" ") >= 2 else ""
        subjects.append((path, "%s vs %s" % (path, peer_name)))
    return [pattern for pattern, _ in goals
            if not any(fnmatch.fnmatchcase(both if " vs " in pattern else path, pattern) for path, both in subjects)]


def print_table(rows, goals, whole_pass):
    header = ("path", "ours", "peer", "ratio", "goal", "held")
    shown = []
    for path, ours, peer, ratio, figures in rows:
        goal, held = judge(path, peer, figures, goals)
        if ours.startswith("skipped"):
            # Not measured in this pass: its goal neither held nor missed.
            held = "-"
        if goal == "-" and ratio != "-":
            goal, held = "none set", "-"
        shown.append((path, ours, peer, ratio, goal, held))
    widths = [max(len(r[i]) for r in shown + [header]) for i in range(6)]
    line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, header))
    print(line.rstrip())
    print("  ".join("-" * w for w in widths))
    for r in shown:
        print("  ".join("%-*s" % (w, c) for w, c in zip(widths, r)).rstrip())
    print("\nratio: the peer's time over ours (median of 3; wall clock where a benchmark waits or times itself,")
    print("CPU time otherwise): above 1 ours is faster.")
    print("goal: from bench/goals.txt; held: whether this run met it.")
    missed = [r for r in shown if r[5] == "NO"]
    unset = [r for r in shown if r[4] == "none set"]
    skipped = [r for r in shown if r[1].startswith("skipped")]
    print("%d goals held, %d not held%s%s." % (sum(1 for r in shown if r[5] == "yes"), len(missed),
                                              ", %d rows with a peer have no goal" % len(unset) if unset else "",
                                              ", %d rows skipped" % len(skipped) if skipped else ""))
    for r in missed:
        print("  not held: %s (%s; ours %s, ratio %s)" % (r[0], r[4], r[1], r[3]))
    if whole_pass:
        for pattern in unmatched_goals(rows, goals):
            print("  goal matches no row: %s" % pattern)


# Programs and scripts that spend nearly all their time waiting on the real
# clock at the program's own pace (a drone link's frames at 60 a second, a
# parameter download paced by its requests, idle stretches of 30 s) and use
# a small share of one core. They run one after another in a lane of their
# own beside the others: what they wait for is the program's own clock, what
# they compute is timed on its own thread or process, and the idle figures
# are defined on a machine with other load; the other lane keeps all the
# cores but the share they take. So a pass no longer sleeps for five minutes.
WAITING = ("DroneLinkBench", "ParameterBench", "idle-cpu.sh")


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
    work = [(p, run_program) for p in filter(chosen, programs)] + [(s, run_script) for s in filter(chosen, scripts)]
    got = {}

    def run_lane(lane):
        for path, run in lane:
            name = os.path.basename(path)
            sys.stderr.write("running %s\n" % name)
            # Its wall time and the CPU time of all it started (every thread,
            # the peers too): what one pass costs, and how much of it is waiting.
            wall = time.monotonic()
            got[path], cpu = run(path, logs, environment)
            sys.stderr.write("%s: %.0f s (CPU %.0f s)\n" % (name, time.monotonic() - wall, cpu))

    started = time.monotonic()
    waiting = threading.Thread(target=run_lane, args=([w for w in work if os.path.basename(w[0]) in WAITING],))
    waiting.start()
    run_lane([w for w in work if os.path.basename(w[0]) not in WAITING])
    waiting.join()
    print("all: %.0f s" % (time.monotonic() - started), file=sys.stderr, flush=True)
    rows = [row for path, _ in work for row in got.get(path, [])]
    failed = any(r[1].startswith("failed") for r in rows)
    if not rows:
        sys.exit("no benchmark matched; built with -DSORVANE_BENCH=ON?")
    print_table(rows, read_goals(os.path.join(top, "bench", "goals.txt")), not wanted)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
