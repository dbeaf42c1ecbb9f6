"""Runs the measurements of scripts/bench and writes docs/performance.md.

With --pairs-only it runs only the whole-process pairs of the privileged forms against their yardstick
(kx7mode.exe against minimal_run.exe, check, apply and list against checked_modes.exe), prints each
ratio with the load average and writes nothing: a few minutes for a change's check, not a report.
--pairs N sets the number of pairs of those rows, in either run."""
import argparse
import datetime
import json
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
BENCH = os.path.join(ROOT, "build/bench/tests/operations_bench")
WIN32 = os.path.join(ROOT, "build/win32")
WIN64 = os.path.join(ROOT, "build/win64")
OPERATIONS = ["GetDisplays", "SetModeByValue", "GetModes", "SetModeByIndex"]
SIZES = [10, 1000, 100000]
PROCESS_RUNS = 100
PAIRS = 80  # interleaved pairs of each program and its yardstick
# The rows whose ratio has a target take more pairs, for a median that a
# busy moment on a shared machine moves less.
TARGET_PAIRS = 600


def pinned(command):
    """Runs on one core where taskset exists, for steadier timings."""
    return (["taskset", "-c", "1"] if shutil.which("taskset") else []) + command


def benchmark_times():
    """Median real time in microseconds of each benchmark, by name."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(pinned([BENCH, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                               "--benchmark_out=" + out.name, "--benchmark_out_format=json"]),
                       check=True, stdout=subprocess.DEVNULL)
        results = json.load(open(out.name))
    return {b["run_name"]: b["real_time"] for b in results["benchmarks"] if b.get("aggregate_name") == "median"}


def instructions(operation, size):
    """Instructions of one call, counted by callgrind."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out,
                        BENCH, "--count", operation, str(size)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for line in open(out):
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("callgrind wrote no totals for " + operation)


# The programs timed under Wine: each with its arguments and a text its
# output must hold on the sample desk, which shows that it did its job.
PROGRAMS = [
    ("kx7mode.exe", [], b"mode set"),
    ("kx7modes.exe", ["check"], b"not in mode"),
    ("bench/minimal_run.exe", [], b"mode set"),
    ("bench/nothing_run.exe", [], b""),
]


# Wine's null display driver's one display, in the mode it starts in.
WINDOWS_PANEL = ["--via", "windows", "--match", "Display1", "--mode", "1024x768x32@60", "--rotation", "0"]

# kx7mode.exe against its minimal program, and kx7modes' forms against the
# least program that makes the same library calls, and against the same
# program with the checks of a privileged run first (checked_modes.exe):
# the row's name, the program, its arguments, the desk, the text its output
# must hold, and the yardstick, its arguments and text. --version and task
# show ask no library: nothing_run.exe is theirs, and advapi_run.exe beside
# it shows what kx7modes' one import beyond kx7mode's costs alone.
TARGET_YARDSTICKS = ("minimal_run.exe", "checked_modes.exe")
COMPANION = [
    ("kx7mode.exe", "kx7mode.exe", [], "scenario.txt", b"mode set", "bench/minimal_run.exe", [], b"mode set"),
    ("kx7modes.exe check", "kx7modes.exe", ["check"], "in-mode.txt", b"in mode", "bench/minimal_modes.exe",
     ["check"], b"in mode"),
    ("kx7modes.exe apply (in mode)", "kx7modes.exe", ["apply"], "in-mode.txt", b"already in mode",
     "bench/minimal_modes.exe", ["check"], b"in mode"),
    ("kx7modes.exe list", "kx7modes.exe", ["list"], "scenario.txt", b"(current", "bench/minimal_modes.exe", ["list"],
     b"(current"),
    ("kx7modes.exe check", "kx7modes.exe", ["check"], "in-mode.txt", b"in mode", "bench/checked_modes.exe",
     ["check"], b"in mode"),
    ("kx7modes.exe apply (in mode)", "kx7modes.exe", ["apply"], "in-mode.txt", b"already in mode",
     "bench/checked_modes.exe", ["apply"], b"in mode"),
    ("kx7modes.exe list", "kx7modes.exe", ["list"], "scenario.txt", b"(current", "bench/checked_modes.exe", ["list"],
     b"(current"),
    ("kx7modes.exe check --via windows", "kx7modes.exe", ["check"] + WINDOWS_PANEL, "scenario.txt", b"in mode",
     "bench/minimal_windows.exe", ["check"], b"in mode"),
    ("kx7modes.exe apply --via windows (in mode)", "kx7modes.exe", ["apply"] + WINDOWS_PANEL, "scenario.txt",
     b"already in mode", "bench/minimal_windows.exe", ["check"], b"in mode"),
    ("kx7modes.exe list --via windows", "kx7modes.exe", ["list", "--via", "windows"], "scenario.txt", b"(current",
     "bench/minimal_windows.exe", ["list"], b"(current"),
    ("kx7modes.exe --version", "kx7modes.exe", ["--version"], "scenario.txt", b"kx7modes ", "bench/nothing_run.exe",
     [], b""),
    ("kx7modes.exe task show", "kx7modes.exe", ["task", "show"], "scenario.txt", "<Task".encode("utf-16-le"),
     "bench/nothing_run.exe", [], b""),
    ("advapi_run.exe", "bench/advapi_run.exe", [], "scenario.txt", b"", "bench/nothing_run.exe", [], b""),
]


def short(exe):
    return os.path.basename(exe)


class WinePrefix:
    """A private prefix with the stand-in library and the sample desk, made by scripts/kx7-wine."""

    def __init__(self):
        self.root = os.path.join(ROOT, "build/bench-prefix")
        self.recipe = [os.path.join(ROOT, "scripts/kx7-wine"), self.root, "32"]
        self.env = dict(os.environ, KX7_STANDIN_SCENARIO="C:\\work\\scenario.txt")
        subprocess.run(self.recipe + ["prepare"], check=True)
        # The stand-in stripped, as a vendor's library ships: its debug
        # information would weigh on every load of every program timed.
        self.standin = os.path.join(self.root, "standin-all.dll")
        subprocess.run(["i686-w64-mingw32-strip", "-o", self.standin, os.path.join(WIN32, "standin/standin-all.dll")],
                       check=True)
        subprocess.run(self.recipe + ["install", self.standin, "atiadlxx.dll"], check=True)
        drive_c = os.path.join(self.root, "drive_c")
        self.work = os.path.join(drive_c, "work")
        os.makedirs(self.work, exist_ok=True)
        os.makedirs(os.path.join(drive_c, "kx7"), exist_ok=True)
        shutil.copy(os.path.join(ROOT, "scripts/samples/panel.scenario"), os.path.join(self.work, "scenario.txt"))
        with open(os.path.join(ROOT, "scripts/samples/panel.scenario")) as desk:
            in_mode = desk.read().replace("current-mode 1 x=1024 y=768 bpp=32 hz=60 orient=0",
                                          "current-mode 1 x=800 y=600 bpp=32 hz=61 orient=90")
        with open(os.path.join(self.work, "in-mode.txt"), "w") as out:
            out.write(in_mode)
        for exe in [program[0] for program in PROGRAMS] + ["bench/minimal_modes.exe", "bench/checked_modes.exe",
                                                           "bench/minimal_windows.exe", "bench/advapi_run.exe"]:
            shutil.copy(os.path.join(WIN32, exe), os.path.join(drive_c, "kx7"))

    def command(self, exe, arguments):
        return self.recipe + ["run", "wine", "C:\\kx7\\" + short(exe)] + arguments

    def run(self, exe, arguments, proof, desk="scenario.txt"):
        """Wall time in seconds of one run on desk, whose output must hold proof."""
        env = dict(self.env, KX7_STANDIN_SCENARIO="C:\\work\\" + desk)
        start = time.perf_counter()
        result = subprocess.run(self.command(exe, arguments), env=env, cwd=self.work, capture_output=True)
        elapsed = time.perf_counter() - start
        if proof not in result.stdout:
            raise RuntimeError(exe + " did not do its job: " + result.stdout.decode())
        return elapsed

    def output(self, exe):
        return subprocess.run(self.command(exe, []), env=self.env, cwd=self.work, capture_output=True).stdout

    def peak_memory_kib(self, exe, arguments):
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + self.command(exe, arguments), env=self.env,
                                cwd=self.work, capture_output=True, text=True)
        return int(result.stderr.strip().splitlines()[-1])

    def close(self):
        subprocess.run(self.recipe + ["stop"])


def process_figures():
    """Wall times and peak memory of each program, by its file name."""
    prefix = WinePrefix()
    try:
        if prefix.output("kx7mode.exe") != prefix.output("bench/minimal_run.exe"):
            raise RuntimeError("the minimal program does not print kx7mode's lines")
        for program in PROGRAMS:
            prefix.run(*program)  # warm the caches
        times = {short(exe): [] for exe, _, _ in PROGRAMS}
        order = list(PROGRAMS)
        shuffle = random.Random(1)  # a new order each round, the same in every report
        for _ in range(PROCESS_RUNS):
            shuffle.shuffle(order)
            for program in order:
                times[short(program[0])].append(prefix.run(*program))
        memory = {short(exe): prefix.peak_memory_kib(exe, arguments) for exe, arguments, _ in PROGRAMS}
        load = [os.getloadavg()[0]]
        pairs = companion_pairs(prefix)
        load.append(os.getloadavg()[0])
        watcher = watcher_costs(prefix)
        standin_bytes = os.path.getsize(prefix.standin)
    finally:
        prefix.close()
    return times, memory, pairs, watcher, load, standin_bytes


def watcher_costs(prefix):
    """What kx7modes.exe watch takes under Wine: its processor time over a minute with nothing to do, the
    passes that a burst of broadcasts makes, and its private memory after the first pass and after 1,000
    broadcasts and 100 passes more. The Windows process is the Unix one that the recipe's exec chain
    started, read in /proc: Wine answers another process's memory and handle count with zeros."""
    shutil.copy(os.path.join(WIN32, "tests-wine/send_to_watcher.exe"), os.path.join(prefix.root, "drive_c/kx7"))
    journal = os.path.join(prefix.work, "watch-journal.txt")
    log = os.path.join(prefix.work, "watch.log")
    for old in (journal, log):
        if os.path.exists(old):
            os.remove(old)
    env = dict(prefix.env, KX7_STANDIN_SCENARIO="C:\\work\\in-mode.txt", KX7_STANDIN_JOURNAL="C:\\work\\watch-journal.txt")

    def passes():
        with open(journal) as lines:
            return sum(1 for line in lines if line.startswith("attach"))

    def until(condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                raise RuntimeError("the watcher did not get there in %d s" % seconds)
            time.sleep(0.1)

    def send(count):
        subprocess.run(prefix.command("send_to_watcher.exe", ["display-change", str(count)]), env=env, check=True)

    def cpu_ns(pid):
        total = 0
        for thread in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, thread)) as stat:
                total += int(stat.read().split()[0])
        return total

    def private_kib(pid):
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            return sum(int(line.split()[1]) for line in rollup if line.startswith(("Private_Clean:", "Private_Dirty:")))

    # Wine's desktop process starts with the first window: let it hold no watcher's output.
    subprocess.run(prefix.command("send_to_watcher.exe", ["close"]), env=env, capture_output=True)
    watcher = subprocess.Popen(prefix.command("kx7modes.exe", ["watch", "--settle", "1", "--every", "0", "--log",
                                                                "C:\\work\\watch.log"]),
                               env=env, cwd=prefix.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        until(lambda: os.path.exists(log) and "pass (start)" in open(log).read(), 60)
        first = private_kib(watcher.pid)
        before = passes()
        send(1000)
        time.sleep(5)
        burst = passes() - before
        for _ in range(100):
            before = passes()
            send(1)
            until(lambda: passes() > before, 30)
        after = private_kib(watcher.pid)
        time.sleep(1)
        idle_start = cpu_ns(watcher.pid)
        time.sleep(60)
        idle_ms = (cpu_ns(watcher.pid) - idle_start) / 1e6
    finally:
        subprocess.run(prefix.command("kx7modes.exe", ["watch", "--stop"]), env=env, capture_output=True)
        watcher.wait(timeout=30)
    # The same library work alone, 101 times in one process: what the stand-in and Wine's loader keep.
    cycles = subprocess.Popen(prefix.command("bench/minimal_modes.exe", ["check", "101"]), env=env, cwd=prefix.work,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    marks = []
    for mark in ("first", "last"):
        while cycles.stdout.readline().strip() != mark:
            pass
        marks.append(private_kib(cycles.pid))
        cycles.stdin.write("\n")
        cycles.stdin.flush()
    cycles.wait(timeout=30)
    return {"idle_cpu_ms": idle_ms, "burst_passes": burst, "first_kib": first, "after_kib": after,
            "cycles_kib": marks[1] - marks[0]}


def companion_pairs(prefix, rows=None):
    """Wall times of each program and of its yardstick, in interleaved pairs (which runs first
    alternates), by the row's name and its yardstick's; rows, the rows of COMPANION to run (all of them
    unless given)."""
    pairs = {}
    for form, program, arguments, desk, proof, yardstick, yard_arguments, yard_proof in rows or COMPANION:
        prefix.run(program, arguments, proof, desk)  # warm the caches
        prefix.run(yardstick, yard_arguments, yard_proof, desk)
        own, least = [], []
        for k in range(TARGET_PAIRS if short(yardstick) in TARGET_YARDSTICKS else PAIRS):
            runs = [(own, program, arguments, proof), (least, yardstick, yard_arguments, yard_proof)]
            for into, exe, args, text in runs if k % 2 == 0 else reversed(runs):
                into.append(prefix.run(exe, args, text, desk))
        pairs[(form, short(yardstick))] = (own, least, yard_arguments)
    return pairs


# Sections that take room in the executable; debug information is split off.
LOADED = (".text", ".rdata", ".data", ".pdata", ".xdata", ".eh_frame", ".gcc_except_table", ".ctors", ".dtors", ".tls")


def map_sections(map_file):
    """(section name, size, input file) of every input section of the program's image that the
    linker's map places."""
    sections = []
    pending = None
    placed = re.compile(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)")
    for line in open(map_file, errors="replace"):
        named = re.match(r"^ (\.[^\s]+)(.*)$", line)
        if named:
            pending = named.group(1)
            rest = placed.match(" " + named.group(2)) if named.group(2).strip() else None
            if rest:
                sections.append((pending, int(rest.group(1), 16), rest.group(2)))
                pending = None
            continue
        rest = placed.match(line)
        if pending and rest:
            sections.append((pending, int(rest.group(1), 16), rest.group(2)))
        pending = None
    return [section for section in sections if section[0].startswith(LOADED)]


def runtime_members(map_file):
    """Bytes placed from each member of the static C and C++ runtime's archives."""
    members = {}
    for _, size, source in map_sections(map_file):
        if source.startswith("/usr/") and ".a(" in source:
            members[source] = members.get(source, 0) + size
    return members


def library_bytes(build):
    """Bytes of kx7modes.exe's code and data from CLI11 and from nlohmann/json, by the linker's map:
    the sections of their (header-only, so COMDAT) functions and data, named by the mangled names
    of their namespaces."""
    totals = {"CLI11": 0, "nlohmann/json": 0}
    for name, size, _ in map_sections(os.path.join(build, "kx7modes.map")):
        if "8nlohmann" in name:
            totals["nlohmann/json"] += size
        elif "3CLI" in name:
            totals["CLI11"] += size
    fixed_run = runtime_members(os.path.join(build, "kx7mode.map"))
    totals["runtime"] = sum(size for member, size in runtime_members(os.path.join(build, "kx7modes.map")).items()
                            if member not in fixed_run)
    return totals


def machine():
    model = "unknown processor"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    memory_kib = int(open("/proc/meminfo").readline().split()[1])
    return "%s, %d cores, %.0f GiB, %s %s" % (model, os.cpu_count(), memory_kib / 2**20, platform.system(),
                                               platform.release())


def l3_cache():
    try:
        return open("/sys/devices/system/cpu/cpu0/cache/index3/size").read().strip().replace("K", " KB")
    except OSError:
        return "an unknown size"


def per_record_growth(times, op):
    fixed = times["%s/10" % op]
    small = times["%s/1000" % op] - fixed
    if small <= 0:
        return "constant"
    return "%.1f" % ((times["%s/100000" % op] - fixed) / small)


def write_report(times, counts, process_times, memory, pairs, watcher, load, standin_bytes):
    lines = []
    add = lines.append
    add("# Performance")
    add("")
    commit = os.environ.get("KX7_BENCH_COMMIT", "unknown")
    add("Written by `scripts/bench` on %s from commit %s; nothing here is estimated."
        % (datetime.date.today().isoformat(), commit))
    add("")
    add("- Machine: " + machine())
    add("- Command: `scripts/bench` (benchmarks: Google Benchmark, median of 5 repetitions, pinned to one core,")
    add("  freed memory kept in the heap; instructions: `valgrind --tool=callgrind`, one call after a warm-up")
    add("  call). Debian's Google Benchmark library is a debug build, which slows its timing loop, not the")
    add("  code measured.")
    add("")
    add("## Each operation against its floor")
    add("")
    add("The operations run over the in-process stand-in library, with N records: N displays, the panel last,")
    add("and N possible modes, the wanted and current one last, so that every walk covers the whole list.")
    add("Each floor makes the same library calls and does only the work no implementation can avoid:")
    add("walk the records once, compose each connected display's name in one string, compare the four")
    add("fields, format each text with the same snprintf call, hand the record over.")
    add("")
    add("| operation | N | time per call (us) | per record (ns) | floor (us) | ratio to floor | instructions | floor instructions | ratio |")
    add("|---|---|---|---|---|---|---|---|---|")
    for op in OPERATIONS:
        for n in SIZES:
            t = times["%s/%d" % (op, n)]
            f = times["%sFloor/%d" % (op, n)]
            c = counts[(op, n)]
            cf = counts[(op + "Floor", n)]
            add("| %s | %d | %.2f | %.1f | %.2f | %.2f | %d | %d | %.3f |" % (op, n, t, t * 1000 / n, f, t / f, c, cf,
                                                                              c / cf))
    add("")
    add("Growth from 1,000 to 100,000 records (time at 100,000 over time at 1,000; linear growth is 100):")
    add("")
    add("| operation | time growth | floor's time growth | instruction growth | growth of the per-record part |")
    add("|---|---|---|---|---|")
    for op in OPERATIONS:
        add("| %s | %.1f | %.1f | %.1f | %s |" % (op, times["%s/100000" % op] / times["%s/1000" % op],
                                                 times["%sFloor/100000" % op] / times["%sFloor/1000" % op],
                                                 counts[(op, 100000)] / counts[(op, 1000)], per_record_growth(times, op)))
    add("")
    add("The per-record part takes away the fixed cost of a call, measured at 10 records:")
    add("(t(100,000) - t(10)) / (t(1,000) - t(10)). Where a call's fixed cost (the library calls, the")
    add("journal-free stand-in's own work, the line \"mode set\") is large beside 1,000 records, the plain")
    add("growth stays below 100 although the walk itself is linear.")
    add("")
    add("Where time grows faster than 100 for an operation and its floor alike, the list has outgrown the")
    add("caches: 100,000 display records are %.0f MB and 100,000 modes %.1f MB, against %.0f KB and %.0f KB"
        % (100000 * 552 / 1e6, 100000 * 60 / 1e6, 1000 * 552 / 1e3, 1000 * 60 / 1e3))
    add("at 1,000 records, and this machine's last-level cache holds %s. The instruction counts, which" % l3_cache())
    add("no cache changes, show the program's own work against the floor's.")
    add("")
    add("`SetMode` by index changes one stored entry and makes one library call: its cost does not depend")
    add("on the number of records, so its growth is about 1, not 100.")
    add("")
    add("## The whole process under Wine")
    add("")
    add("The programs of `build/win32` as they ship (stripped), and two yardsticks built the same way and")
    add("stripped: `minimal_run.exe` makes kx7mode's library calls and prints its lines with nothing of its")
    add("own (C stdio alone); `nothing_run.exe` returns at once. Each ran %d times, in a new shuffled order"
        % PROCESS_RUNS)
    add("each round, on the demo's sample desk with the stand-in DLL in a private prefix; wall time from")
    add("start to exit. `kx7modes.exe` runs `check`, the call a fleet tool makes.")
    add("")
    add("| program | median (ms) | min (ms) | max (ms) | peak resident memory (KiB) | median / minimal_run | median / nothing_run |")
    add("|---|---|---|---|---|---|---|")
    minimal = statistics.median(process_times["minimal_run.exe"])
    nothing = statistics.median(process_times["nothing_run.exe"])
    for exe, _, _ in PROGRAMS:
        samples = process_times[short(exe)]
        median = statistics.median(samples)
        add("| %s | %.1f | %.1f | %.1f | %d | %.3f | %.3f |" % (short(exe), median * 1000, min(samples) * 1000,
                                                                max(samples) * 1000, memory[short(exe)],
                                                                median / minimal, median / nothing))
    add("")
    add("Each program against its yardstick, in interleaved pairs (which of the two runs first")
    add("alternates), on the sample desk (`check` and `apply` with the panel in its mode, so that `apply`")
    add("changes nothing): `kx7mode.exe` against `minimal_run.exe`; each form of `kx7modes.exe` against")
    add("the least program that makes the same library calls (`minimal_modes.exe check` or `list`: load,")
    add("create, the display query, the current and, for the list, the possible modes; C stdio alone), and")
    add("against `checked_modes.exe`, the same program that first makes, each once in plain Win32, the")
    add("checks a privileged run must make: the session and console ids, SYSTEM and administrators")
    add("membership, the system directory's owner, the image's path in its long names, and from the root")
    add("down each folder above the program's, its folder and its programs, each on a handle that does not")
    add("follow links: its attributes (no reparse point), its final path compared with its name, its owner")
    add("and DACL, the SIDs compared in binary; for `apply` the change lock made with its descriptor, its")
    add("owner read back (and compared with the running user's when it is neither SYSTEM nor the")
    add("administrators), waited on and released.")
    add("The rows against `minimal_run.exe` and `checked_modes.exe`, whose ratios have a target, take %d"
        % TARGET_PAIRS)
    add("pairs each, the others %d." % PAIRS)
    add("Under Wine every process is an elevated administrator's, so each form makes them. `--version` and")
    add("`task show` ask no library, and stand beside `nothing_run.exe`, as does `advapi_run.exe`, which")
    add("does nothing but import ADVAPI32. Through Windows' way (`--via windows`, on Wine's null display")
    add("driver's one display, in the mode it starts in), each form stands beside `minimal_windows.exe`,")
    add("which loads USER32 from the system directory and makes the same calls: the display")
    add("configuration's paths and names, the adapters, and the current mode or every mode.")
    add("The stand-in DLL is stripped (%s bytes)." % "{:,}".format(standin_bytes))
    add("The machine is shared: its load average (1 minute) was %.1f before the pairs and %.1f after them,"
        % (load[0], load[1]))
    add("on %d cores, which is why the runs are paired." % os.cpu_count())
    add("")
    add("| program | median (ms) | yardstick | its median (ms) | ratio |")
    add("|---|---|---|---|---|")
    for form, _, _, _, _, yardstick, _, _ in COMPANION:
        own, least, arguments = pairs[(form, short(yardstick))]
        add("| `%s` | %.1f | `%s` | %.1f | %.3f |" % (form, 1000 * statistics.median(own),
                                                     " ".join([short(yardstick)] + arguments),
                                                     1000 * statistics.median(least),
                                                     statistics.median(own) / statistics.median(least)))
    add("")
    add("Most of each run is Wine starting a process, which `nothing_run.exe` shows alone; single runs")
    add("spread far wider (min to max) than the programs differ.")
    add("")
    add("## The watcher under Wine")
    add("")
    add("`kx7modes.exe watch --settle 1 --every 0` of `build/win32` on the sample desk with the panel in its")
    add("mode, its window on Wine's null display driver; `send_to_watcher.exe` broadcasts `WM_DISPLAYCHANGE`")
    add("as Windows does after a mode change. The watcher's processor time is the sum of its threads'")
    add("(`/proc/PID/task/*/schedstat`), its private memory the private pages of its process")
    add("(`/proc/PID/smaps_rollup`), since Wine answers another process's memory and handle count with")
    add("zeros; its handles are not counted here. Passes are counted by the stand-in's journal (one load")
    add("each).")
    add("")
    add("| measure | figure |")
    add("|---|---|")
    add("| processor time over 60 s with nothing to do (ms) | %.2f |" % watcher["idle_cpu_ms"])
    add("| passes made by 1,000 broadcasts within one settle time | %d |" % watcher["burst_passes"])
    add("| private memory after the first pass (KiB) | %d |" % watcher["first_kib"])
    add("| private memory after 1,000 broadcasts and 100 passes more (KiB) | %d |" % watcher["after_kib"])
    add("| private memory that 100 more of the passes' library work alone adds (`minimal_modes.exe check 101`, KiB) | %d |"
        % watcher["cycles_kib"])
    add("")
    add("Under Wine every load of the stand-in library keeps memory after it is unloaded, so the watcher's")
    add("growth is compared with that of the same loads alone: the watcher's own share is the difference.")
    add("")
    add("Sizes in bytes of the programs as they ship (static C++ runtime), of the yardsticks, and of the")
    add("debug information kept beside the programs:")
    add("")
    names = ["kx7mode.exe", "kx7modes.exe", "bench/minimal_run.exe", "bench/checked_modes.exe", "bench/nothing_run.exe",
             "kx7mode.exe.debug", "kx7modes.exe.debug"]
    add("| build | " + " | ".join(short(name) for name in names) + " |")
    add("|---|" + "---|" * len(names))
    for build in [WIN32, WIN64]:
        sizes = [os.path.getsize(os.path.join(build, name)) for name in names]
        add("| %s | %s |" % (os.path.basename(build), " | ".join("{:,}".format(size) for size in sizes)))
    add("")
    add("What CLI11 (the command line) and nlohmann/json (`list --json`) make of `kx7modes.exe`, by the")
    add("linker's map (`build/win*/kx7modes.map`): the bytes of the sections of their functions and data,")
    add("which are all inline, as the linker placed them before the program was stripped; and the parts of")
    add("the static C++ runtime (archive members) that kx7modes.exe links and kx7mode.exe does not, which")
    add("they and the companion's own code call for (string streams, exceptions, `std::function`):")
    add("")
    add("| build | kx7modes.exe | kx7modes.exe - kx7mode.exe | CLI11 | nlohmann/json | runtime only kx7modes.exe links |")
    add("|---|---|---|---|---|---|")
    for build in [WIN32, WIN64]:
        parts = library_bytes(build)
        modes = os.path.getsize(os.path.join(build, "kx7modes.exe"))
        fixed = os.path.getsize(os.path.join(build, "kx7mode.exe"))
        add("| %s | %s | %s | %s | %s | %s |" % (os.path.basename(build), "{:,}".format(modes), "{:,}".format(modes - fixed),
                                                 "{:,}".format(parts["CLI11"]), "{:,}".format(parts["nlohmann/json"]),
                                                 "{:,}".format(parts["runtime"])))
    add("")
    add("## Targets")
    add("")
    worst = max(times["%s/100000" % op] / times["%sFloor/100000" % op] for op in OPERATIONS)
    add("- Every operation within 1.5 times its floor at 100,000 records: worst ratio %.2f (%s)."
        % (worst, "met" if worst <= 1.5 else "not met"))
    for op in OPERATIONS:
        if op == "SetModeByIndex":
            add("- Growth of SetModeByIndex: constant, as it walks no list.")
            continue
        growth = times["%s/100000" % op] / times["%s/1000" % op]
        floor_growth = times["%sFloor/100000" % op] / times["%sFloor/1000" % op]
        instruction_ratio = counts[(op, 100000)] / counts[(op + "Floor", 100000)]
        if 90 <= growth <= 110:
            verdict = "met"
        elif growth > 110 and floor_growth > 110:
            verdict = ("not met; its floor grows %.1f on the same records, so the cause is the list's size against"
                       " the caches and the call's fixed cost, not the program (instructions: %.3f of the floor's at"
                       " 100,000)" % (floor_growth, instruction_ratio))
        else:
            # The floor did not grow as the operation did in the same run: no
            # cause is claimed, only what the run measured.
            verdict = ("not met; its floor grows %.1f on the same records, and its instructions grow %.1f (%.3f of"
                       " the floor's at 100,000)" % (floor_growth, counts[(op, 100000)] / counts[(op, 1000)],
                                                     instruction_ratio))
        add("- Growth of %s from 1,000 to 100,000 records between 90 and 110: %.1f, %s." % (op, growth, verdict))
    def paired(form, yardstick):
        own, least, _ = pairs[(form, yardstick)]
        return statistics.median(own) / statistics.median(least)

    ratio = paired("kx7mode.exe", "minimal_run.exe")
    add("- The whole kx7mode.exe process within 1.03 times the minimal program under Wine (paired): %.3f, %s." %
        (ratio, "met" if ratio <= 1.03 else "not met"))
    importing = paired("advapi_run.exe", "nothing_run.exe")
    for form in ["kx7modes.exe check", "kx7modes.exe apply (in mode)", "kx7modes.exe list"]:
        ratio = paired(form, "checked_modes.exe")
        add("- The whole `%s` process within 1.03 times the same-calls program with a privileged run's checks"
            " under Wine: %.3f, %s; against the same-calls program alone %.3f (importing ADVAPI32 alone makes a"
            " do-nothing program %.3f times one that imports nothing)." %
            (form, ratio, "met" if ratio <= 1.03 else "not met", paired(form, "minimal_modes.exe"), importing))
    for form, library_form in [("kx7modes.exe check --via windows", "kx7modes.exe check"),
                               ("kx7modes.exe apply --via windows (in mode)", "kx7modes.exe apply (in mode)"),
                               ("kx7modes.exe list --via windows", "kx7modes.exe list")]:
        ratio = paired(form, "minimal_windows.exe")
        library = paired(library_form, "minimal_modes.exe")
        add("- The whole `%s` process against the same calls through Windows under Wine within 0.03 of"
            " the library's way against its same-calls program (%.3f): %.3f, %s." %
            (form, library, ratio, "met" if ratio <= library + 0.03 else "not met"))
    add("- The idle watcher below 10 ms of processor time over 60 s: %.2f ms, %s."
        % (watcher["idle_cpu_ms"], "met" if watcher["idle_cpu_ms"] < 10 else "not met"))
    add("- A burst of 1,000 broadcasts within one settle time makes exactly one pass: %d, %s."
        % (watcher["burst_passes"], "met" if watcher["burst_passes"] == 1 else "not met"))
    grown = watcher["after_kib"] - watcher["first_kib"]
    own = grown - watcher["cycles_kib"]
    add("- Private memory within 64 KiB of what it was after the first pass: %+d KiB, %s; of it, the library"
        " loads alone %+d KiB, the watcher's own %+d KiB (%s); handles: not measured under Wine."
        % (grown, "met" if grown <= 64 else "not met", watcher["cycles_kib"], own, "within 64" if own <= 64 else "over 64"))
    add("")
    with open(os.path.join(ROOT, "docs/performance.md"), "w") as out:
        out.write("\n".join(lines))


# The rows whose targets are the privileged runs' and kx7mode.exe's.
TARGET_ROWS = [row for row in COMPANION if short(row[5]) in TARGET_YARDSTICKS]


def pairs_only():
    """The target rows' pairs alone, printed with the load average before and after them."""
    prefix = WinePrefix()
    try:
        before = os.getloadavg()[0]
        pairs = companion_pairs(prefix, TARGET_ROWS)
        after = os.getloadavg()[0]
    finally:
        prefix.close()
    print("%d interleaved pairs each, load average (1 minute) %.1f before and %.1f after, %d cores"
          % (TARGET_PAIRS, before, after, os.cpu_count()))
    for (form, yardstick), (own, least, arguments) in pairs.items():
        print("%-32s %6.1f ms  %-24s %6.1f ms  ratio %.3f" % (form, 1000 * statistics.median(own),
                                                             " ".join([yardstick] + arguments),
                                                             1000 * statistics.median(least),
                                                             statistics.median(own) / statistics.median(least)))


def main():
    global TARGET_PAIRS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs-only", action="store_true",
                        help="run only the target rows' whole-process pairs, print them and write nothing")
    parser.add_argument("--pairs", type=int, default=TARGET_PAIRS,
                        help="interleaved pairs of each row with a target (%d)" % TARGET_PAIRS)
    options = parser.parse_args()
    if options.pairs < 1:
        parser.error("--pairs is a number of pairs, at least 1")
    TARGET_PAIRS = options.pairs
    if options.pairs_only:
        return pairs_only()
    os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
    times = benchmark_times()
    counts = {(op + suffix, n): instructions(op + suffix, n)
              for op in OPERATIONS for suffix in ["", "Floor"] for n in SIZES}
    process_times, memory, pairs, watcher, load, standin_bytes = process_figures()
    write_report(times, counts, process_times, memory, pairs, watcher, load, standin_bytes)
    print(open(os.path.join(ROOT, "docs/performance.md")).read())


if __name__ == "__main__":
    sys.exit(main())
