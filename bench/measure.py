#!/usr/bin/env python3
"""Measures the launcher and its three peers side by side and writes RESULTS.md.

Called by bench/run once everything is built; see that script for the
arguments. Every figure comes from public tools (hyperfine, wrk) or /proc,
and the small client in bench/client.cpp.
"""
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

PORT = 18473
BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)


def log(*args):
    print("bench:", *args, file=sys.stderr, flush=True)


def quantile(samples, q):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


class Server:
    """One contender: how to start it on a port, and whether it hands off."""

    def __init__(self, name, command, hands_off=True, setup=None):
        self.name = name
        self.command = command
        self.hands_off = hands_off
        self.setup = setup

    def argv(self, port):
        if self.setup:
            return self.setup(port)
        return self.command

    def env(self, port, base):
        env = dict(base)
        env["BENCH_PORT"] = str(port)
        return env


def health(port, timeout=0.5):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/api/health" % port, timeout=timeout) as reply:
            return reply.status == 200 and reply.read() == b"TIVAL-APP-V1"
    except OSError:
        return False


def wait_until(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return False


def start(server, port, env):
    process = subprocess.Popen(server.argv(port), env=server.env(port, env),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if not wait_until(lambda: health(port), 15):
        process.kill()
        raise RuntimeError("%s never answered on port %d" % (server.name, port))
    return process


def stop(process, port):
    try:
        urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%d/api/quit" % port, method="POST"),
                               timeout=1).read()
    except OSError:
        pass
    try:
        process.wait(timeout=3)
    except subprocess.TimeoutExpired:
        process.terminate()
        try:
            process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    wait_until(lambda: not health(port, 0.2), 5)


def tree(pid):
    """The process and its descendants, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(parents.get(current, []))
    return found


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory(pid):
    """Peak and current resident size of the whole process tree, in KiB."""
    pids = tree(pid)
    return sum(status_kb(p, "VmHWM") for p in pids), sum(status_kb(p, "VmRSS") for p in pids)


def cpu_and_wakeups(pid):
    """CPU nanoseconds run and context switches, summed over every thread of the tree."""
    run_ns, switches = 0, 0
    for p in tree(pid):
        try:
            tasks = os.listdir("/proc/%d/task" % p)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (p, task)) as f:
                    run_ns += int(f.read().split()[0])
                with open("/proc/%d/task/%s/status" % (p, task)) as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            switches += int(line.split()[1])
            except OSError:
                pass
    return run_ns, switches


# Start-up and hand-off run at a real-time priority when this user may ask
# for one: on a shared, loaded machine the scheduler's waits would otherwise
# outweigh the few milliseconds being measured. Every contender gets the same.
REALTIME = ["chrt", "-f", "10"] if subprocess.run(["chrt", "-f", "10", "true"], capture_output=True).returncode == 0 else []


def client(client_path, args, env, realtime=False):
    output = subprocess.run((REALTIME if realtime else []) + [client_path] + args, env=env, check=True, capture_output=True, text=True,
                            timeout=600).stdout
    return [float(line) for line in output.split()]


def held_bodies(client_path, pid, env, held=300, count=100):
    """The launcher while `held` connections each hold an unfinished body of 1 MiB: its resident size, and
    health on new connections as the bodies arrive and once they are all in."""
    process = subprocess.Popen([client_path, "held-bodies", str(held), str(PORT), str(count)], env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    samples = []
    for line in process.stdout:
        if line.strip() == "held":
            break
        samples.append(float(line))
    rss, peak = status_kb(pid, "VmRSS"), status_kb(pid, "VmHWM")
    process.stdin.close()
    if process.wait(timeout=120) != 0 or not samples:
        raise RuntimeError("the held-bodies client failed")
    return {"rss_kb": rss, "peak_kb": peak, "health_median_ms": statistics.median(samples) / 1e3,
            "health_max_ms": max(samples) / 1e3, "health_samples": len(samples), "after_samples": count}


def endless_lines(client_path, pid, env, senders=1, seconds=10):
    """The launcher while `senders` connections at a time send chunk lines that never end, each until it is
    refused: its largest resident size, read every 50 ms, and health on new connections meanwhile."""
    process = subprocess.Popen([client_path, "endless-lines", str(senders), str(PORT), str(seconds)], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rss = 0
    while process.poll() is None:
        rss = max(rss, status_kb(pid, "VmRSS"))
        time.sleep(0.05)
    output, errors = process.communicate(timeout=60)
    samples = [float(line) for line in output.split()]
    if process.returncode != 0 or not samples:
        raise RuntimeError("the endless-lines client failed: " + errors.strip())
    return {"rss_kb": rss, "health_median_ms": statistics.median(samples) / 1e3, "health_max_ms": max(samples) / 1e3,
            "health_samples": len(samples), "lines": int(errors.split()[0]), "senders": senders, "seconds": seconds}


def wrk(path, seconds):
    output = subprocess.run(["wrk", "-t2", "-c50", "-d%ds" % seconds, "--latency",
                             "http://127.0.0.1:%d%s" % (PORT, path)],
                            check=True, capture_output=True, text=True, timeout=seconds + 60).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", output)
    scale = {"us": 1e-3, "ms": 1.0, "s": 1e3}[p99.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    socket_errors = re.search(r"Socket errors: (.*)", output)
    return {"rps": rps, "p99_ms": float(p99.group(1)) * scale,
            "errors": (int(errors.group(1)) if errors else 0),
            "socket_errors": socket_errors.group(1) if socket_errors else ""}


def hyperfine_times(argv, env, runs):
    """Every run's time, in milliseconds."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(REALTIME + ["hyperfine", "-N", "--style", "none", "--warmup", "3", "--runs", str(runs),
                        "--export-json", out.name, " ".join(argv)],
                       env=env, check=True, capture_output=True, timeout=600)
        result = json.load(open(out.name))["results"][0]
    return [t * 1e3 for t in result["times"]]


def hyperfine(argv, env, runs):
    return statistics.median(hyperfine_times(argv, env, runs))


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem_kb = status_line("/proc/meminfo", "MemTotal")
    return {
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
        "nproc": os.cpu_count(),
        "cpu": model,
        "memory": "%.1f GiB" % (mem_kb / 1024 / 1024),
        "kernel": platform.release(),
        "load": "%.2f %.2f %.2f" % os.getloadavg(),
    }


def status_line(path, key):
    with open(path) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def tool_versions():
    def first_line(argv):
        try:
            out = subprocess.run(argv, capture_output=True, text=True, timeout=10)
            return (out.stdout or out.stderr).strip().splitlines()[0]
        except (OSError, IndexError):
            return "?"
    return {
        "python": first_line([sys.executable, "--version"]),
        "node": first_line(["node", "--version"]),
        "nginx": first_line(["nginx", "-v"]),
        "wrk": first_line(["wrk", "-v"]).split(" Copyright")[0],
        "hyperfine": first_line(["hyperfine", "--version"]),
    }


FLOOR_HEADING = "## Start-up against the floor"
PAGE_HEADING = "## The page in Chromium"


def stripped_size(program, state_dir):
    copy = os.path.join(state_dir, os.path.basename(os.path.dirname(program)) + "-" + os.path.basename(program))
    shutil.copy(program, copy)
    subprocess.run(["strip", copy], check=True)
    return os.path.getsize(copy)


def floor_comparison(launchers, floors, client_path, env, state_dir, rounds):
    """Start-up and hand-off of each launcher build against programs that do
    nothing else (bench/floor_listener.c, bench/floor_probe.c), in turn round
    by round so that the load of this shared machine weighs on all alike."""
    listener, probe = floors
    startup = [(name, [path]) for name, path in launchers] + [("floor", [listener, str(PORT)])]
    handoff = [(name, [path]) for name, path in launchers] + [("floor", [probe, str(PORT)])]
    runs = 10
    found = {"startup": {name: [] for name, _ in startup}, "handoff": {name: [] for name, _ in handoff}}
    for round_index in range(rounds):
        for name, argv in startup:
            samples = client(client_path, ["startup", str(runs), str(PORT), "--"] + argv, env, realtime=True)
            found["startup"][name].append([sample / 1e3 for sample in samples])
        log("floor: start-up round %d/%d" % (round_index + 1, rounds))
    # The first launcher serves; the others hand over to it.
    serving = start(Server(launchers[0][0], [launchers[0][1]]), PORT, env)
    try:
        for round_index in range(rounds):
            for name, argv in handoff:
                found["handoff"][name].append(hyperfine_times(argv, env, runs))
            log("floor: hand-off round %d/%d" % (round_index + 1, rounds))
    finally:
        stop(serving, PORT)
    found["stripped_bytes"] = {name: stripped_size(path, state_dir) for name, path in launchers}
    found["runs"] = runs
    found["rounds"] = rounds
    return found


def floor_section(floor, launchers, host):
    """The section of RESULTS.md that reports floor_comparison, in lines."""
    def median(rounds_of_samples):
        return statistics.median([t for samples in rounds_of_samples for t in samples])

    def per_round(rounds_of_samples):
        return " ".join("%.2f" % statistics.median(samples) for samples in rounds_of_samples)

    names = [name for name, _ in launchers]
    first = names[0]
    out = [FLOOR_HEADING + "\n"]
    out.append("Measured by `bench/run` on %s, %s, with a load average of %s: the machine is shared, so the "
               "contenders take turns, %d rounds of %d runs each." % (
                   host["date"], "at real-time priority (`chrt -f 10`)" if REALTIME else "at normal priority",
                   host["load"], floor["rounds"], floor["runs"]))
    out.append("The floor of start-up is a C program that only listens on the port and answers health "
               "(bench/floor_listener.c, `gcc -O2`); the floor of a hand-off, one that only sends the probe's "
               "request to the running launcher, reads the reply and exits (bench/floor_probe.c). Start-up runs from "
               "exec to the first health reply (bench/client.cpp `startup`), a hand-off from exec to exit (hyperfine) "
               "while the %s launcher serves.\n" % first)
    out.append("| Measure | %s | floor |" % " | ".join("%s launcher" % n for n in names))
    out.append("|---|%s---:|" % ("---:|" * len(names)))
    for label, key in (("Start-up, median (ms)", "startup"), ("Hand-off, median (ms)", "handoff")):
        base = median(floor[key]["floor"])
        cells = ["%.2f (×%.2f)" % (median(floor[key][n]), median(floor[key][n]) / base) for n in names]
        out.append("| %s | %s | %.2f |" % (label, " | ".join(cells), base))
    out.append("| Stripped size (bytes) | %s | – |" % " | ".join(fmt(floor["stripped_bytes"][n]) for n in names))
    out.append("")
    out.append("Ratios in brackets are to the floor. Medians of each round, in ms:\n")
    for label, key in (("start-up", "startup"), ("hand-off", "handoff")):
        for name in names + ["floor"]:
            out.append("- %s, %s: %s" % (label, name, per_round(floor[key][name])))
    ratio = median(floor["startup"][first]) / median(floor["startup"]["floor"])
    out.append("")
    out.append("Goal: the %s launcher's start-up within 1.5× of the floor's: ×%.2f, %s.\n" % (
        first, ratio, "met" if ratio <= 1.5 else "**not met**"))
    return out


def replace_section(path, heading, lines, before):
    """Puts `lines` in place of the section under `heading`, up to the next
    section, leaving the rest of the file as it was; if absent, where a full
    run puts it, before the section under `before`, or else at the end."""
    text = open(path).read() if os.path.exists(path) else ""
    section = "\n".join(lines).rstrip() + "\n"
    start = text.find(heading + "\n")
    if start < 0 and text.find(before + "\n") >= 0:
        at = text.find(before + "\n")
        text = text[:at] + section + "\n" + text[at:]
    elif start < 0:
        text = text.rstrip() + "\n\n" + section
    else:
        end = text.find("\n## ", start + len(heading))
        text = text[:start] + section + (text[end:] if end >= 0 else "")
    with open(path, "w") as f:
        f.write(text)


def main():
    launcher, client_path, pages, state_dir, results_path, page_json = sys.argv[1:7]
    dynamic, floor_listener, floor_probe = sys.argv[7:10]
    launchers = [("static", launcher), ("dynamic", dynamic)]
    floors = (floor_listener, floor_probe)
    quick = os.environ.get("BENCH_QUICK") == "1"
    wrk_seconds = 2 if quick else 5
    idle_seconds = 5 if quick else 60
    rounds = 2 if quick else 10

    opener_dir = os.path.join(state_dir, "opener")
    os.makedirs(opener_dir, exist_ok=True)
    opener = os.path.join(opener_dir, "xdg-open")
    if not os.path.exists(opener):
        os.symlink(shutil.which("true"), opener)
    env = dict(os.environ, PATH=opener_dir + os.pathsep + os.environ["PATH"])

    if os.environ.get("BENCH_FLOOR_ONLY") == "1":
        floor = floor_comparison(launchers, floors, client_path, env, state_dir, rounds)
        replace_section(results_path, FLOOR_HEADING, floor_section(floor, launchers, machine()), PAGE_HEADING)
        log("wrote the floor section of", results_path)
        return

    template = open(os.path.join(BENCH, "nginx.conf.in")).read()

    def nginx_argv(port):
        conf_dir = os.path.join(state_dir, "nginx-%d" % port)
        os.makedirs(conf_dir, exist_ok=True)
        conf = os.path.join(conf_dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(template.replace("@PORT@", str(port)).replace("@ROOT@", pages).replace("@STATE@", conf_dir))
        return [shutil.which("nginx"), "-p", conf_dir, "-c", conf]

    python = sys.executable
    servers = [
        Server("launcher", [launcher]),
        Server("python", [python, os.path.join(BENCH, "peer_python.py"), pages]),
        Server("node", [shutil.which("node"), os.path.join(BENCH, "peer_node.mjs"), pages]),
        Server("nginx", None, hands_off=False, setup=nginx_argv),
    ]
    results = {s.name: {} for s in servers}

    # Start-up, interleaved round by round so that the load of this shared
    # machine weighs on every contender alike.
    samples = {s.name: [] for s in servers}
    for round_index in range(rounds):
        for s in servers:
            runs = 10 if s.name == "launcher" else 5
            samples[s.name] += client(client_path, ["startup", str(runs), str(PORT), "--"] + s.argv(PORT),
                                      s.env(PORT, env), realtime=True)
        log("start-up round %d/%d" % (round_index + 1, rounds))
    for s in servers:
        results[s.name]["startup_ms"] = statistics.median(samples[s.name]) / 1e3
        results[s.name]["startup_runs"] = len(samples[s.name])

    for s in servers:
        log("serving:", s.name)
        process = start(s, PORT, env)
        try:
            if s.hands_off:
                results[s.name]["handoff_ms"] = hyperfine(s.argv(PORT), env, 10 if quick else 30)
            # 1000 single requests, each on its own connection: latency and then memory.
            health_samples = client(client_path, ["latency", "500", str(PORT), "/api/health"], env)
            file_samples = client(client_path, ["latency", "500", str(PORT), "/app.js"], env)
            peak, current = memory(process.pid)
            results[s.name].update({
                "single_health_us": statistics.median(health_samples),
                "single_health_p99_us": quantile(health_samples, 0.99),
                "single_file_us": statistics.median(file_samples),
                "single_file_p99_us": quantile(file_samples, 0.99),
                "peak_kb": peak, "rss_kb": current,
            })
            results[s.name]["wrk_health"] = wrk("/api/health", wrk_seconds)
            results[s.name]["wrk_file"] = wrk("/app.js", wrk_seconds)
            results[s.name]["peak_after_load_kb"] = memory(process.pid)[0]
            if s.name == "launcher":
                results[s.name]["held_bodies"] = held_bodies(client_path, process.pid, env)
                results[s.name]["endless_lines"] = endless_lines(client_path, process.pid, env)
        finally:
            stop(process, PORT)

    # Idle: all four at once, each on a port of its own, and nobody asking anything.
    log("idle for %d s" % idle_seconds)
    running = []
    try:
        for offset, s in enumerate(servers):
            running.append((s, start(s, PORT + offset, env), PORT + offset))
        time.sleep(1)
        before = {s.name: cpu_and_wakeups(p.pid) for s, p, _ in running}
        time.sleep(idle_seconds)
        for s, p, _ in running:
            after = cpu_and_wakeups(p.pid)
            results[s.name]["idle_cpu_ms"] = (after[0] - before[s.name][0]) / 1e6
            results[s.name]["idle_wakeups"] = after[1] - before[s.name][1]
    finally:
        for s, p, port in running:
            stop(p, port)

    # What ships: the stripped launcher holds the page; a peer needs its
    # script, the page files and its runtime's executable.
    stripped = os.path.join(state_dir, "tival.stripped")
    shutil.copy(launcher, stripped)
    subprocess.run(["strip", stripped], check=True)
    page_bytes = sum(os.path.getsize(os.path.join(pages, n)) for n in ("index.html", "style.css", "app.js"))
    results["launcher"]["ship_bytes"] = os.path.getsize(stripped)
    results["launcher"]["ship_note"] = "stripped executable, page inside"
    for name, script, runtime in (("python", "peer_python.py", python), ("node", "peer_node.mjs", "node"),
                                  ("nginx", "nginx.conf.in", "nginx")):
        runtime_path = os.path.realpath(shutil.which(runtime))
        results[name]["ship_bytes"] = (os.path.getsize(os.path.join(BENCH, script)) + page_bytes +
                                       os.path.getsize(runtime_path))
        results[name]["ship_note"] = "%s + page files + %s (%d bytes; libraries not counted)" % (
            script, os.path.basename(runtime_path), os.path.getsize(runtime_path))

    floor = floor_comparison(launchers, floors, client_path, env, state_dir, rounds)

    page = None
    if os.path.exists(page_json):
        page = json.load(open(page_json))
    write_results(results_path, results, machine(), tool_versions(), page, quick, wrk_seconds, idle_seconds,
                  floor_section(floor, launchers, machine()))
    json.dump(results, open(os.path.join(state_dir, "results.json"), "w"), indent=1)
    log("wrote", results_path)


def fmt(value, digits=1):
    if value is None:
        return "–"
    if value >= 100:
        return "{:,.0f}".format(value).replace(",", " ")
    return "%.*f" % (digits, value)


def write_results(path, results, host, versions, page, quick, wrk_seconds, idle_seconds, floor_lines):
    names = ["launcher", "python", "node", "nginx"]
    L = results["launcher"]

    def get(name, key, sub=None):
        value = results[name].get(key)
        if sub and value is not None:
            value = value[sub]
        return value

    rows = [
        ("Start-up: exec to first health reply, median (ms)", "startup_ms", None, "lower"),
        ("Hand-off: second launch while one serves, median (ms)", "handoff_ms", None, "lower"),
        ("Peak resident size after 1000 requests (KiB)", "peak_kb", None, "lower"),
        ("Current resident size after 1000 requests (KiB)", "rss_kb", None, "lower"),
        ("Peak resident size after the wrk runs (KiB)", "peak_after_load_kb", None, "lower"),
        ("Idle CPU over %d s (ms)" % idle_seconds, "idle_cpu_ms", None, "lower"),
        ("Idle wake-ups over %d s (context switches)" % idle_seconds, "idle_wakeups", None, "lower"),
        ("/api/health, 50 keep-alive connections (req/s)", "wrk_health", "rps", "higher"),
        ("/api/health, 50 keep-alive connections, p99 (ms)", "wrk_health", "p99_ms", "lower"),
        ("/app.js, 50 keep-alive connections (req/s)", "wrk_file", "rps", "higher"),
        ("/app.js, 50 keep-alive connections, p99 (ms)", "wrk_file", "p99_ms", "lower"),
        ("Single /api/health on a new connection, median (µs)", "single_health_us", None, "lower"),
        ("Single /api/health on a new connection, p99 (µs)", "single_health_p99_us", None, "lower"),
        ("Single /app.js on a new connection, median (µs)", "single_file_us", None, "lower"),
        ("Single /app.js on a new connection, p99 (µs)", "single_file_p99_us", None, "lower"),
        ("Resident size while 300 connections hold unfinished 1 MiB bodies (KiB)", "held_bodies", "rss_kb", "lower"),
        ("/api/health on a new connection meanwhile, median (ms)", "held_bodies", "health_median_ms", "lower"),
        ("/api/health on a new connection meanwhile, slowest (ms)", "held_bodies", "health_max_ms", "lower"),
        ("Largest resident size while chunk lines that never end come one after another (KiB)", "endless_lines",
         "rss_kb", "lower"),
        ("/api/health on a new connection meanwhile, median (ms)", "endless_lines", "health_median_ms", "lower"),
        ("/api/health on a new connection meanwhile, slowest (ms)", "endless_lines", "health_max_ms", "lower"),
        ("What ships (bytes)", "ship_bytes", None, "lower"),
    ]
    out = []
    out.append("# Benchmark results\n")
    out.append("Produced by `bench/run`%s on %s.\n" % (" (quick mode: shorter runs)" if quick else "", host["date"]))
    out.append("Machine: %s CPUs, %s, %s memory, Linux %s; load average at the end of the run: %s "
               "(the machine is shared, so absolute figures move from run to run; the ratios, "
               "measured side by side, move less).\n" % (host["nproc"], host["cpu"], host["memory"],
                                                          host["kernel"], host["load"]))
    out.append("Peers: %s with `ThreadingHTTPServer` (bench/peer_python.py), Node %s with `node:http` "
               "(bench/peer_node.mjs), %s serving the files statically with one worker (bench/nginx.conf.in). "
               "Tools: %s, %s. All serve the same three page files on 127.0.0.1:%d, with a stand-in "
               "`xdg-open` (a link to `true`) first on PATH.\n" % (
                   versions["python"], versions["node"], versions["nginx"], versions["hyperfine"],
                   versions["wrk"], PORT))
    out.append("Start-up and hand-off ran %s.\n" % (
        "at real-time priority (`chrt -f 10`), so that other programs' load adds no scheduler waits"
        if REALTIME else "at normal priority (no real-time priority allowed here)"))
    out.append("Each peer column gives the figure and, in brackets, its ratio to the launcher's "
               "(peer ÷ launcher). For times, sizes and CPU a ratio above 1 means the launcher does better; "
               "for requests per second a ratio below 1 does.\n")
    out.append("| Measure | launcher | python | node | nginx |")
    out.append("|---|---:|---:|---:|---:|")
    for label, key, sub, _ in rows:
        cells = []
        base = get("launcher", key, sub)
        for name in names:
            value = get(name, key, sub)
            if value is None:
                cells.append("n/a")
            elif name == "launcher" or not base:
                cells.append(fmt(value, 2 if key == "idle_cpu_ms" else 1))
            else:
                cells.append("%s (×%s)" % (fmt(value), fmt(value / base, 2)))
        out.append("| %s | %s |" % (label, " | ".join(cells)))
    out.append("")
    for name in names:
        out.append("- %s ships: %s." % (name, results[name]["ship_note"]))
    errs = ["%s %s: %d non-2xx, socket errors %s" % (n, k, results[n][k]["errors"], results[n][k]["socket_errors"])
            for n in names for k in ("wrk_health", "wrk_file")
            if results[n][k]["errors"] or results[n][k]["socket_errors"]]
    out.append("- wrk: `wrk -t2 -c50 -d%ds --latency`; errors: %s." % (wrk_seconds, "; ".join(errs) or "none"))
    out.append("- nginx has no hand-off and does not end on quit; the driver stops it. Its peak size is the sum over "
               "its master and worker.")
    out.append("- Start-up samples: %s." % ", ".join("%s %d" % (n, results[n]["startup_runs"]) for n in names))
    out.append("- Held bodies (launcher only): bench/client.cpp `held-bodies`; health requests go out every 10 ms "
               "while the bodies arrive, then %d more once all are in; the resident size is read while all are "
               "held." % L["held_bodies"]["after_samples"])
    out.append("- Endless lines (launcher only): bench/client.cpp `endless-lines`; for %d s, %d connection(s) at a time "
               "send a chunk extension 4 KiB at a time until the launcher refuses it (%d lines in all); health "
               "requests go out every 10 ms; the resident size is read every 50 ms." %
               (L["endless_lines"]["seconds"], L["endless_lines"]["senders"], L["endless_lines"]["lines"]))
    out.append("")

    def ratio(a, b):
        return a / b if b else float("inf")

    goals = [
        ("Start-up ≥ 20× faster than python", ratio(results["python"]["startup_ms"], L["startup_ms"]) >= 20,
         "×%.1f" % ratio(results["python"]["startup_ms"], L["startup_ms"])),
        ("Start-up ≥ 10× faster than node", ratio(results["node"]["startup_ms"], L["startup_ms"]) >= 10,
         "×%.1f" % ratio(results["node"]["startup_ms"], L["startup_ms"])),
        ("Peak resident size < 4 MB", L["peak_kb"] * 1024 < 4e6, "%.2f MB" % (L["peak_kb"] * 1024 / 1e6)),
        ("No CPU over an idle minute", L["idle_cpu_ms"] == 0 and L["idle_wakeups"] == 0,
         "%.3f ms, %d wake-ups" % (L["idle_cpu_ms"], L["idle_wakeups"])),
        ("/api/health throughput ≥ node's", L["wrk_health"]["rps"] >= results["node"]["wrk_health"]["rps"],
         "%s vs %s req/s" % (fmt(L["wrk_health"]["rps"]), fmt(results["node"]["wrk_health"]["rps"]))),
        ("/app.js throughput ≥ half of nginx's", L["wrk_file"]["rps"] >= 0.5 * results["nginx"]["wrk_file"]["rps"],
         "%s vs %s req/s (×%.2f)" % (fmt(L["wrk_file"]["rps"]), fmt(results["nginx"]["wrk_file"]["rps"]),
                                     ratio(L["wrk_file"]["rps"], results["nginx"]["wrk_file"]["rps"]))),
        ("Stripped executable < 2 MB", L["ship_bytes"] < 2e6, "%.2f MB" % (L["ship_bytes"] / 1e6)),
        ("Resident size with 300 unfinished 1 MiB bodies < 16 MiB", L["held_bodies"]["rss_kb"] < 16 * 1024,
         "%.1f MiB" % (L["held_bodies"]["rss_kb"] / 1024)),
        ("/api/health on a new connection meanwhile < 100 ms, slowest of %d" % L["held_bodies"]["health_samples"],
         L["held_bodies"]["health_max_ms"] < 100, "%.1f ms" % L["held_bodies"]["health_max_ms"]),
        ("Resident size under chunk lines that never end < 16 MiB", L["endless_lines"]["rss_kb"] < 16 * 1024,
         "%.1f MiB" % (L["endless_lines"]["rss_kb"] / 1024)),
        ("/api/health on a new connection meanwhile < 100 ms, slowest of %d" % L["endless_lines"]["health_samples"],
         L["endless_lines"]["health_max_ms"] < 100, "%.1f ms" % L["endless_lines"]["health_max_ms"]),
    ]
    if page:
        goals.append(("Keystroke on the idea screen < 2 ms (median)", page["keystroke_ms"] < 2,
                      "%.2f ms" % page["keystroke_ms"]))
        goals.append(("Prompt composition < 5 ms (median)", page["compose_ms"] < 5, "%.2f ms" % page["compose_ms"]))
    out.append("## Goals\n")
    out.append("| Goal | Figure | Met |")
    out.append("|---|---|---|")
    for label, met, figure in goals:
        out.append("| %s | %s | %s |" % (label, figure, "yes" if met else "**no**"))
    out.append("")
    out.extend(floor_lines)
    if page:
        out.append(PAGE_HEADING + "\n")
        out.append("Headless Chromium %s driven by playwright-core (bench/page.mjs), page served by the release "
                   "launcher, viewport 1440 × 900. Times run from the key press (or click) event to the end of the "
                   "handler's DOM change, and, in the second column, to the end of the style and layout it "
                   "forces.\n" % page.get("browser", "?"))
        out.append("| Measure | median (ms) | p90 (ms) | with layout, median (ms) | repetitions |")
        out.append("|---|---:|---:|---:|---:|")
        for label, key in (("Keystroke on the idea screen → inspector updated", "keystroke"),
                           ("“↻ Recréer à partir des réponses” → text area updated", "compose"),
                           ("The same with an idea of 50 KB, every question answered", "compose50k")):
            if key + "_ms" not in page:
                continue
            out.append("| %s | %.3f | %.3f | %.3f | %d |" % (label, page[key + "_ms"], page[key + "_p90_ms"],
                                                            page[key + "_layout_ms"], page[key + "_runs"]))
        out.append("")
        if "short50k_ms" in page:
            out.append("The short version's composition on the 50 KB idea (`makeShortPrompt`, callees included), from "
                       "Chromium's sampling profiler at %d µs over %d further redraws, run apart from the timed ones "
                       "above: %.3f ms per call, the median of %d unbroken runs of samples inside the function; %.3f ms "
                       "per call on average, all %d samples counted, stalls of the shared machine included. The "
                       "whole of `renderResult` took %.3f ms per redraw on average in the same profile. The page has "
                       "no hook to call the function by, so it is timed inside the redraw that draws it. The short "
                       "version drawn was %d characters long.\n" % (
                           page["sampling_us"], page["short50k_runs"], page["short50k_median_ms"],
                           page["short50k_episodes"], page["short50k_ms"], page["short50k_samples"],
                           page["render50k_ms"], page["short50k_length"]))
    notes = os.path.join(BENCH, "NOTES.md")
    if os.path.exists(notes):
        out.append(open(notes).read().rstrip() + "\n")
    with open(path, "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
