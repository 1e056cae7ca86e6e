#!/usr/bin/env bash
# Measures what the desktop window costs: start, idle, clicks, memory, threads and exit.
#
#   scripts/measure-desktop.sh [--program PATH] [--runs N] [--frame WxH] [--args "FLAGS"]
#
# Starts its own Xvfb (1280x1024x24), runs `quobiland --start play --seed 1` in a window of
# the frame size (default 400x640) with a fresh data folder, and reports:
#   mapped      ms from the program's start until its window is viewable (xdotool polling,
#               every 2 ms); `windows` counts the distinct top-level windows it mapped
#   first frame ms from the start until the log line "window: first frame shown" reaches stderr
#   idle 10 s   CPU ms (user + system, /proc/PID/stat) over 10 s on the settled first board,
#               after the level-goal popup is dismissed (no animals; the music toggle breathes)
#   20 clicks   CPU ms from the first of 20 clicks (10 moves, 3 s apart) to 2.5 s after the last
#   peak RSS    VmHWM of the process at the end, MiB
#   threads     threads of the process during the idle window (/proc/PID/status)
#   exit        ms from SIGTERM until the process is reaped; `saved` says whether settings.json
#               was written by that exit
#   pacing      P50 / P99 frame time (ms, from --frame-times) of the frames that follow a frame
#               with motion, in the 1.5 s after each confirming click (removal and fall) and
#               in the first 2.5 s (the map and the pieces dropping in)
# Each figure is the median of --runs runs (default 3). Needs Xvfb, xdotool and python3.
# Build first: cmake --preset release && cmake --build --preset release
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$root/build/release/runner/quobiland"
runs=3
frame=400x640
extra=""
while [[ $# -gt 0 ]]; do
  case "$1" in
  --program) program="$2"; shift 2 ;;
  --runs) runs="$2"; shift 2 ;;
  --frame) frame="$2"; shift 2 ;;
  --args) extra="$2"; shift 2 ;;
  -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "measure-desktop: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "measure-desktop: $tool is missing" >&2; exit 2; }
done
[[ -x "$program" ]] || { echo "measure-desktop: no program at $program" >&2; exit 2; }

exec python3 - "$program" "$runs" "$frame" "$root/assets" "$extra" <<'PY'
import json, os, signal, statistics, subprocess, sys, tempfile, threading, time

program, runs, frame, assets = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
extra = sys.argv[5].split()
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


def one_run(display):
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    data = tempfile.mkdtemp(prefix="quobi-measure-")
    visible_h = -(-height * 800 // width)
    out = {}
    t0 = time.monotonic()
    frame_times = os.path.join(data, "frame-times.txt")
    proc = subprocess.Popen([program, "--start", "play", "--seed", "1", "--frame", frame,
                             "--data-dir", data, "--assets", assets, "--verbose",
                             "--frame-times", frame_times, *extra],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = []

    def read_stderr():
        for line in proc.stderr:
            lines.append((time.monotonic() - t0, line.rstrip("\n")))

    reader = threading.Thread(target=read_stderr, daemon=True)
    reader.start()
    windows = []
    seen = set()
    while time.monotonic() - t0 < 10.0:
        for wid in xdo(env, "search", "--onlyvisible", "--name", "^Quobiland( - level [0-9]+)?$").split():
            if wid not in seen:
                seen.add(wid)
                windows.append((time.monotonic() - t0, wid))
        if windows and time.monotonic() - t0 > windows[0][0] + 1.0:
            break
        time.sleep(0.002)
    if not windows:
        proc.kill()
        raise SystemExit("measure-desktop: no window appeared")
    out["mapped_ms"] = windows[0][0] * 1000
    out["windows"] = len(seen)
    wid = windows[-1][1]
    first = [t for t, text in lines if "window: first frame shown" in text]
    out["first_frame_ms"] = first[0] * 1000 if first else float("nan")

    def click(px, py):
        xdo(env, "mousemove", "--window", wid, str(px), str(py), "click", "1")

    # The level goal pops up 2.5 s after the board lands and waits for a tap.
    time.sleep(max(0.0, t0 + 5.5 - time.monotonic()))
    click(width // 2, height - height * 100 // visible_h)
    time.sleep(max(0.0, t0 + 8.0 - time.monotonic()))
    out["threads_idle"] = status(proc.pid, "Threads")
    c0 = cpu_ms(proc.pid)
    time.sleep(10.0)
    out["idle_cpu_ms"] = cpu_ms(proc.pid) - c0
    c0 = cpu_ms(proc.pid)
    confirms = []
    for row, col in moves:
        px, py = cell_pixel(row, col, visible_h)
        click(px, py)
        time.sleep(0.5)
        click(px, py)
        confirms.append(time.monotonic() - t0)
        time.sleep(2.5)
    out["clicks_cpu_ms"] = cpu_ms(proc.pid) - c0
    out["peak_rss_mib"] = status(proc.pid, "VmHWM") / 1024
    settings = os.path.join(data, "settings.json")
    before = os.stat(settings).st_mtime_ns if os.path.exists(settings) else None
    t1 = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    out["exit_ms"] = (time.monotonic() - t1) * 1000
    after = os.stat(settings).st_mtime_ns if os.path.exists(settings) else None
    try:
        with open(settings) as f:
            json.load(f)
        out["saved"] = after is not None and after != before
    except (OSError, ValueError):
        out["saved"] = False
    out["exit_status"] = proc.returncode
    # Game time runs from the first frame, a frame after the start: close enough to place the
    # clicks on it to a few milliseconds.
    offset = out["first_frame_ms"] / 1000 - 1 / 60
    frames = []
    with open(frame_times) as f:
        for line in f:
            if not line.startswith("#"):
                game, dt, _, paced = line.split()
                if paced == "1":
                    frames.append((float(game) + offset, float(dt)))

    def pacing(windows):
        dts = sorted(dt for t, dt in frames if any(a <= t < b for a, b in windows))
        if not dts:
            return float("nan"), float("nan")
        return dts[len(dts) // 2], dts[min(len(dts) - 1, int(len(dts) * 0.99))]

    out["fall_p50_ms"], out["fall_p99_ms"] = pacing([(c + 0.1, c + 1.5) for c in confirms])
    out["drop_p50_ms"], out["drop_p99_ms"] = pacing([(offset, offset + 2.5)])
    reader.join(timeout=1.0)
    out["touches"] = sum(1 for _, text in lines if "touch began" in text)
    subprocess.run(["rm", "-rf", data])
    return out


xvfb, display = start_xvfb()
try:
    results = []
    for i in range(runs):
        r = one_run(display)
        results.append(r)
        print(f"run {i + 1}: " + ", ".join(f"{k} {v:.0f}" if isinstance(v, float) else f"{k} {v}"
                                           for k, v in r.items()), flush=True)
finally:
    xvfb.terminate()
    xvfb.wait()

print(f"\nmedian of {runs} runs, frame {frame}{', flags ' + ' '.join(extra) if extra else ''}:")
rows = [("window mapped after start", "mapped_ms", "ms"), ("first game frame shown", "first_frame_ms", "ms"),
        ("CPU over 10 s idle on the board", "idle_cpu_ms", "ms"), ("CPU for the 20 clicks", "clicks_cpu_ms", "ms"),
        ("peak resident memory", "peak_rss_mib", "MiB"), ("threads when idle", "threads_idle", ""),
        ("exit after SIGTERM", "exit_ms", "ms"),
        ("frame time P50 / P99 in falls", "fall_p50_ms", "ms"), ("", "fall_p99_ms", "ms"),
        ("frame time P50 / P99 in the first drop", "drop_p50_ms", "ms"), ("", "drop_p99_ms", "ms")]
for label, key, unit in rows:
    value = statistics.median(r[key] for r in results)
    print(f"| {label or '  (P99)'} | {value:.1f} {unit} |" if "p50" in key or "p99" in key
          else f"| {label} | {value:.0f} {unit} |")
print(f"| windows mapped | {max(r['windows'] for r in results)} |")
print(f"| progress saved at exit | {all(r['saved'] for r in results)} |")
PY
