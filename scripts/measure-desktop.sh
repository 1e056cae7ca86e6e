#!/usr/bin/env bash
# Measures what a desktop window costs: start, idle, clicks, memory, threads and exit, of the
# game and of any other program, with one method, the programs taking turns.
#
#   scripts/measure-desktop.sh [--program PATH] [--runs N] [--frame WxH] [--args "FLAGS"]
#                              [--menu] [--peers] [--command 'NAME[@FX,FY]=COMMAND LINE']...
#
# Starts its own Xvfb (1280x1024x24, no window manager) and, in rounds, one run of each
# program: `quobiland --start play --seed 1` (`ours-play`; with --menu also `ours-menu`, the
# default start, idle on the main menu), each --command (`@FX,FY`: a click at that fraction of
# its window's width and height 3 s after the start, as on a welcome screen's play button),
# and with --peers the two desktop games of the genre that Debian packages (`swell-foop`,
# `klickety`; installed by hand, for the measurement only). A first round warms the caches and is not counted. The game gets a
# window of the frame size (default 400x640) and a fresh data folder; other programs a fresh
# HOME and XDG folders. Every figure is taken from outside:
#   mapped      ms from the start until a window of the process is viewable (xdotool
#               polling, every 2 ms); `windows` counts the distinct ones mapped in a second
#   first frame ms until the game's log line "window: first frame shown" reaches stderr
#   idle 10 s   CPU ms (user + system, /proc/PID/stat) over 10 s: the game's settled first
#               board, from 8 s after the start, after the level-goal popup is dismissed
#               (the halos turn, the music toggle breathes); the main menu from 16 s; other
#               programs from 8 s, untouched
#   20 clicks   CPU ms from the first of 20 clicks (10 places, each clicked twice 0.5 s
#               apart, 3 s a place) to 2.5 s after the last: on the game, ten moves that play
#               its first board down; on others, ten places spread over the window's middle
#   peak RSS    VmHWM of the process at the end, MiB
#   threads     threads of the process during the idle window (/proc/PID/status)
#   exit        ms from SIGTERM until the process is reaped; `saved` says whether the game's
#               settings.json was written by that exit
#   pacing      the game's P50 / P99 frame time (ms, from --frame-times) of frames that follow
#               a frame with motion, in the 1.5 s after each confirming click and in the first
#               2.5 s
#   load        the machine's 1-minute load average at the start of each run
# Each figure is the median of --runs counted runs (default 5). Needs Xvfb, xdotool, python3.
# Build first: cmake --preset release && cmake --build --preset release
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$root/build/release/runner/quobiland"
runs=5
frame=400x640
extra=""
menu=0
commands=()
while [[ $# -gt 0 ]]; do
  case "$1" in
  --program) program="$2"; shift 2 ;;
  --runs) runs="$2"; shift 2 ;;
  --frame) frame="$2"; shift 2 ;;
  --args) extra="$2"; shift 2 ;;
  --menu) menu=1; shift ;;
  --peers) commands+=("swell-foop@0.5,0.88=swell-foop" "klickety=klickety"); shift ;;
  --command) commands+=("$2"); shift 2 ;;
  -h | --help) sed -n '2,35p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "measure-desktop: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "measure-desktop: $tool is missing" >&2; exit 2; }
done
[[ -x "$program" ]] || { echo "measure-desktop: no program at $program" >&2; exit 2; }

exec python3 - "$program" "$runs" "$frame" "$root/assets" "$extra" "$menu" ${commands[@]+"${commands[@]}"} <<'PY'
import json, math, os, shlex, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

program, runs, frame, assets = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
extra = sys.argv[5].split()
targets = [("ours-play", None)] + ([("ours-menu", None)] if sys.argv[6] == "1" else [])
start_clicks = {}
for entry in sys.argv[7:]:
    name, _, line = entry.partition("=")
    if "@" in name:
        name, _, at = name.partition("@")
        start_clicks[name] = tuple(float(v) for v in at.split(","))
    argv = shlex.split(line or name)
    # Debian puts games in /usr/games, which a non-login PATH may lack.
    found = shutil.which(argv[0], path=os.environ.get("PATH", "") + ":/usr/games")
    if found is None:
        raise SystemExit(f"measure-desktop: {argv[0]} is not installed")
    targets.append((name, [found, *argv[1:]]))
width, height = (int(v) for v in frame.split("x"))
ticks = os.sysconf("SC_CLK_TCK")
# The first board of level 1 under seed 1 lasts exactly ten moves in this order (row, col).
moves = [(1, 5), (3, 8), (5, 0), (2, 9), (5, 2), (0, 0), (1, 4), (0, 0), (0, 1), (0, 0)]


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("measure-desktop: Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / ticks


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def xdo(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def cell_pixel(row, col, visible_h):
    # Cells are 76 design units from (20, 223), centres 6 units low; 800 units fill the width.
    x = 20 + 76 * col + 38
    y = 223 + 76 * row + 38 - 6
    scale = width / 800
    return round(x * scale), round((visible_h - y) * scale)


# The program being measured, killed if the measurement is stopped.
running = []


def wait_for_window(env, proc, t0, find):
    windows = []
    seen = set()
    while time.monotonic() - t0 < 20.0 and proc.poll() is None:
        for wid in find():
            if wid not in seen:
                seen.add(wid)
                windows.append((time.monotonic() - t0, wid))
        if windows and time.monotonic() - t0 > windows[0][0] + 1.0:
            break
        time.sleep(0.002)
    return windows, seen


def end_run(proc, out):
    out["peak_rss_mib"] = status(proc.pid, "VmHWM") / 1024
    # A blocking wait sees the exit when it happens; wait(timeout=...) polls at 1, 3, 7, 15, 31,
    # 63 ms, which would report an exit at 16 ms as 31.
    stuck = threading.Timer(10.0, proc.kill)
    stuck.start()
    t1 = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    out["exit_ms"] = (time.monotonic() - t1) * 1000
    stuck.cancel()
    out["exit_status"] = proc.returncode


def idle_and_threads(proc, out):
    out["threads_idle"] = status(proc.pid, "Threads")
    c0 = cpu_ms(proc.pid)
    time.sleep(10.0)
    out["idle_cpu_ms"] = cpu_ms(proc.pid) - c0


def other_run(display, name, argv):
    """Any program: its first window, idle, clicks over its middle, memory, threads, exit."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    home = tempfile.mkdtemp(prefix="quobi-measure-home-")
    for sub in ("config", "data", "cache", "runtime"):
        os.makedirs(os.path.join(home, sub), mode=0o700)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_RUNTIME_DIR=os.path.join(home, "runtime"), NO_AT_BRIDGE="1")
    if bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    out = {"load": os.getloadavg()[0]}
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    running[:] = [proc]
    windows, seen = wait_for_window(
        env, proc, t0, lambda: xdo(env, "search", "--onlyvisible", "--pid", str(proc.pid)).split())
    if not windows:
        proc.kill()
        proc.wait()
        return None
    out["mapped_ms"] = windows[0][0] * 1000
    out["windows"] = len(seen)
    wid = windows[-1][1]

    def size():
        geometry = dict(line.split("=", 1) for line in
                        xdo(env, "getwindowgeometry", "--shell", wid).split())
        return int(geometry.get("WIDTH", 400)), int(geometry.get("HEIGHT", 400))

    if name in start_clicks:
        time.sleep(max(0.0, t0 + 3.0 - time.monotonic()))
        w, h = size()
        fx, fy = start_clicks[name]
        xdo(env, "mousemove", "--window", wid, str(round(w * fx)), str(round(h * fy)), "sleep",
            "0.05", "click", "1")
    time.sleep(max(0.0, t0 + 8.0 - time.monotonic()))
    idle_and_threads(proc, out)
    w, h = size()
    c0 = cpu_ms(proc.pid)
    for i in range(10):
        # Ten places over the middle two thirds, row by row, as a player's taps land.
        px = w // 6 + (i % 5) * (w * 2 // 3) // 4
        py = h // 3 + (i // 5) * h // 4
        for k in range(2):
            # Toolkits take a click where the pointer has entered first.
            xdo(env, "mousemove", "--window", wid, str(px), str(py), "sleep", "0.05", "click", "1")
            time.sleep(0.5 if k == 0 else 2.5)
    out["clicks_cpu_ms"] = cpu_ms(proc.pid) - c0
    end_run(proc, out)
    subprocess.run(["rm", "-rf", home])
    return out


def one_run(display, menu=False):
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    data = tempfile.mkdtemp(prefix="quobi-measure-")
    visible_h = -(-height * 800 // width)
    out = {"load": os.getloadavg()[0]}
    t0 = time.monotonic()
    frame_times = os.path.join(data, "frame-times.txt")
    start = [] if menu else ["--start", "play"]
    proc = subprocess.Popen([program, *start, "--seed", "1", "--frame", frame,
                             "--data-dir", data, "--assets", assets, "--verbose",
                             "--frame-times", frame_times, *extra],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    running[:] = [proc]
    lines = []

    def read_stderr():
        for line in proc.stderr:
            lines.append((time.monotonic() - t0, line.rstrip("\n")))

    reader = threading.Thread(target=read_stderr, daemon=True)
    reader.start()
    windows, seen = wait_for_window(
        env, proc, t0,
        lambda: xdo(env, "search", "--onlyvisible", "--name", "^Quobiland( - level [0-9]+)?$").split())
    if not windows:
        proc.kill()
        proc.wait()
        return None
    out["mapped_ms"] = windows[0][0] * 1000
    out["windows"] = len(seen)
    wid = windows[-1][1]
    first = [t for t, text in lines if "window: first frame shown" in text]
    out["first_frame_ms"] = first[0] * 1000 if first else float("nan")

    def click(px, py):
        xdo(env, "mousemove", "--window", wid, str(px), str(py), "click", "1")

    confirms = []
    if menu:
        # The intro and the loading scene hand over to the main menu at about 13 s.
        time.sleep(max(0.0, t0 + 16.0 - time.monotonic()))
        idle_and_threads(proc, out)
    else:
        # The level goal pops up 2.5 s after the board lands and waits for a tap.
        time.sleep(max(0.0, t0 + 5.5 - time.monotonic()))
        click(width // 2, height - height * 100 // visible_h)
        time.sleep(max(0.0, t0 + 8.0 - time.monotonic()))
        idle_and_threads(proc, out)
        c0 = cpu_ms(proc.pid)
        for row, col in moves:
            px, py = cell_pixel(row, col, visible_h)
            click(px, py)
            time.sleep(0.5)
            click(px, py)
            confirms.append(time.monotonic() - t0)
            time.sleep(2.5)
        out["clicks_cpu_ms"] = cpu_ms(proc.pid) - c0
    settings = os.path.join(data, "settings.json")
    before = os.stat(settings).st_mtime_ns if os.path.exists(settings) else None
    end_run(proc, out)
    after = os.stat(settings).st_mtime_ns if os.path.exists(settings) else None
    try:
        with open(settings) as f:
            json.load(f)
        out["saved"] = after is not None and after != before
    except (OSError, ValueError):
        out["saved"] = False
    if not menu:
        # Game time runs from the first frame, a frame after the start: close enough to place
        # the clicks on it to a few milliseconds.
        offset = out["first_frame_ms"] / 1000 - 1 / 60
        frames = []
        with open(frame_times) as f:
            for line in f:
                if not line.startswith("#"):
                    game, dt, _, paced = line.split()
                    if paced == "1":
                        frames.append((float(game) + offset, float(dt)))

        def pacing(spans):
            dts = sorted(dt for t, dt in frames if any(a <= t < b for a, b in spans))
            if not dts:
                return float("nan"), float("nan")
            return dts[len(dts) // 2], dts[min(len(dts) - 1, int(len(dts) * 0.99))]

        out["fall_p50_ms"], out["fall_p99_ms"] = pacing([(c + 0.1, c + 1.5) for c in confirms])
        out["drop_p50_ms"], out["drop_p99_ms"] = pacing([(offset, offset + 2.5)])
    reader.join(timeout=1.0)
    out["touches"] = sum(1 for _, text in lines if "touch began" in text)
    subprocess.run(["rm", "-rf", data])
    return out


def run_target(display, target):
    name, argv = target
    if argv is None:
        return one_run(display, menu=name == "ours-menu")
    return other_run(display, name, argv)


def show(v):
    return f"{v:.0f}" if isinstance(v, float) else f"{v}"


def stop(signum, _frame):
    raise SystemExit(f"measure-desktop: stopped by signal {signum}")


signal.signal(signal.SIGTERM, stop)
xvfb, display = start_xvfb()
# Desktop programs (KDE's above all) want a session bus; the game uses none.
bus = None
bus_address = None
if any(argv is not None for _, argv in targets) and shutil.which("dbus-daemon"):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    bus_address = bus.stdout.readline().strip()
results = {name: [] for name, _ in targets}
try:
    # Round 0 warms the caches; the programs take turns so that the machine's load meets all.
    for round_ in range(runs + 1):
        for target in targets:
            r = run_target(display, target)
            label = "warm-up" if round_ == 0 else f"run {round_}"
            if r is None:
                # A machine loaded enough can keep a window from showing in 20 s.
                print(f"{target[0]} {label}: no window in 20 s, not counted", flush=True)
                continue
            print(f"{target[0]} {label}: " + ", ".join(f"{k} {show(v)}" for k, v in r.items()),
                  flush=True)
            if round_ > 0:
                results[target[0]].append(r)
finally:
    for proc in running:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if bus is not None:
        bus.terminate()
        bus.wait()
    xvfb.terminate()
    xvfb.wait()


def median(name, key):
    values = [r[key] for r in results[name]
              if key in r and not (isinstance(r[key], float) and math.isnan(r[key]))]
    return statistics.median(values) if values else None


names = [name for name, _ in targets]
print(f"\nmedian of {runs} runs after a warm-up, frame {frame} for ours"
      f"{', flags ' + ' '.join(extra) if extra else ''}:")
print("| figure | " + " | ".join(names) + " |")
print("|---|" + "---|" * len(names))
rows = [("window mapped after start", "mapped_ms", "ms", 0),
        ("first game frame shown", "first_frame_ms", "ms", 0),
        ("CPU over 10 s idle", "idle_cpu_ms", "ms", 0),
        ("CPU for the 20 clicks", "clicks_cpu_ms", "ms", 0),
        ("peak resident memory", "peak_rss_mib", "MiB", 0),
        ("threads when idle", "threads_idle", "", 0),
        ("exit after SIGTERM", "exit_ms", "ms", 0),
        ("frame time P50 in falls", "fall_p50_ms", "ms", 1),
        ("frame time P99 in falls", "fall_p99_ms", "ms", 1),
        ("frame time P50 in the first drop", "drop_p50_ms", "ms", 1),
        ("frame time P99 in the first drop", "drop_p99_ms", "ms", 1)]
for label, key, unit, digits in rows:
    cells = []
    for name in names:
        value = median(name, key)
        cells.append("-" if value is None else f"{value:.{digits}f} {unit}".strip())
    print(f"| {label} | " + " | ".join(cells) + " |")
print("| windows mapped | " + " | ".join(str(max((r["windows"] for r in results[n]), default=0))
                                        for n in names) + " |")
print("| progress saved at exit | " + " | ".join(
    str(all(r["saved"] for r in results[n])) if results[n] and "saved" in results[n][0] else "-"
    for n in names) + " |")
print("| load average (1 min) at each run | " + " | ".join(
    ", ".join(f"{r['load']:.1f}" for r in results[n]) for n in names) + " |")
PY
