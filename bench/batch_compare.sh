#!/usr/bin/env bash
# A batch of eight conversions of realistic clips (720p and 1080p H.264 with grain and motion, a
# 480p MPEG-2, a portrait phone clip) to FLV, DIVX AVI, WMV2, MPEG-2 PS, 3GP, MP3, AAC and x264 MP4:
# wall and processor time and peak memory of `clipwright-cli --batch --jobs auto` against
# `--jobs 1` and against the ffmpeg tool running the same eight one after another; then four x264
# conversions, auto against 1. Runs alternate, figures are medians, each printed beside its goal.
#
#   bench/batch_compare.sh [--quick] [--runs N] [--cli PATH]
#
# --quick: 8-second clips instead of 20-40 s. --cli: a clipwright-cli already built (else it is
# built into build-bench-engine, as bench/engine_compare.sh does). The clips are made once into
# $XDG_CACHE_HOME/clipwright/bench-batch.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=""
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
    esac
done
if [ -z "$cli" ]; then
    cmake -S . -B build-bench-engine -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPWRIGHT_TESTS=OFF >/dev/null
    cmake --build build-bench-engine --target clipwright-cli >/dev/null
    cli=build-bench-engine/bin/clipwright-cli
fi
exec python3 - --cli "$cli" "${args[@]+"${args[@]}"}" <<'PYTHON'
import argparse, os, resource, shlex, shutil, statistics, subprocess, sys, tempfile, time

WALL_TO_LIMIT_GOAL = 1.05   # the batch's wall within 5 % of the machine's limit
WALL_TO_ONE_GOAL = 0.80     # at most 0.80 of --jobs 1
MEMORY_GOAL = 2.5           # peak memory at most 2.5 x one task's
X264_GOAL = 1.00            # four x264 conversions not slower than --jobs 1

def ffmpeg(*words):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *words], check=True)

def make_inputs(folder, quick):
    """Clips made once per length; grain (temporal noise) and motion keep the encoders honest."""
    lengths = {"hd720": 8, "hd1080": 8, "sd480": 8, "phone": 8} if quick else \
        {"hd720": 40, "hd1080": 30, "sd480": 40, "phone": 20}
    os.makedirs(folder, exist_ok=True)
    made = {}
    def clip(key, name, video, words):
        stem, ext = os.path.splitext(name)
        path = os.path.join(folder, f"{stem}-{lengths[key]}s{ext}")
        made[key] = path
        if os.path.exists(path):
            return
        seconds = lengths[key]
        part = path + ".part" + os.path.splitext(path)[1]
        ffmpeg("-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
               f"sine=frequency=440:sample_rate=48000:duration={seconds}", "-ac", "2", *words,
               "-t", str(seconds), part)
        os.replace(part, path)
    grain = "noise=alls=18:allf=t+u"
    clip("hd720", "hd720.mp4", f"testsrc2=size=1280x720:rate=30,{grain}",
         ["-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac"])
    clip("hd1080", "hd1080.mp4", f"mandelbrot=size=1920x1080:rate=25,{grain}",
         ["-c:v", "libx264", "-preset", "fast", "-crf", "21", "-pix_fmt", "yuv420p", "-c:a", "aac"])
    clip("sd480", "sd480.mpg", f"testsrc2=size=720x480:rate=30000/1001,{grain}",
         ["-c:v", "mpeg2video", "-b:v", "6M", "-c:a", "mp2", "-b:a", "192k", "-f", "vob"])
    # A phone keeps portrait video as landscape pictures and a rotation beside the stream.
    clip("phone", "phone.mp4", f"testsrc2=size=1920x1080:rate=30,{grain}",
         ["-c:v", "libx264", "-preset", "veryfast", "-b:v", "12M", "-pix_fmt", "yuv420p", "-c:a", "aac",
          "-metadata:s:v:0", "rotate=90"])
    return made

# name, input, clipwright-cli options, ffmpeg options, output file
EIGHT = [
    ("FLV", "hd720", ["-s", "640x360", "-ar", "22050"], ["-s", "640x360", "-ar", "22050"], "flv.flv"),
    ("DIVX AVI", "hd1080", ["-s", "640x360", "-vcodec", "mpeg4", "-vtag", "DIVX", "-acodec", "libmp3lame"],
     ["-s", "640x360", "-c:v", "mpeg4", "-vtag", "DIVX", "-c:a", "libmp3lame"], "divx.avi"),
    ("WMV2", "sd480", ["-s", "640x480", "-vcodec", "wmv2", "-acodec", "wmav2"],
     ["-s", "640x480", "-c:v", "wmv2", "-c:a", "wmav2"], "wmv2.wmv"),
    ("MPEG-2 PS", "hd720", ["-s", "720x576", "-vcodec", "mpeg2video", "-acodec", "mp2"],
     ["-s", "720x576", "-c:v", "mpeg2video", "-c:a", "mp2"], "mpeg2.mpg"),
    ("3GP", "phone", ["-s", "176x144", "-vcodec", "h263", "-acodec", "aac", "-ac", "1", "-ar", "22050"],
     ["-s", "176x144", "-c:v", "h263", "-c:a", "aac", "-ac", "1", "-ar", "22050"], "phone.3gp"),
    ("MP3", "hd1080", ["-vn", "-acodec", "libmp3lame", "-ab", "192k"],
     ["-vn", "-c:a", "libmp3lame", "-b:a", "192k"], "audio.mp3"),
    ("AAC", "sd480", ["-vn", "-acodec", "aac"], ["-vn", "-c:a", "aac"], "audio.m4a"),
    ("x264 MP4", "phone", ["-s", "720x1280", "-vcodec", "libx264", "-acodec", "aac"],
     ["-s", "720x1280", "-c:v", "libx264", "-c:a", "aac"], "x264.mp4"),
]
FOUR_X264 = [(f"x264 {n}", key, ["-s", "1280x720", "-vcodec", "libx264", "-acodec", "aac"],
              ["-s", "1280x720", "-c:v", "libx264", "-c:a", "aac"], f"x264-{n}.mp4")
             for n, key in enumerate(["hd720", "hd1080", "phone", "hd720"], 1)]

def timed(command):
    """Wall and processor seconds and peak resident memory (kB) of one command."""
    with tempfile.NamedTemporaryFile("r") as peak:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            sys.exit(f"failed: {shlex.join(command)}\n{done.stderr[-2000:]}")
        return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), \
            int(peak.read().split()[-1])

def run_batch(cli, conversions, inputs, out, jobs):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    batch = os.path.join(out, "batch.txt")
    with open(batch, "w", encoding="utf-8") as f:
        for _, key, options, _, output in conversions:
            f.write(shlex.join(["-i", inputs[key], *options, os.path.join(out, output)]) + "\n")
    return timed([cli, "--batch", batch, "--jobs", jobs])

def run_ffmpeg(conversions, inputs, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    wall = cpu = peak = 0
    for _, key, _, options, output in conversions:
        w, c, p = timed(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", inputs[key], *options,
                         os.path.join(out, output)])
        wall, cpu, peak = wall + w, cpu + c, max(peak, p)
    return wall, cpu, peak

def measure(cli, conversions, inputs, work, runs, with_ffmpeg):
    kinds = ["auto", "1"] + (["ffmpeg"] if with_ffmpeg else [])
    results = {kind: [] for kind in kinds}
    for run in range(runs):
        for kind in kinds[run % len(kinds):] + kinds[:run % len(kinds)]:  # alternated
            out = os.path.join(work, kind)
            results[kind].append(run_ffmpeg(conversions, inputs, out) if kind == "ffmpeg"
                                 else run_batch(cli, conversions, inputs, out, kind))
    return {kind: tuple(statistics.median(r[i] for r in rows) for i in range(3))
            for kind, rows in results.items()}

def verdict(value, goal):
    return "ok" if value <= goal else "MISSED"

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--quick", action="store_true", help="8-second clips")
    parser.add_argument("--runs", type=int, default=3)
    a = parser.parse_args()
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                         "clipwright", "bench-batch")
    inputs = make_inputs(cache, a.quick)
    cores = os.cpu_count() or 1
    # A busy machine moves every figure: its load is printed beside them.
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="batch_compare.") as work:
        eight = measure(a.cli, EIGHT, inputs, work, a.runs, True)
        four = measure(a.cli, FOUR_X264, inputs, work, a.runs, False)

    fw, fc, fp = eight["ffmpeg"]
    aw, ac, ap = eight["auto"]
    ow, oc, op = eight["1"]
    # The machine's limit: the ffmpeg tool's processor time spread over every core, against its wall.
    limit = fc / cores / fw
    load_after = os.getloadavg()
    print(f"{cores} cores, {a.runs} alternated runs, medians; clips in {cache}")
    print("load average (1, 5, 15 min) before: {:.2f} {:.2f} {:.2f}, after: {:.2f} {:.2f} {:.2f}".format(
        *load_before, *load_after))
    print(f"{'8 conversions':<28}{'wall s':>9}{'cpu s':>9}{'peak MB':>9}")
    for name, (w, c, p) in (("clipwright-cli --jobs auto", eight["auto"]), ("clipwright-cli --jobs 1", eight["1"]),
                            ("ffmpeg, one after another", eight["ffmpeg"])):
        print(f"{name:<28}{w:>9.2f}{c:>9.2f}{p / 1024:>9.1f}")
    print()
    print(f"machine limit (ffmpeg cpu / {cores} cores / ffmpeg wall): {limit:.2f}")
    rows = [
        ("auto wall / ffmpeg wall", aw / fw, limit * WALL_TO_LIMIT_GOAL,
         f"<= {limit * WALL_TO_LIMIT_GOAL:.2f} (limit {limit:.2f} + 5 %)"),
        ("auto wall / --jobs 1 wall", aw / ow, WALL_TO_ONE_GOAL, f"<= {WALL_TO_ONE_GOAL:.2f}"),
        ("auto peak / --jobs 1 peak", ap / op, MEMORY_GOAL, f"<= {MEMORY_GOAL:.1f} (one task at a time)"),
        ("4 x264: auto / --jobs 1 wall", four["auto"][0] / four["1"][0], X264_GOAL, f"<= {X264_GOAL:.2f}"),
    ]
    print(f"{'figure':<32}{'value':>8}  {'goal':<34}")
    missed = 0
    for name, value, goal, text in rows:
        mark = verdict(value, goal)
        missed += mark != "ok"
        print(f"{name:<32}{value:>8.2f}  {text:<34}{mark}")
    print(f"4 x264 walls: auto {four['auto'][0]:.2f} s, --jobs 1 {four['1'][0]:.2f} s")
    print(f"goals missed: {missed}")

main()
PYTHON
