#!/usr/bin/env python3
"""vek720-update --history --csv read back as a spreadsheet's importer reads it (Python's csv
module) equals --history --json of the same record and the same choice, field by field: text
that a spreadsheet would run as a formula comes out led by a single quote, separators, quotes
and line feeds survive in quoted fields, and the file's own line ends are CR LF.
    history_csv_test.py VEK720_UPDATE"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

UPDATE = sys.argv[1]

# The columns a quality department's import is set up for, by the record's field names.
COLUMNS = [
    "start", "end", "host", "program", "version", "port",
    "adapter.serial_number", "adapter.physical_path",
    "logger_before.class", "logger_before.firmware_version",
    "logger_before.bootloader_class", "logger_before.bootloader_version", "logger_after.class",
    "image.version", "image.sha256", "outcome.exit_status", "outcome.word",
    "repeats", "duration_s", "slot", "slot_label", "unit", "station_run",
]
SHA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"


def entry(start, port, **fields):
    e = {"format": 1, "start": start, "end": start[:-4] + "999Z", "program": "vek720-update",
         "version": "1.4.0", "host": "line-3", "port": port,
         "outcome": {"exit_status": 0, "word": "updated", "message": "Update succesfully completed"},
         "records_sent": 1215, "repeats": 0, "duration_s": 37.877}
    e.update(fields)
    return e


ENTRIES = [
    # A whole run, its adapter's serial number a formula.
    entry("2026-12-17T07:24:34.123Z", "/dev/ttyUSB0", host="line 3, hall 2",
          adapter={"vendor_id": "0403", "serial_number": "=1+2", "physical_path": "pci-0000:00:14.0-usb-0:1:1.0"},
          logger_before={"class": 26133, "firmware_version": "3.25", "bootloader_class": 51202,
                         "bootloader_version": "2.1", "platform": 3},
          logger_after={"class": 26133}, image={"name": "embedded", "version": "3.26", "sha256": SHA}),
    # A port that did not open: no adapter, logger or image; a host with a comma, a quote and a
    # line feed (the others have one each).
    entry("2026-12-17T08:00:00.000Z", "/dev/ttyUSB1", host='bench, "B"\nsecond line',
          outcome={"exit_status": 10, "word": "port-not-opened", "message": "busy", "cause": "busy"},
          records_sent=0, duration_s=0.004),
    # A station's unit; its label begins with the other characters a formula starts with.
    entry("2026-12-17T09:15:00.500Z", "/dev/ttyUSB2",
          adapter={"serial_number": "FT77", "physical_path": "@SUM(A1)"},
          host='bench "C"', slot="location:pci-0000:00:14.0-usb-0:1.2:1.0", slot_label="+B2", unit=7,
          station_run="2026-12-17T09:00:00Z-4711", repeats=2, duration_s=41.5,
          outcome={"exit_status": 30, "word": "no-answer", "message": "no answer"}),
    # Fields of another type than the writer's, a control character in a port's name, a line
    # feed alone.
    entry("2026-12-17T10:00:00.000Z", "-/dev/tty\x1bUSB3", version="1.4.0\n", repeats=-1, unit={"not": "a number"},
          image={"version": 3, "sha256": None}),
]

# What the table and JSON show made visible is made visible in CSV too; line feeds stay.
VISIBLE = {"\x1b": "\\x1b"}


def expected_cell(value):
    if value is None or isinstance(value, (dict, list)):
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return value  # compared as a number
    for raw, shown in VISIBLE.items():
        value = value.replace(raw, shown)
    return "'" + value if value[:1] in ("=", "+", "-", "@") else value


def field(obj, path):
    for key in path.split("."):
        if not isinstance(obj, dict) or key not in obj:
            return None
        obj = obj[key]
    return obj


def run(*args):
    return subprocess.run([UPDATE, *args], capture_output=True, timeout=60)


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def compare_choice(record, choice):
    name = " ".join(choice) or "every entry"
    got = run("--history", "--csv", "--record", record, *choice)
    if not check(got.returncode == 0, f"{name}: --csv exit status {got.returncode}: {got.stderr!r}"):
        return
    js = run("--history", "--json", "--record", record, *choice)
    objects = [json.loads(line) for line in js.stdout.decode().splitlines()]
    check(len(objects) > 0, f"{name}: --json chose nothing; the choice tests nothing")
    text = got.stdout.decode("utf-8")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    check(rows[:1] == [COLUMNS], f"{name}: header {rows[:1]}")
    check(len(rows) - 1 == len(objects), f"{name}: {len(rows) - 1} rows for {len(objects)} entries")
    for number, (row, obj) in enumerate(zip(rows[1:], objects), 1):
        check(len(row) == len(COLUMNS), f"{name}: row {number} has {len(row)} fields")
        for column, cell in zip(COLUMNS, row):
            want = expected_cell(field(obj, column))
            if isinstance(want, (int, float)):
                try:
                    ok = float(cell) == want
                except ValueError:
                    ok = False
            else:
                ok = cell == want
            check(ok, f"{name}: row {number} {column}: {cell!r}, expected {want!r}")
    # The file's own line ends are CR LF; a line feed inside a quoted field is the field's.
    again = io.StringIO(newline="")
    csv.writer(again, lineterminator="\r\n").writerows(rows)
    check(text == again.getvalue(), f"{name}: not written as RFC 4180 writes these rows:\n{text!r}\n{again.getvalue()!r}")


with tempfile.TemporaryDirectory() as folder:
    record = os.path.join(folder, "updates.jsonl")
    with open(record, "w", encoding="utf-8", newline="\n") as f:
        for e in ENTRIES:
            f.write(json.dumps(e) + "\n")
        f.write("not an entry\n")  # skipped, as by every --history

    for choice in ([], ["--since", "2026-12-17T08:00"], ["--serial", "ft77"], ["--port", "/dev/ttyUSB1"],
                   ["--port", "serial:=1+2"]):
        compare_choice(record, choice)

    # The cells a spreadsheet must not run, as they must come out.
    rows = list(csv.reader(io.StringIO(run("--history", "--csv", "--record", record).stdout.decode(), newline="")))
    cells = [dict(zip(COLUMNS, row)) for row in rows[1:]]
    if check(len(cells) == 4, f"{len(cells)} rows"):
        check(cells[0]["adapter.serial_number"] == "'=1+2", f"=1+2 came out {cells[0]['adapter.serial_number']!r}")
        check(cells[1]["host"] == "bench, \"B\"\nsecond line", f"host came out {cells[1]['host']!r}")
        check(cells[2]["slot_label"] == "'+B2" and cells[2]["adapter.physical_path"] == "'@SUM(A1)",
              f"station row {cells[2]}")
        # A negative number in the record stays a number, the port of a sign a text.
        check(cells[3]["repeats"] == "-1" and cells[3]["port"] == "'-/dev/tty\\x1bUSB3", f"last row {cells[3]}")

    # Nothing chosen: the header alone, so that an import still finds its columns.
    got = run("--history", "--csv", "--record", record, "--since", "2027-01-01")
    check(got.returncode == 0 and got.stdout == (",".join(COLUMNS) + "\r\n").encode(),
          f"nothing chosen: {got.returncode} {got.stdout!r}")

    # CSV is a kind of output of its own: with another one, or without --history, a usage error
    # that names both.
    for args, names in ((["--history", "--csv", "--json"], ("--csv", "--json")),
                        (["--history", "--csv", "--summary"], ("--csv", "--summary")),
                        (["--csv"], ("--csv", "--history"))):
        got = run(*args, "--record", record)
        err = got.stderr.decode()
        check(got.returncode == 2 and got.stdout == b"" and all(n in err for n in names),
              f"{' '.join(args)}: exit status {got.returncode}, stderr {err!r}")

for f in failures:
    print("FAIL:", f)
print("history --csv: " + ("failed" if failures else "as --json"))
sys.exit(1 if failures else 0)
