#!/usr/bin/env python3
"""Long random-use run of the editor: STEPS steps drawn from SEED by the random-use driver of the
editor tests (test_editor, RandomUseLongRunThread). On a failure, shrinks the sequence by dropping
steps and re-running, and prints the seed and the shortest failing sequence it found; that file can
be kept in tests/editor/random_cases/ as a regression case once the fault is fixed.

    tests/random_use.py STEPS SEED [--binary build/asan/tests/test_editor]
    tests/random_use.py --replay FILE [--binary ...]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FAILED = re.compile(r"failed at step (-?\d+): (.*)")


def run(binary, env_extra, timeout):
    env = dict(os.environ)
    env.update(env_extra)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    try:
        proc = subprocess.run(
            [binary, "--gtest_filter=RandomUseLongRunThread.*", "--gtest_brief=1"],
            cwd=os.path.join(ROOT, "tests", "editor"), env=env, capture_output=True, text=True,
            timeout=timeout)
    except subprocess.TimeoutExpired:
        return "timeout", None, ""
    out = proc.stdout + proc.stderr
    if proc.returncode == 0:
        return None, None, out
    m = FAILED.search(out)
    if m:
        # The kind of failure: its message up to the first detail.
        kind = re.split(r"[:(\"]| at ", m.group(2))[0].strip()
        return kind, int(m.group(1)), out
    return "crash (exit %d)" % proc.returncode, None, out


def read_steps(path):
    with open(path) as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def replay(binary, steps, timeout, workdir):
    path = os.path.join(workdir, "candidate.seq")
    with open(path, "w") as f:
        f.write("\n".join(steps) + "\n")
    return run(binary, {"VELIN_RANDOM_SEQUENCE": path}, timeout)


def shrink(binary, steps, kind, timeout, workdir):
    """Drops chunks of steps (halving the chunk size) while the same kind of failure remains."""
    runs = 0

    def fails(candidate):
        nonlocal runs
        runs += 1
        k, at, _ = replay(binary, candidate, timeout, workdir)
        return k == kind, at

    chunk = max(1, len(steps) // 2)
    while True:
        i = 0
        while i < len(steps):
            candidate = steps[:i] + steps[i + chunk:]
            if candidate:
                ok, at = fails(candidate)
                if ok:
                    if at is not None and 0 <= at < len(candidate) - 1:
                        candidate = candidate[:at + 1]
                    steps = candidate
                    continue
            i += chunk
        if chunk == 1:
            break
        chunk = max(1, chunk // 2)
    return steps, runs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("steps", nargs="?", type=int)
    parser.add_argument("seed", nargs="?", type=int)
    parser.add_argument("--replay", help="a sequence file to run and shrink instead of a seed")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "asan", "tests", "test_editor"))
    parser.add_argument("--timeout", type=float, default=3600, help="seconds per run")
    args = parser.parse_args()
    if args.replay is None and (args.steps is None or args.seed is None):
        parser.error("give STEPS and SEED, or --replay FILE")
    if not os.access(args.binary, os.X_OK):
        sys.exit("no test binary at %s (build the tests first)" % args.binary)

    workdir = tempfile.mkdtemp(prefix="velin-random-")
    started = time.time()
    if args.replay:
        steps = read_steps(args.replay)
        kind, at, out = replay(args.binary, steps, args.timeout, workdir)
        label = args.replay
    else:
        written = os.path.join(workdir, "generated.seq")
        kind, at, out = run(args.binary, {"VELIN_RANDOM_STEPS": str(args.steps), "VELIN_RANDOM_SEED": str(args.seed),
                                          "VELIN_RANDOM_WRITE": written}, args.timeout)
        steps = read_steps(written) if os.path.exists(written) else []
        label = "seed %d" % args.seed
    elapsed = time.time() - started
    if kind is None:
        print("%s: %d steps passed in %.1f s" % (label, len(steps), elapsed))
        return 0
    print("%s: %d steps, failed after %.1f s: %s" % (label, len(steps), elapsed, kind))
    tail = [l for l in out.splitlines() if l.strip()][-12:]
    print("\n".join("  | " + l for l in tail))
    if not steps:
        return 1
    if at is not None and 0 <= at < len(steps) - 1:
        steps = steps[:at + 1]
    steps, runs = shrink(args.binary, steps, kind, args.timeout, workdir)
    result = os.path.join(workdir, "shortest.seq")
    with open(result, "w") as f:
        f.write("# %s: %s\n" % (label, kind))
        f.write("\n".join(steps) + "\n")
    print("shortest failing sequence (%d steps, %d re-runs), in %s:" % (len(steps), runs, result))
    print("\n".join(steps))
    return 1


if __name__ == "__main__":
    sys.exit(main())
