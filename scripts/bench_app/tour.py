"""The application benchmark: the real zelk_vpn_mobile with the stand-ins on a private X display
with a tray host, driven from outside as a user drives it (xdotool), measured from outside
(/proc) and through its opt-in figures file (allocator bytes, frame times).

A run: a Qt hello world for the baseline; the program started at its own size, where it opens on
the welcome screen (first frame, slider); then a fresh start at 1440 by 900: sign in, 1,000
servers, onboarding, connect, every tab in turn, hidden to the tray and back, and the same tour
ten times more. Each phase prints private memory (USS), Pss_Anon, PSS, RSS, the allocator's
in-use and system bytes, CPU per phase and per frame, and minor faults; the wheel phases their
frame intervals while a wheel event waits (see wheel_intervals).
"""

import bisect
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smaps  # noqa: E402
import x11  # noqa: E402

ACCESS_CODE = "ZELK-DEMO-PREM-2026"
SERVERS = 1000
SCREEN = (1440, 940)
# Below the tray host's 32 pixel panel.
WINDOW = (0, 40, 1440, 900)
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")

# Where a user clicks, in window coordinates at 1440 by 900 (sf 1).
# The sidebar: 44 pixel icons 15 apart, centred in the window's height, 80 wide.
SIDEBAR = {"home": (40, 332), "servers": (40, 391), "devices": (40, 450), "profile": (40, 509), "settings": (40, 568)}
TOUR = ["home", "servers", "devices", "profile", "settings"]
FIRST_CARD = (339, 590)
HOME_CONNECT = (760, 630)
WELCOME_THUMB = (613, 647)
WELCOME_TRAVEL = 260
CODE_FIELD = (720, 594)
SERVER_GRID = (760, 700)
WHEEL_RATE = 60  # notches a second


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


class Failure(Exception):
    pass


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


# --- reading a process from outside ------------------------------------------------------------

def memory(pid):
    """smaps_rollup's figures in bytes: private (USS), Pss_Anon, PSS, RSS."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            parts = line.split()
            if len(parts) >= 3 and parts[-1] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1]) * 1024
    return {
        "uss": fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0),
        "pss_anon": fields.get("Pss_Anon", 0),
        "pss": fields.get("Pss", 0),
        "rss": fields.get("Rss", 0),
    }


def cpu_and_faults(pid):
    """CPU seconds (every thread's, the ended ones too) and minor faults."""
    with open(f"/proc/{pid}/stat") as stat:
        text = stat.read()
    fields = text[text.rindex(")") + 2:].split()
    # After the name: minflt is field 10, utime and stime 14 and 15 (1-based over the whole line).
    return (int(fields[11]) + int(fields[12])) / TICK, int(fields[7])


def thread_cpu(pid):
    """Each live thread's time on a CPU, in seconds, by thread id: nanoseconds, where the ticks
    of /proc/PID/stat are 10 ms, too coarse for a phase that is nearly idle."""
    times = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as stat:
                times[tid] = int(stat.read().split()[0]) / 1e9
        except (FileNotFoundError, ProcessLookupError):
            pass
    return times


def ui_thread_cpu(pid):
    """CPU seconds of the program's main thread, the one that paints, by its own clock (as thread_cpu)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0]) / 1e9


class Figures:
    """The program's figures file: one JSON line every half second."""

    def __init__(self, path):
        self.path = path
        self._offset = 0
        self.lines = []

    def read(self):
        if not os.path.exists(self.path):
            return
        with open(self.path) as data:
            data.seek(self._offset)
            chunk = data.read()
        complete = chunk[: chunk.rfind("\n") + 1]
        self._offset += len(complete.encode())
        for line in complete.splitlines():
            try:
                self.lines.append(json.loads(line))
            except ValueError:
                pass

    def latest(self):
        self.read()
        return self.lines[-1] if self.lines else {}

    def frames_between(self, t0_ms, t1_ms):
        """(time, process CPU) of each frame in the span, both in ms; the CPU None where not logged."""
        self.read()
        frames = []
        for line in self.lines:
            times = line.get("frame_ms", [])
            cpu = line.get("frame_cpu_ms", [None] * len(times))
            frames += [(t, c) for t, c in zip(times, cpu) if t0_ms <= t <= t1_ms]
        return frames

    def wheel_events_between(self, t0_ms, t1_ms):
        """(time received, window-system stamp) of each wheel event in the span, in ms; empty for a
        build that does not log them."""
        self.read()
        events = []
        for line in self.lines:
            times = line.get("wheel_ms", [])
            stamps = line.get("wheel_stamp_ms", times)
            events += [(t, s) for t, s in zip(times, stamps) if t0_ms <= t <= t1_ms]
        return events


def wheel_intervals(frames, events, sent_span):
    """The frame intervals (pairs of frames) in which the program had a wheel event to answer: one
    was sent before the interval's end and had not been answered at its start. An event waits from
    its sending, its window-system stamp on the program's clock (the stamps tick with the same
    monotonic clock; the offset is taken from the event that came through fastest), to the first
    frame the program began after receiving it. An interval with no event waiting at any moment of
    it is one the wheel gave the program nothing to do in (the background's own steps before and
    after the spin, or the rest of an interval after a frame of the background's came between two
    notches), and only those are left out, however long or short; a frame that came late for a
    notch, or an event the program was too busy to read, keeps its interval in. Without the
    program's wheel times (an older build), the intervals within the span the notches were sent in,
    on the tour's clock."""
    times = [t for t, _ in frames]
    if not events:
        return [(a, b) for a, b in zip(frames, frames[1:]) if sent_span[0] <= a[0] and b[0] <= sent_span[1] + 20]
    offset = min(received - stamp for received, stamp in events)
    waits = []
    for received, stamp in events:
        answer = bisect.bisect_left(times, received)
        waits.append((stamp + offset, times[answer] if answer < len(times) else float("inf")))
    waits.sort()
    kept = []
    for a, b in zip(frames, frames[1:]):
        # Those sent before b; any of them still unanswered after a.
        sent = bisect.bisect_left(waits, (b[0],))
        if any(answered > a[0] for _, answered in waits[:sent]):
            kept.append((a, b))
    return kept


class Sampler(threading.Thread):
    """Reads the program's memory every half second, so a phase's peak is seen too."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []  # (monotonic, memory)
        self._stop = threading.Event()

    def run(self):
        while not self._stop.is_set():
            try:
                self.samples.append((time.monotonic(), memory(self.pid)))
            except OSError:
                return
            self._stop.wait(0.5)

    def stop(self):
        self._stop.set()

    def peak(self, t0, t1):
        values = [m["uss"] for t, m in self.samples if t0 <= t <= t1]
        return max(values) if values else 0


# --- the run -----------------------------------------------------------------------------------

class Stop(Exception):
    """The run ends early, at the phase a heap profile was asked for."""


class Run:
    def __init__(self, build, out, quick, smaps_files=False, heap_profile=None, cpu_profile=None):
        self.build = os.path.abspath(build)
        self.out = out
        self.quick = quick
        # Each phase's private memory by mapping, written beside the screenshots.
        self.smaps_files = smaps_files
        # The program runs under heaptrack and is killed at the end of this phase, so that the
        # profile's "leaked" memory is what the phase held.
        self.heap_profile = heap_profile
        # perf samples the program's stacks over the phases whose names end with this.
        self.cpu_profile = cpu_profile
        self.cpu_profiles = 0
        self.perf = None
        self.shown_again_ms = []
        self.tab_seconds = 5 if quick else 30
        self.tray_seconds = 10 if quick else 60
        self.repeat_tours = 3 if quick else 10
        self.repeat_tab_seconds = 2 if quick else 3
        self.repeat_tray_seconds = 3 if quick else 5
        self.processes = []
        self.state = tempfile.mkdtemp(prefix="zelk-bench.")
        self.env = dict(os.environ)
        self.phases = []
        self.facts = {}

    # Programs ---------------------------------------------------------------------------------

    def spawn(self, name, argv, env=None, cwd=None):
        logfile = open(os.path.join(self.state, f"{name}.log"), "w")
        process = subprocess.Popen(argv, stdout=logfile, stderr=subprocess.STDOUT, env=env or self.env, cwd=cwd,
                                   start_new_session=True)
        process.logfile = logfile.name
        self.processes.append(process)
        return process

    def log_of(self, process):
        with open(process.logfile, errors="replace") as text:
            return text.read()

    def stop(self, process, grace=10):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        if process in self.processes:
            self.processes.remove(process)

    def close(self):
        for process in reversed(list(self.processes)):
            self.stop(process, 5)
        # The programs' logs stay beside the screenshots.
        for name in os.listdir(self.state):
            if name.endswith(".log"):
                shutil.copy2(os.path.join(self.state, name), self.out)
        shutil.rmtree(self.state, ignore_errors=True)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False, timeout=60,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def xdotool_out(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False, timeout=60,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return result.stdout

    def start_display(self):
        # Another suite may take a number at the same moment: the next one is tried.
        for number in range(90, 140):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            name = f":{number}"
            server = self.spawn("xvfb", ["Xvfb", name, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"])
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and server.poll() is None:
                try:
                    self.display = x11.Display(name)
                    break
                except RuntimeError:
                    time.sleep(0.2)
            if server.poll() is None and getattr(self, "display", None):
                break
            self.stop(server)
        else:
            raise Failure("no X display could be started")
        self.env["DISPLAY"] = name
        self.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "32", "--SetDockType", "true", "--transparent", "false"])
        time.sleep(1)

    def start_standins(self):
        testing = os.path.join(self.build, "testing")
        app_dir = os.path.join(self.build, "app")
        for program in ("fake_xray/xray", "fake_singbox/sing-box"):
            source = os.path.join(testing, program)
            if not os.access(source, os.X_OK):
                continue
            target = os.path.join(app_dir, os.path.basename(program))
            kept = os.stat(target) if os.path.exists(target) else None
            built = os.stat(source)
            if kept and (kept.st_size, kept.st_mtime_ns) == (built.st_size, built.st_mtime_ns):
                continue
            # Beside the program by a rename: another tour of the same build may be running the
            # copy there, which cannot be written over while it runs.
            spare = f"{target}.{os.getpid()}"
            shutil.copy2(source, spare)
            os.replace(spare, target)
        self.env["ZELK_PIPE_DIR"] = os.path.join(self.state, "pipes")
        service = self.spawn("vpn-service", [os.path.join(testing, "fake_vpn_service", "fake_vpn_service")])
        wait_for(lambda: "ready" in self.log_of(service), 20, "the VPN service stand-in")
        backend_dir = os.path.join(testing, "fake_backend")
        demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing", "fake_backend",
                            "demo_data.json")
        # Without the demo's server at capacity: the tour connects to the grid's first card, and
        # the grid's order follows the servers' measured pings, so that card may be any of them.
        with open(demo) as source:
            demo_data = json.load(source)
        for server in demo_data.get("servers", []):
            server.pop("full", None)
        data = os.path.join(self.state, "backend_data.json")
        with open(data, "w") as out:
            json.dump(demo_data, out)
        backend = self.spawn("backend", [os.path.join(backend_dir, "zelk_fake_backend"), "--data", data, "--port",
                                         "18443", "--cert", os.path.join(backend_dir, "certs", "server.pem"),
                                         "--key", os.path.join(backend_dir, "certs", "server.key"),
                                         "--servers", str(SERVERS)])
        wait_for(lambda: "ready" in self.log_of(backend), 20, "the backend stand-in")
        self.env["ZELK_API_CA_FILE"] = os.path.join(backend_dir, "certs", "ca.pem")

    def fresh_profile(self, name, preferences=None):
        home = os.path.join(self.state, name)
        os.makedirs(os.path.join(home, "config", "Zelk"))
        if preferences:
            with open(os.path.join(home, "config", "Zelk", "zelk_vpn_mobile.ini"), "w") as ini:
                ini.write("[General]\n" + "".join(f"{k}={v}\n" for k, v in preferences.items()))
        env = dict(self.env)
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"), "QT_QPA_PLATFORM": "xcb",
                    "ZELK_FIGURES_FILE": os.path.join(home, "figures.jsonl")})
        return env

    def first_frame(self, process, started):
        """main() to first frame as the program logs it, and spawn to first frame: by the monotonic
        clock's reading in the same line (the time the line was seen where it has none)."""
        def seen():
            text = self.log_of(process)
            at = text.find("main(): First frame after ")
            if at < 0:
                return None
            words = text[at + 26:].split("\n")[0].split()
            clock = int(words[4]) if len(words) > 4 and words[1:4] == ["ms", "(monotonic", "clock"] else None
            return int(words[0]), clock
        reported, clock = wait_for(seen, 60, "the first frame")
        spawned = (clock - started * 1000) if clock is not None else (time.monotonic() - started) * 1000
        return reported, spawned

    def windows(self, *options):
        """The program's windows (by its class), with their geometry on the screen."""
        found = []
        for window in self.xdotool_out("search", *options, "--class", "zelk_vpn_mobile").split():
            geometry = self.xdotool_out("getwindowgeometry", "--shell", window)
            values = dict(line.split("=") for line in geometry.split() if "=" in line)
            found.append((int(window), {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}))
        return found

    def main_window(self, pid):
        def found():
            big = [(g["WIDTH"] * g["HEIGHT"], w) for w, g in self.windows("--onlyvisible") if g.get("WIDTH", 0) > 300]
            return max(big)[1] if big else None
        return wait_for(found, 30, "the main window")

    def tray_icon(self, pid):
        for window, values in self.windows():
            w, h = values.get("WIDTH", 0), values.get("HEIGHT", 0)
            if 8 <= w <= 64 and 8 <= h <= 64 and values.get("Y", 100) < 40:
                return values["X"] + w // 2, values["Y"] + h // 2
        return None

    def click(self, x, y, window=True):
        if window:
            x, y = x + WINDOW[0], y + WINDOW[1]
        self.xdotool("mousemove", x, y, "sleep", "0.15", "click", "1")

    def screenshot(self, name):
        path = os.path.join(self.out, f"bench_{name}.png")
        self.display.screenshot(path, *WINDOW)
        return path

    # Phases -----------------------------------------------------------------------------------

    def begin(self, name):
        if self.cpu_profile and name.endswith(self.cpu_profile):
            self.cpu_profiles += 1
            data = os.path.join(self.out, f"perf.{self.cpu_profile.replace(' ', '_')}.{self.cpu_profiles}.data")
            self.perf = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "2000", "--call-graph",
                                          "dwarf,16384", "-p", str(self.pid), "-o", data],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.figures.read()
        cpu, faults = cpu_and_faults(self.pid)
        latest = self.figures.latest()
        return {"name": name, "t0": time.monotonic(), "cpu0": cpu, "faults0": faults,
                "threads0": thread_cpu(self.pid), "own0": latest.get("own_cpu_ms", 0),
                "frames0": latest.get("frames", 0), "ms0": self._app_ms()}

    def _app_ms(self):
        return (time.monotonic() - self.app_started) * 1000

    def end(self, phase, wheel=False):
        time.sleep(0.6)  # one more figures line
        if self.perf:
            self.perf.send_signal(signal.SIGINT)
            self.perf.wait()
            self.perf = None
        t1 = time.monotonic()
        cpu, faults = cpu_and_faults(self.pid)
        threads = thread_cpu(self.pid)
        figures = self.figures.latest()
        seconds = t1 - phase["t0"]
        used = cpu - phase["cpu0"]
        if set(threads) == set(phase["threads0"]):
            # No thread came or went: the threads' own clocks, to the nanosecond.
            used = sum(threads.values()) - sum(phase["threads0"].values())
        else:
            # A thread came or went (the paint workers end when idle), and the ticks of
            # /proc/PID/stat are 10 ms, a third of a percent of a short phase. The process's own
            # clock at each frame counts ended threads too, to the nanosecond: the rate from the
            # phase's first frame to its last.
            logged = [f for f in self.figures.frames_between(phase["ms0"], self._app_ms()) if f[1] is not None]
            span = (logged[-1][0] - logged[0][0]) / 1000 if len(logged) >= 10 else 0
            if span >= seconds / 2:
                used = (logged[-1][1] - logged[0][1]) / 1000 * seconds / span
        # Less what the figures file itself took (its heap walks), which a user's program does not do.
        used -= (figures.get("own_cpu_ms", 0) - phase["own0"]) / 1000
        frames = figures.get("frames", 0) - phase["frames0"]
        row = {
            "phase": phase["name"], "seconds": seconds, **memory(self.pid),
            "files_clean": smaps.private_file_clean(self.pid),
            "peak_uss": max(self.sampler.peak(phase["t0"], t1), 0),
            "heap_in_use": figures.get("heap_in_use", -1), "heap_system": figures.get("heap_system", -1),
            "cpu_percent": 100 * used / seconds, "frames": frames,
            "cpu_ms_per_frame": 1000 * used / frames if frames else 0.0,
            "minor_faults": faults - phase["faults0"],
        }
        if wheel:
            t0, t1 = phase["ms0"] - 1000, self._app_ms() + 1000
            frames = self.figures.frames_between(t0, t1)
            pairs = wheel_intervals(frames, self.figures.wheel_events_between(t0, t1), phase["wheel_span"])
            row["wheel_intervals_dropped"] = len(frames) - 1 - len(pairs)
            gaps = sorted(b[0] - a[0] for a, b in pairs)
            # The CPU of each whole frame interval (the wheel step, its paint, the work between).
            cpu = sorted(b[1] - a[1] for a, b in pairs if a[1] is not None and b[1] is not None)
            if gaps:
                row["frame_interval_p50"] = gaps[len(gaps) // 2]
                row["frame_interval_p95"] = gaps[min(len(gaps) - 1, len(gaps) * 95 // 100)]
                row["wheel_fps"] = 1000 / statistics.mean(gaps)
            if cpu:
                row["frame_cpu_p50"] = cpu[len(cpu) // 2]
                row["frame_cpu_p95"] = cpu[min(len(cpu) - 1, len(cpu) * 95 // 100)]
        self.phases.append(row)
        if self.smaps_files:
            name = "".join(c if c.isalnum() else "_" for c in phase["name"]).strip("_")
            with open(os.path.join(self.out, f"smaps_{len(self.phases):02d}_{name}.txt"), "w") as text:
                print(f"{phase['name']}: pid {self.pid}", file=text)
                smaps.print_summary(smaps.summary(self.pid), 60, text)
        if self.heap_profile and phase["name"] == self.heap_profile:
            self._end_heap_profile()
        log(f"  {row['phase']:<24} private {row['uss'] / 2**20:6.1f} MB  PSS {row['pss'] / 2**20:6.1f} MB  "
            f"CPU {row['cpu_percent']:5.2f} %")
        return row

    def pause(self, seconds):
        """A wait for the program to catch up, longer under heaptrack, which slows it several times."""
        time.sleep(seconds * (4 if self.heap_profile else 1))

    def _end_heap_profile(self):
        """Kills the program where it stands: heaptrack's record then ends with what was live."""
        os.kill(self.pid, signal.SIGKILL)
        try:
            self.app.wait(120)
        except subprocess.TimeoutExpired:
            pass
        log(f"  heap profile of '{self.heap_profile}' in {self.out} (heaptrack_print --print-leaks)")
        raise Stop()

    def dwell(self, name, seconds, wheel=False):
        phase = self.begin(name)
        if wheel:
            self.xdotool("mousemove", SERVER_GRID[0] + WINDOW[0], SERVER_GRID[1] + WINDOW[1])
            # 60 notches a second without a break, as a free-spinning wheel sends them: down for
            # half the time, then as many up, which brings the grid and its header back to the top
            # on the last notch, so that no notch meets an end where nothing moves.
            notches = round(max(1.0, seconds / 2) * WHEEL_RATE)
            start, last = self.display.spin_wheel([5] * notches + [4] * notches, 1 / WHEEL_RATE)
            phase["wheel_span"] = ((start - self.app_started) * 1000, (last - self.app_started) * 1000)
        else:
            time.sleep(seconds)
        return self.end(phase, wheel)

    # The parts of a run -----------------------------------------------------------------------

    def hello_world(self):
        program = os.path.join(self.build, "testing", "qt_hello_world", "qt_hello_world")
        env = self.fresh_profile("hello")
        started = time.monotonic()
        hello = self.spawn("hello", [program], env=env)
        reported, seen = self.first_frame(hello, started)
        time.sleep(2)
        self.facts["hello_first_frame_ms"] = seen
        self.facts["hello_memory"] = memory(hello.pid)
        self.stop(hello)

    def welcome_at_start(self):
        env = self.fresh_profile("welcome", {"code_entered": "true"})
        started = time.monotonic()
        app = self.spawn("welcome-app", [os.path.join(self.build, "app", "zelk_vpn_mobile")], env=env)
        reported, seen = self.first_frame(app, started)
        self.facts["app_first_frame_ms"] = seen
        self.facts["app_first_frame_reported_ms"] = reported

        def slider():
            text = self.log_of(app)
            at = text.find("Welcome: slider shown ")
            return int(text[at + 22:].split()[0]) if at >= 0 else None
        try:
            self.facts["slider_after_first_frame_ms"] = wait_for(slider, 60, "the welcome slider")
        except Failure:
            # A build without the welcome's log line.
            self.facts["slider_after_first_frame_ms"] = float("nan")
        time.sleep(3)
        self.facts["welcome_memory"] = memory(app.pid)
        self.stop(app)

    def tour(self, round_number, tab_seconds, tray_seconds, screenshots=False):
        for tab in TOUR:
            ui0 = ui_thread_cpu(self.pid)
            self.click(*SIDEBAR[tab])
            self.pause(0.5)
            # The painting thread's CPU over the switch: the slide, and the pictures the tab drew again.
            switch_ms = (ui_thread_cpu(self.pid) - ui0) * 1000
            if screenshots:
                self.screenshot(f"tab_{tab}")
            # Each tab shown and left alone; the servers tab then scrolled with the wheel too.
            self.dwell(f"tour {round_number}: {tab}", tab_seconds)["switch_ui_ms"] = switch_ms
            if tab == "servers":
                self.dwell(f"tour {round_number}: servers, wheel", tab_seconds, wheel=True)
        self.hide_to_tray(f"tour {round_number}: tray", tray_seconds)
        self.show_from_tray(screenshots)

    def hide_to_tray(self, name, seconds):
        self.display.request_close(self.window)
        phase = self.begin(name)
        wait_for(self.main_hidden, 15, "the window to hide")
        self.pause(seconds)
        self.end(phase)

    def show_from_tray(self, screenshots=False):
        icon = wait_for(lambda: self.tray_icon(self.pid), 15, "the tray icon")
        ui0 = ui_thread_cpu(self.pid)
        self.click(*icon, window=False)
        wait_for(lambda: not self.main_hidden(), 15, "the window to come back")
        self.pause(1)
        # What showing the window again costs the painting thread: the pictures let go in the
        # tray are drawn again.
        self.shown_again_ms.append((ui_thread_cpu(self.pid) - ui0) * 1000)
        self.facts["shown_again_ui_ms_first"] = self.shown_again_ms[0]
        self.facts["shown_again_ui_ms_later"] = statistics.median(self.shown_again_ms[1:] or self.shown_again_ms)
        if screenshots:
            self.screenshot("shown_again")

    def children(self, parent=None):
        """The names and ids of the program's child programs (the tunnel's while connected)."""
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
            except OSError:
                continue
            if int(text[text.rindex(")") + 2:].split()[1]) == (parent or self.pid):
                found[text[text.index("(") + 1:text.rindex(")")]] = int(entry)
        return found

    def child_named(self, name, parent):
        return self.children(parent).get(name[:15])

    def main_hidden(self):
        return all(w != self.window for w, _ in self.windows("--onlyvisible"))

    def session(self):
        env = self.fresh_profile("user")
        self.figures = Figures(env["ZELK_FIGURES_FILE"])
        self.app_started = time.monotonic()
        program = [os.path.join(self.build, "app", "zelk_vpn_mobile")]
        if self.heap_profile:
            program = ["heaptrack", "-o", os.path.join(self.out, "heaptrack.zelk_vpn_mobile"), *program]
        self.app = self.spawn("app", program, env=env)
        self.pid = self.app.pid
        if self.heap_profile:
            self.pid = wait_for(lambda: self.child_named("zelk_vpn_mobile", self.app.pid), 30, "the profiled program")
        self.first_frame(self.app, self.app_started)
        self.sampler = Sampler(self.pid)
        self.sampler.start()
        self.window = self.main_window(self.pid)
        self.xdotool("windowmove", self.window, WINDOW[0], WINDOW[1])
        self.xdotool("windowsize", self.window, WINDOW[2], WINDOW[3])
        self.pause(2)
        self.screenshot("code_entry")
        self.click(*CODE_FIELD)
        self.xdotool("type", "--delay", "40", ACCESS_CODE)
        self.xdotool("key", "Return")
        phase = self.begin("signed in, welcome")
        self.pause(4)
        self.screenshot("welcome")
        self.end(phase)
        # Onboarding: the thumb dragged to the end of the track, then the starting screen's click.
        x, y = WELCOME_THUMB
        self.xdotool("mousemove", x + WINDOW[0], y + WINDOW[1], "sleep", "0.2", "mousedown", "1")
        for step in range(1, 21):
            self.xdotool("mousemove", x + WINDOW[0] + WELCOME_TRAVEL * step // 20, y + WINDOW[1], "sleep", "0.02")
        self.xdotool("mouseup", "1")
        self.pause(5)
        self.screenshot("starting")
        self.click(720, 20)
        self.pause(3)
        self.screenshot("home")
        self.dwell("home, servers loaded", 5)
        # The first server of the grid chosen, then the home tab's button.
        self.click(*SIDEBAR["servers"])
        self.pause(3)
        self.screenshot("servers_before_connect")
        self.click(*FIRST_CARD)
        self.pause(1.5)
        self.click(*SIDEBAR["home"])
        self.pause(1.5)
        self.click(*HOME_CONNECT)
        try:
            wait_for(lambda: {"xray", "sing-box"} <= set(self.children()), 45, "the connection")
            self.facts["connected"] = True
        except Failure:
            log("  the connection did not come up; the tours run disconnected")
            self.facts["connected"] = False
        self.pause(10)
        self.screenshot("home_connected")
        self.dwell("home, connected", 5)
        self.tour(1, self.tab_seconds, self.tray_seconds, screenshots=True)
        self.dwell("after the first tour", 5)
        for n in range(2, 2 + self.repeat_tours):
            self.tour(n, self.repeat_tab_seconds, self.repeat_tray_seconds)
        self.click(*SIDEBAR["home"])
        self.pause(1)
        self.dwell(f"after {self.repeat_tours} more tours", 5)
        if self.facts["connected"]:
            # The home tab's button disconnects; then the window goes to the tray once more.
            self.click(*HOME_CONNECT)
            try:
                wait_for(lambda: not ({"xray", "sing-box"} & set(self.children())), 30, "the disconnection")
            except Failure:
                log("  the tunnel did not stop; the last tray phase runs connected")
            time.sleep(2)
            self.hide_to_tray("tray, disconnected", self.tray_seconds)
        self.sampler.stop()
        self.stop(self.app)

    def execute(self):
        def stopped(signum, frame):
            raise Failure(f"stopped by signal {signum}")
        signal.signal(signal.SIGTERM, stopped)
        try:
            self.start_display()
            self.start_standins()
            self.hello_world()
            self.welcome_at_start()
            self.session()
        except Stop:
            pass
        finally:
            self.close()
        return {"phases": self.phases, "facts": self.facts}
