#!/usr/bin/env python3
"""Mutates seed files (bit flips, truncation, byte runs) and runs a fuzz harness on each mutant
with a time limit, classifying what happens: clean, crash, sanitizer report, hang. A finding is
"ours" when the first frame of its stack that has a source file lies in this repository, else
"library"; for library findings the same file is also given to ffprobe and ffplay, and their
result is printed beside ours.

    fuzz/mutate.py --harness build-asan/bin/fuzz_player --seeds SEEDS --count 200 --out OUT

Exit status: 1 when a finding in our code or a hang was seen, else 0."""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SANITIZER = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|ERROR: UndefinedBehaviorSanitizer")
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in (\S+) (\S+)", re.M)


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        kind = rng.choice(("flip", "flip", "truncate", "run"))
        if not data:
            break
        if kind == "flip":
            for _ in range(rng.randint(1, 16)):
                i = rng.randrange(len(data))
                data[i] ^= 1 << rng.randrange(8)
        elif kind == "truncate":
            del data[rng.randrange(len(data)):]
        else:
            start = rng.randrange(len(data))
            length = rng.randint(1, 64)
            value = rng.choice((0x00, 0xFF, None))
            for i in range(start, min(start + length, len(data))):
                data[i] = rng.randrange(256) if value is None else value
    return bytes(data)


def blame(log):
    """ours/library for the first frame with a source location (or a module) of the report."""
    for function, where in FRAME.findall(log):
        location = where.strip("()")
        if location.startswith(REPO) or "/fuzz/" in location or location.startswith(("../", "./")):
            return "ours", f"{function} {location}"
        if ".so" in location and ("libav" in location or "libsw" in location or "libSDL" in location):
            return "library", f"{function} {location}"
    return "ours", "no stack"


def run(harness, path, timeout):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"),
               UBSAN_OPTIONS=os.environ.get("UBSAN_OPTIONS", "print_stacktrace=1"))
    try:
        done = subprocess.run([harness, path], capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired as expired:
        return "hang", "ours", f"no result in {timeout} s", (expired.stderr or b"").decode(errors="replace")
    log = done.stderr.decode(errors="replace")
    if SANITIZER.search(log):
        where, frame = blame(log)
        return "report", where, frame, log
    if done.returncode != 0:
        where, frame = blame(log)
        reason = f"signal {-done.returncode}" if done.returncode < 0 else f"exit {done.returncode}"
        return "crash", where, f"{reason}: {frame}", log
    return "clean", "", "", log


def tool_result(command, timeout=20):
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout,
                              env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    except subprocess.TimeoutExpired:
        return "hang"
    except FileNotFoundError:
        return "not installed"
    if done.returncode < 0:
        return f"crash (signal {-done.returncode})"
    return "ok" if done.returncode == 0 else f"error exit {done.returncode}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--seeds", required=True, help="folder of seed files")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--timeout", type=float, default=30, help="seconds before a run counts as a hang")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--seed", type=int, default=1, help="random seed, so a run can be repeated")
    parser.add_argument("--out", required=True, help="folder for the mutants and the findings")
    args = parser.parse_args()

    seeds = sorted(os.path.join(args.seeds, name) for name in os.listdir(args.seeds))
    seeds = [s for s in seeds if os.path.isfile(s) and os.path.getsize(s) > 0]
    if not seeds:
        sys.exit(f"no seed files in {args.seeds}")
    mutants = os.path.join(args.out, "mutants")
    findings = os.path.join(args.out, "findings")
    os.makedirs(mutants, exist_ok=True)
    os.makedirs(findings, exist_ok=True)
    rng = random.Random(args.seed)
    paths = []
    for n in range(args.count):
        seed = rng.choice(seeds)
        path = os.path.join(mutants, f"{n:05d}{os.path.splitext(seed)[1]}")
        with open(seed, "rb") as source, open(path, "wb") as target:
            target.write(mutate(source.read(), rng))
        paths.append(path)

    counts = {}
    found = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for path, (kind, where, detail, log) in zip(paths, pool.map(lambda p: run(args.harness, p, args.timeout), paths)):
            counts[kind] = counts.get(kind, 0) + 1
            if kind == "clean":
                os.remove(path)
                continue
            kept = os.path.join(findings, f"{kind}-{where}-{os.path.basename(path)}")
            shutil.move(path, kept)
            with open(kept + ".log", "w") as out:
                out.write(log)
            found.append((kind, where, detail, kept))

    print(f"{args.count} mutants of {len(seeds)} seeds through {os.path.basename(args.harness)}: " +
          ", ".join(f"{kind} {counts.get(kind, 0)}" for kind in ("clean", "crash", "report", "hang")))
    failing = False
    for kind, where, detail, kept in found:
        line = f"  {kind} in {where} code: {detail} ({kept})"
        if where == "library":
            line += (f"; ffprobe: {tool_result(['ffprobe', '-v', 'error', '-show_streams', kept])}"
                     f", ffplay: {tool_result(['ffplay', '-v', 'error', '-nodisp', '-autoexit', '-t', '1', kept])}")
        else:
            failing = True
        print(line)
    sys.exit(1 if failing else 0)


if __name__ == "__main__":
    main()
