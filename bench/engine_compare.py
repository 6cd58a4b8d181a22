#!/usr/bin/env python3
"""Runs the same conversions with clipwright-cli and with the ffmpeg tool on the same inputs and
prints the median wall-time and CPU-time ratios (clipwright / ffmpeg); the goal is at most 1.05."""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

# name, input key, clipwright-cli options, ffmpeg options, output file
CONVERSIONS = [
    ("1080p H.264 -> 720p H.264/AAC MP4", "video",
     ["-s", "1280x720", "-vcodec", "libx264", "-acodec", "aac"],
     ["-s", "1280x720", "-c:v", "libx264", "-c:a", "aac"], "out.mp4"),
    ("1080p H.264 -> MPEG-4/MP3 AVI", "video",
     ["-vcodec", "mpeg4", "-acodec", "libmp3lame"],
     ["-c:v", "mpeg4", "-c:a", "libmp3lame"], "out.avi"),
    ("1080p H.264 -> FLV", "video",
     ["-ar", "22050"],
     ["-ar", "22050"], "out.flv"),
    ("1080p H.264 -> VP9/Opus WebM", "video",
     ["-vcodec", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-acodec", "libopus"],
     ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"], "out.webm"),
    ("MP3 -> AAC", "audio",
     ["-acodec", "aac"],
     ["-c:a", "aac"], "out.m4a"),
]


def timed(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def make_inputs(folder, seconds):
    video = os.path.join(folder, "in1080.mp4")
    audio = os.path.join(folder, "in.mp3")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size=1920x1080:rate=30:duration={seconds}", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=48000:duration={seconds}", "-ac", "2",
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-shortest", video], check=True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=120", "-ac", "2", "-c:a", "libmp3lame",
                    audio], check=True)
    return {"video": video, "audio": audio}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True, help="path of clipwright-cli")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=6, help="length of the 1080p input")
    parser.add_argument("--only", help="run only conversions whose name contains this text")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="cw_bench_") as folder:
        inputs = make_inputs(folder, args.seconds)
        # Medians are the measure; the best-of-runs wall ratio shows how much of a gap is load noise
        # on a shared machine.
        print(f"{'conversion':40} {'wall cw/ff':>11} {'cpu cw/ff':>10} {'best wall':>10} {'wall ff s':>10} "
              f"{'cpu ff s':>9}")
        worst = 0.0
        for name, key, ours, theirs, out in CONVERSIONS:
            if args.only and args.only not in name:
                continue
            target = os.path.join(folder, out)
            cw_command = [args.cli, "-i", inputs[key], *ours, target]
            ff_command = ["ffmpeg", "-nostdin", "-y", "-i", inputs[key], *theirs, target]
            cw_wall, cw_cpu, ff_wall, ff_cpu = [], [], [], []
            timed(cw_command)  # warm the page cache and the libraries once
            for _ in range(args.runs):
                # Alternate the two tools so that drifts in machine load hit both alike.
                w, c = timed(cw_command)
                cw_wall.append(w)
                cw_cpu.append(c)
                w, c = timed(ff_command)
                ff_wall.append(w)
                ff_cpu.append(c)
            wall_ratio = statistics.median(cw_wall) / statistics.median(ff_wall)
            cpu_ratio = statistics.median(cw_cpu) / statistics.median(ff_cpu)
            worst = max(worst, wall_ratio, cpu_ratio)
            best_ratio = min(cw_wall) / min(ff_wall)
            print(f"{name:40} {wall_ratio:11.3f} {cpu_ratio:10.3f} {best_ratio:10.3f} "
                  f"{statistics.median(ff_wall):10.2f} {statistics.median(ff_cpu):9.2f}", flush=True)
        print(f"worst ratio {worst:.3f} (goal <= 1.05)")
        return 0 if worst <= 1.05 else 1


if __name__ == "__main__":
    sys.exit(main())
