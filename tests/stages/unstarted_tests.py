#!/usr/bin/env python3
"""Prints, as a regular expression's alternatives, the failed tests of a ctest JUnit file whose
process ended at once with no output, or nothing and exit status 1 when some failure was not of
that kind (or none was): those alone may be run again."""
import re
import sys
import xml.etree.ElementTree as ElementTree

# Wine starts no program in less than this; a test that ends sooner never ran our code.
UNSTARTED_SECONDS = 0.5


def main(path):
    unstarted = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        if case.get("status") != "fail":
            continue
        output = "".join((case.findtext("system-out") or "").split())
        if output or float(case.get("time", "0")) >= UNSTARTED_SECONDS:
            return 1
        unstarted.append(re.escape(case.get("name", "")))
    if not unstarted:
        return 1
    print("|".join(unstarted))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
