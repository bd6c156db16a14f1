#!/usr/bin/env python3
"""Builds the project in Release, runs every benchmark several times and prints
one table: each figure's median with its spread (min to max), the reference
measured in the same run where there is one, and the target.

    bench/run.py [--runs N] [--starts N] [--startup] [--write]

Start-up is timed over --starts starts of each program and of the floor, taken
in turns in one run. --startup times start-up alone. --write also puts the
table into bench/RESULTS.md with the date and the machine (with --startup, only
its start-up rows), keeping the sections below the table. Needs a display or
Xvfb (when DISPLAY is unset, the run goes through scripts/xvfb.sh); sound goes
to SDL's silent "dummy" driver.
"""

import argparse
import datetime
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-release")
BIN = os.path.join(BUILD, "bin")


def build():
    """Builds what the run needs; returns the programs' names, in the table's order."""
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    # One line a program: name module variant layout desktop-id.
    with open(os.path.join(BUILD, "share", "pavenor", "programs.txt")) as rows:
        programs = [row.split()[0] for row in rows if row.strip()]
    targets = ["floor_window", "keypad-replay", "cue_latency_bench", "pavenor-screenshot", "board_probe"]
    subprocess.run(["cmake", "--build", BUILD, "--target"] + targets + [p + "_probe" for p in programs],
                   check=True, stdout=subprocess.DEVNULL)
    return programs


def layout(program):
    """The "NAME VALUE..." lines of the program's layout, as a dict of word lists."""
    out = subprocess.run([os.path.join(BIN, "pavenor-screenshot"), "--layout", program], check=True,
                         capture_output=True, text=True).stdout
    return {words[0]: words[1:] for words in (line.split() for line in out.splitlines()) if words}


def run(args, env):
    """Runs a program and returns its "name value" lines as a dict of floats."""
    out = subprocess.run(args, env=env, check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                values[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return values


def startup(program, env):
    start = time.monotonic_ns()
    values = run([os.path.join(BIN, program)], env)
    return (values["first_frame_ns"] - start) / 1e6, values["first_frame_hwm_kb"] / 1024


def stats(samples):
    return statistics.median(samples), min(samples), max(samples)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, samples, unit, reference="", target="", ok=None, digits=1):
        median, low, high = stats(samples)
        fmt = f"{{:.{digits}f}}"
        value = f"{fmt.format(median)} {unit}"
        spread = f"{fmt.format(low)} to {fmt.format(high)}"
        verdict = "" if ok is None else ("met" if ok(median) else "MISSED")
        self.rows.append((figure, value, spread, reference, target, verdict))

    def markdown(self):
        head = ("figure", "median", "spread", "reference", "target", "")
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        return "\n".join(lines)


def replay_script(lines, keys):
    rng = random.Random(1)
    script, t = [], 0
    while len(script) < lines:
        script.append(f"{t} press {rng.choice(keys)}")
        t += rng.choice([50, 600, 1150, 1300])
        script.append(f"{t} release")
        t += rng.choice([10, 100, 200])
    return "\n".join(script) + "\n"


class BusyCore:
    """Keeps one core busy with a spinning process, for timing under load."""

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, "-c", "while True: pass"])
        return self

    def __exit__(self, *args):
        self.process.kill()
        self.process.wait()


STARTUP_ROWS = ("start-up to first frame:", "peak memory at first frame:")
FLOOR = "bare Qt 6 window, same controls, SDL audio output open (floor)"


def measure_startup(starts, env, programs, table):
    """The floor and each program's probe, started in turns, each round in another order,
    so that a slow moment or a warm cache favours none of them."""
    names = ["floor_window"] + [p + "_probe" for p in programs]
    results = {n: [] for n in names}
    for turn in range(starts):
        for n in names[turn % len(names):] + names[:turn % len(names)]:
            results[n].append(startup(n, env))
    floor = results["floor_window"]
    floor_ms = statistics.median(s for s, _ in floor)
    floor_mb = statistics.median(m for _, m in floor)
    table.add(f"start-up to first frame: {FLOOR}", [s for s, _ in floor], "ms")
    for p in programs:
        times = [s for s, _ in results[p + "_probe"]]
        table.add(f"start-up to first frame: {p}", times, "ms",
                  f"{floor_ms:.1f} ms; {statistics.median(times) / floor_ms:.2f}x",
                  "within 1.10x floor", lambda m: m <= 1.10 * floor_ms)
    table.add(f"peak memory at first frame: {FLOOR}", [m for _, m in floor], "MB")
    for p in programs:
        table.add(f"peak memory at first frame: {p}", [m for _, m in results[p + "_probe"]], "MB",
                  f"{floor_mb:.1f} MB", "within 1.2x floor", lambda m: m <= 1.2 * floor_mb)


def measure(runs, starts, env, programs):
    table = Table()
    first = programs[0]
    probe = os.path.join(BIN, first + "_probe")
    measure_startup(starts, env, programs, table)

    keys = [run([probe, "keys", "1000"], env) for _ in range(3)]
    table.add(f"memory after 1,000 keys ({first}, RSS)", [k["rss_after_keys_kb"] / 1024 for k in keys],
              "MB", f"after 100 keys: {statistics.median(k['rss_after_100_keys_kb'] for k in keys) / 1024:.1f} MB",
              "no growth")
    table.add("memory growth from key 100 to key 1,000",
              [(k["rss_after_keys_kb"] - k["rss_after_100_keys_kb"]) for k in keys], "kB", "",
              "no growth", lambda g: g <= 64, digits=0)

    lockouts = [run([probe, "lockout"], env) for _ in range(3)]
    table.add(f"CPU during a 5 s lockout ({first})",
              [100 * l["lockout_cpu_ms"] / l["lockout_wall_ms"] for l in lockouts], "% of a core",
              f"wait {statistics.median(l['lockout_wall_ms'] for l in lockouts) / 1000:.2f} s; spinning: 100%",
              "under 2%", lambda c: c < 2, digits=2)

    for label, load in (("idle", None), ("other core busy", BusyCore)):
        ticks = []
        for _ in range(3):
            if load:
                with load():
                    ticks.append(run([probe, "ticks", "10"], env))
            else:
                ticks.append(run([probe, "ticks", "10"], env))
        table.add(f"Tempo mean period over 10 s, {label}", [t["tick_mean_ms"] for t in ticks], "ms",
                  "100 ms", "within 0.5%", lambda m: abs(m - 100) <= 0.5, digits=3)
        table.add(f"Tempo p99 deviation, {label}", [t["tick_p99_deviation_ms"] for t in ticks], "ms",
                  f"worst {max(t['tick_max_deviation_ms'] for t in ticks):.2f} ms", "under 5 ms",
                  lambda d: d < 5, digits=2)

    decisions = [run([probe, "decision", "500"], env) for _ in range(runs)]
    table.add("key decision: release to Edit1 updated", [d["key_decision_median_us"] / 1000 for d in decisions],
              "ms", "", "under 1 ms", lambda m: m < 1, digits=3)

    cue_env = dict(env, SDL_AUDIODRIVER="dummy")
    cues = []
    for _ in range(runs):
        out = subprocess.run([os.path.join(BIN, "cue_latency_bench"), "500", "5"], env=cue_env,
                             check=True, capture_output=True, text=True).stdout
        cues.append(float(re.search(r"^\s*median\s+([\d.]+)", out, re.M).group(1)))
    table.add("cue latency: Bip called to samples queued", [c / 1000 for c in cues], "ms",
              "", "under 10 ms", lambda m: m < 10, digits=3)

    # The largest file of each encoding that the player's limits let through.
    worst = [run([os.path.join(BIN, "cue_latency_bench"), "worst"], cue_env) for _ in range(runs)]
    table.add("cue: worst file within limits, time blocking the window",
              [w["worst_open_ms"] for w in worst], "ms", "", "under 50 ms", lambda m: m < 50,
              digits=2)
    table.add("cue: worst file within limits, memory raised", [w["worst_memory_mb"] for w in worst],
              "MB", "", "under 20 MB", lambda m: m < 20)

    dash = [run([probe, "dashboard"], env) for _ in range(runs)]
    table.add("first draw of the dashboard picture (decode and scale)",
              [d["dashboard_first_draw_ms"] for d in dash], "ms", "", "under 5 ms", lambda m: m < 5,
              digits=2)

    # The window as the board's front panel, over the link to the firmware on
    # QEMU in real time. Each key is held 1.4 s: one run of 100 keys.
    if shutil.which("qemu-system-arm") and os.path.exists(default_board_image(first)):
        board = os.path.join(BIN, "board_probe")
        link = run([board, first, "decision", "100"], env)
        table.add("board: release to Edit1 updated over the link to QEMU, median",
                  [link["board_decision_median_us"] / 1000], "ms", "in-process: key decision above",
                  "under 10 ms", lambda m: m < 10, digits=2)
        table.add("board: release to Edit1 updated over the link to QEMU, p99",
                  [link["board_decision_p99_us"] / 1000], "ms",
                  f"worst {link['board_decision_max_us'] / 1000:.1f} ms", "under 30 ms",
                  lambda m: m < 30, digits=2)
        locks = [run([board, first, "lockout"], env) for _ in range(3)]
        qemu_share = statistics.median(100 * l["board_lockout_qemu_cpu_ms"] / l["board_lockout_wall_ms"]
                                       for l in locks)
        table.add(f"board: CPU of the window and QEMU during a 5 s lockout ({first})",
                  [l["board_lockout_cpu_percent"] for l in locks], "% of a core",
                  f"QEMU alone {qemu_share:.2f}%", "under 3%", lambda c: c < 3, digits=2)

    facts = layout(first)  # the replay presses the keys of the same variant
    captions = [name[len("key"):] for name in facts if name.startswith("key")]
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(replay_script(100_000, captions))
        script = f.name
    rates = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([os.path.join(BIN, "keypad-replay"), "--variant", facts["variant"][0], script],
                       check=True, stdout=subprocess.DEVNULL)
        rates.append(100_000 / (time.monotonic() - start) / 1e6)
    os.unlink(script)
    table.add("replay throughput: keypad-replay, 100,000-line script", rates, "M actions/s", "",
              "over 1 M/s", lambda r: r > 1, digits=2)
    return table


def default_board_image(program):
    """The image that board_probe runs for PROGRAM: the default board's (the
    first of the build's firmware-images.txt), of the program's variant."""
    share = os.path.join(BUILD, "share", "pavenor")
    variant = next(line.split()[2] for line in open(os.path.join(share, "programs.txt"))
                   if line.split()[0] == program)
    with open(os.path.join(share, "firmware-images.txt")) as images:
        rows = [line.split() for line in images]
    return next((os.path.join(share, "firmware", f) for board, v, f in rows
                 if board == rows[0][0] and v == variant and f.endswith(".bin")), "")


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} cores (nproc), {model}, {platform.system()} {platform.release()}"


def with_startup_rows(head, table, note):
    """The head of bench/RESULTS.md with its start-up rows and their note replaced."""
    lines = [line for line in head.splitlines()
             if not line.startswith("- Start-up rows:")
             and not (line.startswith("| ") and line[2:].startswith(STARTUP_ROWS))]
    at = next((i for i, line in enumerate(lines) if line.startswith("|---")), None)
    if at is None:
        sys.exit("bench/run.py: no table in bench/RESULTS.md: run without --startup first")
    lines[at + 1:at + 1] = ["| " + " | ".join(row) + " |" for row in table.rows]
    after = next((i + 1 for i, line in enumerate(lines) if line.startswith("- Each figure:")), at - 1)
    lines.insert(after, note)
    return "\n".join(lines)


def write_results(table, options, display):
    """Rewrites the head and table of bench/RESULTS.md, or with --startup only its start-up
    rows and their note; the sections below the table stay."""
    path = os.path.join(ROOT, "bench", "RESULTS.md")
    with open(path) as old:
        text = old.read()
    cut = text.find("\n## ")
    head, rest = (text, "") if cut < 0 else (text[:cut + 1], text[cut + 1:])
    today = datetime.date.today().isoformat()
    note = (f"- Start-up rows: median of {options.starts} starts of each, the floor's and the "
            "programs' taken in turns in one run")
    if options.startup:
        head = with_startup_rows(head, table, f"{note}; {today}, `bench/run.py --startup --starts "
                                              f"{options.starts} --write`, {display}")
    else:
        head = ("# Benchmark results\n\n"
                f"- Date: {today}\n"
                f"- Machine: {machine()}\n"
                f"- Display: {display}; sound: SDL dummy driver\n"
                f"- Command: `bench/run.py --runs {options.runs} --starts {options.starts} --write`\n"
                f"- Each figure: median of {options.runs} runs (3 for memory after keys, lockout "
                f"and ticks), spread min to max\n{note}\n\n" + table.markdown())
    with open(path, "w") as out:
        out.write(head.rstrip("\n") + "\n" + ("\n" + rest if rest else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7, help="runs per figure (default 7)")
    parser.add_argument("--starts", type=int, default=21,
                        help="starts of each program and of the floor for start-up (default 21)")
    parser.add_argument("--startup", action="store_true", help="time start-up alone")
    parser.add_argument("--write", action="store_true", help="write bench/RESULTS.md")
    options = parser.parse_args()

    if not os.environ.get("DISPLAY") and os.environ.get("QT_QPA_PLATFORM") != "offscreen":
        if not shutil.which("Xvfb"):
            sys.exit("bench/run.py: no DISPLAY and no Xvfb (apt-get install xvfb), or set QT_QPA_PLATFORM=offscreen")
        # The same virtual display as the other scripts': run again on it.
        os.execv(os.path.join(ROOT, "scripts", "xvfb.sh"),
                 [os.path.join(ROOT, "scripts", "xvfb.sh"), sys.executable, os.path.abspath(__file__)]
                 + sys.argv[1:])
    programs = build()
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp())
    if options.startup:
        table = Table()
        measure_startup(options.starts, env, programs, table)
    else:
        table = measure(options.runs, options.starts, env, programs)
    display = "offscreen" if env.get("QT_QPA_PLATFORM") == "offscreen" else f"X display {env['DISPLAY']}"
    print(table.markdown())
    if options.write:
        write_results(table, options, display)


if __name__ == "__main__":
    main()
