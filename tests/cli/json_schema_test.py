#!/usr/bin/env python3
"""Every object vek720-update --json prints, held to the schema file that ships with it
(docs/vek720-update-events.schema.json): a full update, a port that cannot be opened, a run on
two ports, --list-ports (on this machine, and a fixed set of ports printed by the same code),
--info with and without a firmware file, and a station with a passing and a failing unit, all
against simulated loggers. Besides the schema: each run ends with its summary, each time is
now in UTC, and the schema itself rejects what the program must not print."""

import argparse
import concurrent.futures
import copy
import datetime
import json
import os
import subprocess
import sys
import tempfile
import time

import jsonschema

# Only to end a hung run: an unpaced update takes about 3 s, a station's unit 2 s more.
BOUND_S = 60
# The clocks of the test and the program are one; this covers a loaded machine.
CLOCK_SLACK = datetime.timedelta(seconds=5)


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--update", required=True, help="vek720-update")
    parser.add_argument("--sim", required=True, help="vek720-sim")
    parser.add_argument("--port-sample", required=True, help="prints --list-ports --json for fixed ports")
    return parser.parse_args()


class Simulator:
    """A vek720-sim on a pseudo-terminal offered as <dir>/<name>."""

    def __init__(self, sim, directory, name, args=()):
        self.port = os.path.join(directory, name)
        self.out = os.path.join(directory, name + ".out")
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([sim, "--link", self.port, *args], stdout=out, stderr=subprocess.STDOUT)

    def wait_until_serving(self):
        said = ""
        until = time.monotonic() + 10
        while time.monotonic() < until:
            with open(self.out, encoding="utf-8", errors="replace") as out:
                said = out.read()
            if "vek720-sim: serving on " in said and said.endswith("\n"):
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.01)
        raise RuntimeError(f"vek720-sim for {self.port} did not start: {said}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def run(argv, env):
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND_S)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", errors="replace")


class Checks:
    def __init__(self, validator):
        self.validator = validator
        self.failures = []

    def fail(self, what, why):
        self.failures.append(f"{what}: {why}")

    def objects(self, what, stdout, since, until):
        """The objects of `stdout`, each validated and its time checked; a line that is no JSON fails."""
        objects = []
        for number, line in enumerate(stdout.splitlines(), 1):
            try:
                value = json.loads(line)
            except json.JSONDecodeError as e:
                self.fail(f"{what}, line {number}", f"not JSON ({e}): {line!r}")
                continue
            for error in self.validator.iter_errors(value):
                path = "/".join(str(p) for p in error.absolute_path) or "(the object)"
                self.fail(f"{what}, line {number}", f"{path}: {error.message}\n    {line}")
            objects.append(value)
            if isinstance(value, dict) and isinstance(value.get("time"), str):
                try:
                    at = datetime.datetime.strptime(value["time"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(
                        tzinfo=datetime.timezone.utc)
                except ValueError:
                    continue  # the schema said why
                if not since - CLOCK_SLACK <= at <= until + CLOCK_SLACK:
                    self.fail(f"{what}, line {number}", f"time {value['time']} is not the run's time in UTC "
                              f"({since.isoformat()} to {until.isoformat()})")
        return objects

    def expect(self, what, condition, why):
        if not condition:
            self.fail(what, why)


def run_case(case, env):
    since = datetime.datetime.now(datetime.timezone.utc)
    status, out, err = run(case["argv"], case.get("env", env))
    until = datetime.datetime.now(datetime.timezone.utc)
    return case, status, out, err, since, until


def kinds(objects):
    return [o.get("type") if isinstance(o, dict) else None for o in objects]


def check_run_ends_with_summary(checks, what, objects, port):
    checks.expect(what, objects and kinds(objects)[-1] == "summary", f"the last object is no summary: {kinds(objects)}")
    checks.expect(what, kinds(objects).count("summary") == 1, f"not one summary: {kinds(objects)}")
    checks.expect(what, all(o.get("port") == port for o in objects), f"an object does not name the port {port}")


def schema_rejects_what_it_must(checks, schema_path, seen):
    """The schema is no sieve that lets everything through: for an object of every kind the
    program printed, a copy with a field of its own added, one without a field it needs, and
    one with the report line's local time are refused."""
    for kind, example in seen.items():
        needed = [f for f in ("port", "code", "exit_status", "names", "sha256", "event", "slots") if f in example]
        broken = {"an unknown field": dict(example, unknown=1),
                  "a local hh-nn-ss time": dict(example, time="19-00-00")}
        if needed:
            without = copy.deepcopy(example)
            del without[needed[0]]
            broken[f"no {needed[0]}"] = without
        for how, value in broken.items():
            checks.expect(f"{schema_path}: a {kind} object with {how}", not checks.validator.is_valid(value),
                          f"the schema allows it: {json.dumps(value)}")


def main():
    args = parse_args()
    with open(args.schema, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
    checks = Checks(validator)

    with tempfile.TemporaryDirectory(prefix="vek-json-schema-") as d:
        internal = os.path.join(d, "internal")
        os.makedirs(os.path.join(internal, "Pelmarine"))
        with open(os.path.join(internal, "Pelmarine", "Vek.conf"), "w", encoding="utf-8") as f:
            f.write("[General]\nintern=9173\n")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(d, "normal"), XDG_STATE_HOME=os.path.join(d, "state"))
        env.pop("VEK720_PORT", None)
        internal_env = dict(env, XDG_CONFIG_HOME=internal)
        firmware = os.path.join(d, "v305.fw")
        with open(firmware, "w", encoding="utf-8", newline="") as f:
            f.write("bootloader=2\r\nbootloader version=1\r\nclass=26133\r\nversionH=3\r\nversionL=5\r\n"
                    "platform=15\r\nprint=19\r\ndate=1.1.2020\r\n:00000001FF\r\n")

        sims = {name: Simulator(args.sim, d, name, sim_args) for name, sim_args in {
            "one": ["--mode", "bootloader"], "left": [], "right": ["--print", "18"],
            "slot-a": [], "slot-b": ["--platform", "14"], "info-a": [], "info-b": []}.items()}
        try:
            for sim in sims.values():
                sim.wait_until_serving()
            update = args.update
            missing = os.path.join(d, "no-such-port")
            cases = [
                {"what": "a full update", "argv": [update, "--port", sims["one"].port, "--yes", "--json"], "status": 0},
                {"what": "a port that cannot be opened", "argv": [update, "--port", missing, "--yes", "--json"],
                 "status": 10},
                {"what": "two ports, one with no image for its logger",
                 "argv": [update, "--port", sims["left"].port, sims["right"].port, "--yes", "--json"], "status": 1},
                {"what": "two ports, only their logger's info read", "status": 0, "env": internal_env,
                 "argv": [update, "--port", sims["info-a"].port, sims["info-b"].port, "--read-info-only", "--json"]},
                {"what": "--list-ports", "argv": [update, "--list-ports", "--json"], "status": 0},
                {"what": "--list-ports of fixed ports", "argv": [args.port_sample], "status": 0},
                {"what": "--info", "argv": [update, "--info", "--json"], "status": 0},
                {"what": "--info --file", "argv": [update, "--info", "--json", "--file", firmware], "status": 0,
                 "env": internal_env},
                {"what": "a station", "status": 0,
                 "argv": [update, "--station", "--slot", sims["slot-a"].port + "=A", "--slot", sims["slot-b"].port + "=B",
                          "--expect", "1", "--yes", "--json"]},
            ]
            with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
                results = list(pool.map(lambda c: run_case(c, env), cases))
        finally:
            for sim in sims.values():
                sim.stop()

    seen = {}
    digests = {}  # what --info and the full update's summary say of the embedded image
    for case, status, out, err, since, until in results:
        what = case["what"]
        checks.expect(what, status == case["status"], f"exit status {status}, not {case['status']}; stderr:\n{err}")
        objects = checks.objects(what, out, since, until)
        for o in objects:
            if isinstance(o, dict):
                seen.setdefault(o.get("type"), o)
        by_kind = kinds(objects)
        if what == "a full update":
            check_run_ends_with_summary(checks, what, objects, sims["one"].port)
            firmware_of = [o.get("firmware") for o in objects if o.get("code") == 20]
            checks.expect(what, firmware_of == ["bootloader", "application"],
                          f"the classes are told as {firmware_of}, not the bootloader's, then the application's")
            summary = objects[-1] if objects else {}
            checks.expect(what, summary.get("word") == "updated" and (summary.get("image") or {}).get("version") == "3.26",
                          f"the summary: {summary}")
            digests["the update's summary"] = (summary.get("image") or {}).get("sha256")
        elif what == "a port that cannot be opened":
            check_run_ends_with_summary(checks, what, objects, missing)
            checks.expect(what, any(o.get("cause") == "no-such-device" for o in objects), "no cause told")
        elif what == "two ports, only their logger's info read":
            words = [o.get("word") for o in objects if o.get("type") in ("summary", "ports_summary")]
            checks.expect(what, words == ["image-fits"] * 3, f"the summaries' words: {words}")
        elif what.startswith("two ports"):
            ports = [sims["left"].port, sims["right"].port]
            checks.expect(what, by_kind and by_kind[-1] == "ports_summary", f"the last object is no ports_summary: {by_kind}")
            summaries = {o.get("port"): o.get("exit_status") for o in objects if o.get("type") == "summary"}
            checks.expect(what, summaries == {ports[0]: 0, ports[1]: 47}, f"each port's summary: {summaries}")
            checks.expect(what, all(o.get("port") in ports for o in objects if o.get("type") == "event"),
                          "an event names no port of the run")
        elif what == "--list-ports of fixed ports":
            checks.expect(what, by_kind == ["port"] * 5, f"not one object per port: {by_kind}")
            for o in objects:
                names = o.get("names", [])
                checks.expect(what, names[:1] == [o.get("port")], f"the device is not the first name: {o}")
            serials = [o["adapter"].get("serial_number") for o in objects if "adapter" in o]
            checks.expect(what, "A\x1b]0;x\x07\nB" in serials, "the descriptor's own text is not given back as it is")
        elif what.startswith("--info"):
            names = [o.get("name") for o in objects]
            expected = ([firmware] if "--file" in case["argv"] else []) + ["embedded"]
            checks.expect(what, names == expected, f"the images are {names}, not {expected}")
            digests[what] = objects[-1].get("sha256") if objects else None
        elif what == "a station":
            checks.expect(what, by_kind and by_kind[-1] == "station_summary", f"the last object: {by_kind}")
            events = {o.get("event") for o in objects}
            checks.expect(what, {"passed", "failed"} <= events, f"no pass and failure seen: {events}")

    checks.expect("the embedded image", len(set(digests.values())) == 1, f"its SHA-256 differs: {digests}")
    schema_rejects_what_it_must(checks, args.schema, seen)
    wanted = {"event", "summary", "ports_summary", "port", "image", "station", "station_summary"}
    checks.expect("the runs", wanted <= set(seen), f"no object of {sorted(wanted - set(seen))} seen")

    for failure in checks.failures:
        print(failure, file=sys.stderr)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
