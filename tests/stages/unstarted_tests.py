#!/usr/bin/env python3
"""Prints, as a regular expression's alternatives, the failed tests of a ctest JUnit file whose
process printed nothing at all, or nothing and exit status 1 when some failure was not of that
kind (or none was): those alone may be run again. Every suite prints before its first test
(GoogleTest "Running main()", Qt Test "Start testing"), so a process that printed nothing, be it
ended at once or stopped at its time-out, never ran a test of ours."""
import re
import sys
import xml.etree.ElementTree as ElementTree

def main(path):
    unstarted = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        if case.get("status") != "fail":
            continue
        output = "".join((case.findtext("system-out") or "").split())
        if output:
            return 1
        unstarted.append(re.escape(case.get("name", "")))
    if not unstarted:
        return 1
    print("|".join(unstarted))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
