#!/usr/bin/env python3
"""Runs the same conversions with clipwright-cli and with the ffmpeg tool on the same inputs, the two
alternated run by run, and prints per conversion the wall-time and CPU-time ratios
(clipwright / ffmpeg, median and best) and the ratio of their peak memory (GNU time's %M), each
against its goal: legacy targets <= 0.85, x264 and VP9 <= 0.97, MP3 -> AAC <= 1.0 (median wall),
peak memory <= 1.3."""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

WALL_GOALS = {"legacy": 0.85, "modern": 0.97, "audio": 1.0}
MEMORY_GOAL = 1.3

# name, goal group, input key, clipwright-cli options, ffmpeg options, output file
CONVERSIONS = [
    ("720p H.264 -> 640x360 FLV", "legacy", "video720",
     ["-s", "640x360", "-ar", "22050"],
     ["-s", "640x360", "-ar", "22050"], "out.flv"),
    ("720p H.264 -> MPEG-4 DIVX/MP3 AVI", "legacy", "video720",
     ["-s", "640x360", "-vcodec", "mpeg4", "-vtag", "DIVX", "-acodec", "libmp3lame"],
     ["-s", "640x360", "-c:v", "mpeg4", "-vtag", "DIVX", "-c:a", "libmp3lame"], "out.avi"),
    ("720p H.264 -> WMV2/WMA2", "legacy", "video720",
     ["-s", "640x360", "-vcodec", "wmv2", "-acodec", "wmav2", "-ac", "2"],
     ["-s", "640x360", "-c:v", "wmv2", "-c:a", "wmav2", "-ac", "2"], "out.wmv"),
    ("720p H.264 -> MPEG-2 PS", "legacy", "video720",
     ["-s", "640x360", "-vcodec", "mpeg2video", "-acodec", "mp2"],
     ["-s", "640x360", "-c:v", "mpeg2video", "-c:a", "mp2"], "out.mpg"),
    ("720p H.264 -> 3GP H.263", "legacy", "video720",
     ["-s", "352x288", "-vcodec", "h263", "-acodec", "aac", "-ac", "1", "-ar", "22050"],
     ["-s", "352x288", "-c:v", "h263", "-c:a", "aac", "-ac", "1", "-ar", "22050"], "out.3gp"),
    ("1080p H.264 -> 720p H.264/AAC MP4", "modern", "video",
     ["-s", "1280x720", "-vcodec", "libx264", "-acodec", "aac"],
     ["-s", "1280x720", "-c:v", "libx264", "-c:a", "aac"], "out.mp4"),
    ("1080p H.264 -> VP9/Opus WebM", "modern", "video",
     ["-vcodec", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-acodec", "libopus"],
     ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"], "out.webm"),
    ("MP3 -> AAC", "audio", "audio",
     ["-acodec", "aac"],
     ["-c:a", "aac"], "out.m4a"),
]


def timed(command, folder):
    """Wall and CPU seconds and peak resident memory (kB) of one run."""
    memory_file = os.path.join(folder, "peak.txt")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory_file, *command], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    with open(memory_file, encoding="ascii") as f:
        peak = int(f.read().split()[-1])
    return wall, cpu, peak


def make_inputs(folder, seconds):
    video = os.path.join(folder, "in1080.mp4")
    video720 = os.path.join(folder, "in720.mp4")
    audio = os.path.join(folder, "in.mp3")
    for path, size in ((video, "1920x1080"), (video720, "1280x720")):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size={size}:rate=30:duration={seconds}", "-f", "lavfi", "-i",
                        f"sine=frequency=440:sample_rate=48000:duration={seconds}", "-ac", "2",
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-shortest", path], check=True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=120", "-ac", "2", "-c:a", "libmp3lame",
                    audio], check=True)
    return {"video": video, "video720": video720, "audio": audio}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True, help="path of clipwright-cli")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=12, help="length of the synthetic video inputs")
    parser.add_argument("--input", help="a video file of your own for every video conversion")
    parser.add_argument("--only", help="run only conversions whose name contains this text")
    parser.add_argument("--cli-options", default="",
                        help="extra clipwright-cli options, e.g. '-pipeline 0' for the single loop")
    args = parser.parse_args()
    if args.input and not os.path.isfile(args.input):
        parser.error(f"no such file: {args.input}")

    with tempfile.TemporaryDirectory(prefix="cw_bench_") as folder:
        inputs = make_inputs(folder, args.seconds)
        if args.input:
            inputs["video"] = inputs["video720"] = os.path.abspath(args.input)
            print(f"video input: {args.input}")
        # Medians are the measure; the best-of-runs wall ratio shows how much of a gap is load noise
        # on a shared machine.
        print(f"{'conversion':36} {'wall cw/ff':>10} {'best':>6} {'cpu cw/ff':>9} {'mem cw/ff':>9} "
              f"{'wall ff s':>9} {'cpu ff s':>8} {'mem ff MB':>9} {'goal':>5}  verdict")
        missed = 0
        for name, group, key, ours, theirs, out in CONVERSIONS:
            if args.only and args.only not in name:
                continue
            target = os.path.join(folder, out)
            cw_command = [args.cli, *args.cli_options.split(), "-i", inputs[key], *ours, target]
            ff_command = ["ffmpeg", "-nostdin", "-y", "-i", inputs[key], *theirs, target]
            runs = {"cw": [], "ff": []}
            try:
                timed(cw_command, folder)  # warm the page cache and the libraries once
                timed(ff_command, folder)
            except subprocess.CalledProcessError as error:
                # An input this target cannot take (both tools refuse alike): say so, go on.
                print(f"{name:36} not run: {os.path.basename(error.cmd[4])} exited {error.returncode}", flush=True)
                missed += 1
                continue
            for _ in range(args.runs):
                # Alternate the two tools so that drifts in machine load hit both alike.
                runs["cw"].append(timed(cw_command, folder))
                runs["ff"].append(timed(ff_command, folder))
            wall = {tool: [r[0] for r in rs] for tool, rs in runs.items()}
            cpu = {tool: [r[1] for r in rs] for tool, rs in runs.items()}
            peak = {tool: max(r[2] for r in rs) for tool, rs in runs.items()}
            wall_ratio = statistics.median(wall["cw"]) / statistics.median(wall["ff"])
            best_ratio = min(wall["cw"]) / min(wall["ff"])
            cpu_ratio = statistics.median(cpu["cw"]) / statistics.median(cpu["ff"])
            memory_ratio = peak["cw"] / peak["ff"]
            goal = WALL_GOALS[group]
            met = wall_ratio <= goal and memory_ratio <= MEMORY_GOAL
            missed += 0 if met else 1
            print(f"{name:36} {wall_ratio:10.3f} {best_ratio:6.3f} {cpu_ratio:9.3f} {memory_ratio:9.3f} "
                  f"{statistics.median(wall['ff']):9.2f} {statistics.median(cpu['ff']):8.2f} "
                  f"{peak['ff'] / 1024:9.1f} {goal:5.2f}  {'met' if met else 'MISSED'}", flush=True)
        print(f"goals missed: {missed} (wall: legacy <= {WALL_GOALS['legacy']}, x264/VP9 <= "
              f"{WALL_GOALS['modern']}, MP3->AAC <= {WALL_GOALS['audio']}; memory <= {MEMORY_GOAL})")
        return 0 if missed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
