#!/usr/bin/env python3
"""Which failed tests of a ctest JUnit file the Windows stage may run again: only those whose
process printed nothing (ended at once, or stopped at its time-out), and none when any other
failure is there."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "unstarted_tests.py")


def case(name, status, seconds, output=""):
    out = f"<system-out>{output}</system-out>" if output else "<system-out/>"
    return f'<testcase name="{name}" classname="{name}" time="{seconds}" status="{status}">{out}</testcase>'


CASES = [
    # (what, test cases, expected exit status, expected output)
    ("one unstarted beside passes",
     [case("A.B", "run", 0.2, "[ OK ]"), case("Layout.test", "fail", 0.01)], 0, "Layout\\.test\n"),
    ("two unstarted", [case("X", "fail", 0.01), case("Y", "fail", 0.02, " \n ")], 0, "X|Y\n"),
    ("a failure with output", [case("X", "fail", 0.01), case("Y", "fail", 0.01, "Expected: 1")], 1, ""),
    ("silent until its time-out", [case("X", "fail", 300.02)], 0, "X\n"),
    ("a failure that ran", [case("X", "fail", 3.5, "[ FAILED ] X")], 1, ""),
    ("a time-out after output", [case("X", "fail", 300.02, "Start testing"), case("Y", "fail", 0.01)], 1, ""),
    ("no failure", [case("X", "run", 0.01)], 1, ""),
]


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, cases, status, output in CASES:
            path = os.path.join(folder, "ctest.xml")
            with open(path, "w", encoding="utf-8") as f:
                f.write('<?xml version="1.0"?><testsuite name="t">' + "".join(cases) + "</testsuite>")
            result = subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True)
            if (result.returncode, result.stdout) != (status, output):
                print(f"{what}: got exit {result.returncode} and {result.stdout!r}, "
                      f"expected exit {status} and {output!r}")
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
