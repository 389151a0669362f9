#!/usr/bin/env python3
"""Runs every Windows test program of a mingw-w64 build under Wine and sums up their tests.

Usage: run_suite.py WINDOWS_BUILD_DIR [--jobs N] [--timeout S]

The programs are those the build lists in windows_tests.txt; each runs through
run_under_wine (ZELK_WINE_PREFIX names the prefix) with its GoogleTest results written as XML.
Every program's line is printed, the output of a failing one in full, and last the suite's
closing line: "wine: N passed, M failed" (", K skipped" when some were skipped).
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))


def count(xml_path):
    """(passed, failed, skipped) from a GoogleTest XML file, or None when there is none."""
    try:
        root = ElementTree.parse(xml_path).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    passed = failed = skipped = 0
    for case in root.iter("testcase"):
        if case.find("failure") is not None:
            failed += 1
        elif case.get("result") == "skipped" or case.find("skipped") is not None or case.get("status") == "notrun":
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def run(name, program, results, timeout):
    xml_path = os.path.join(results, name + ".xml")
    env = dict(os.environ, GTEST_OUTPUT="xml:Z:" + xml_path)
    started = time.monotonic()
    # Output to a file: a process the program left behind cannot hold its end back.
    with tempfile.TemporaryFile(dir=results) as log:
        try:
            code = subprocess.run([os.path.join(HERE, "run_under_wine"), program], env=env, stdout=log,
                                  stderr=subprocess.STDOUT, timeout=timeout, cwd=os.path.dirname(program)).returncode
            note = ""
        except subprocess.TimeoutExpired:
            code, note = -1, f"\n(timed out after {timeout} s)\n"
        log.seek(0)
        output = log.read().decode("utf-8", "replace") + note
    seconds = time.monotonic() - started
    counts = count(xml_path)
    if counts is None:
        # No results at all: the program did not run to its end.
        counts = (0, 1, 0)
    elif code != 0 and counts[1] == 0:
        counts = (counts[0], 1, counts[2])
    return name, code, counts, output, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 2))
    parser.add_argument("--timeout", type=int, default=240)
    args = parser.parse_args()

    listing = os.path.join(args.build, "windows_tests.txt")
    try:
        with open(listing, encoding="utf-8") as f:
            programs = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    except OSError:
        print(f"run_suite: {listing} is missing: the Windows build did not run", file=sys.stderr)
        print("wine: 0 passed, 1 failed")
        return 1

    totals = [0, 0, 0]
    failed_programs = []
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="zelk-wine-results-") as results:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            runs = [pool.submit(run, name, program, results, args.timeout) for name, program in programs]
            for future in concurrent.futures.as_completed(runs):
                name, code, (passed, failed, skipped), output, seconds = future.result()
                totals[0] += passed
                totals[1] += failed
                totals[2] += skipped
                verdict = "passed" if code == 0 and failed == 0 else "FAILED"
                print(f"wine {verdict}: {name} ({passed} passed, {failed} failed, {skipped} skipped, {seconds:.1f} s)",
                      flush=True)
                if verdict != "passed":
                    failed_programs.append(name)
                    print(output, flush=True)
    print(f"Windows suite: {len(programs)} programs under Wine in {time.monotonic() - started:.0f} s"
          + (f"; failed: {', '.join(sorted(failed_programs))}" if failed_programs else ""))
    closing = f"wine: {totals[0]} passed, {totals[1]} failed"
    if totals[2]:
        closing += f", {totals[2]} skipped"
    print(closing)
    # For the test command's own summary line.
    with open(os.path.join(args.build, "suite-summary.txt"), "w", encoding="utf-8") as f:
        f.write(f"{len(programs)} programs, {totals[0] + totals[1] + totals[2]} tests under Wine: {closing}\n")
    return 1 if failed_programs else 0


if __name__ == "__main__":
    sys.exit(main())
