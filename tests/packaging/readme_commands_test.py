#!/usr/bin/env python3
"""The README's commands against the programs as built.

  readme_commands_test.py SOURCE_DIR UPDATE SIM [MARKDOWN...]

Every option the README and docs/ give vek720-update or vek720-sim must be one its --help lists;
the commands that need no device are run as written, by bash in a folder of the test's own
(the simulator's --link there, a /dev path of an update on that simulator's link, the update
record in the test's own state folder), and must end with status 0; every relative link and
#anchor must lead to a file and a heading that are there. MARKDOWN, when given, replaces the
README and docs/*.md.
"""

import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

PROGRAMS = ("vek720-update", "vek720-sim")
# A section of the README names its program's options without the program's name.
SECTION_PROGRAM = {"vek720-update": "vek720-update", "vek720-sim": "vek720-sim"}
# Modes of vek720-update that read and print, and need no logger.
READ_ONLY_MODES = {"--help", "--version", "--info", "--list-ports", "--history"}
RUN_SECONDS = 30      # a read-only command or the simulator's start: seconds, not a hang
UPDATE_SECONDS = 120  # a full update of the unpaced simulator takes about 3 s

PROGRAM_AT = re.compile(r"(?<![\w.-])(?:[\w.-]*/)*(vek720-update|vek720-sim)(?:\.exe)?(?=\s|$)")
OPTION = re.compile(r"(?<![\w-])--[a-z0-9][a-z0-9-]*")
# The end of one command on a code line: a shell separator, or a pipe into something that is
# not an option (a synopsis's "| --any-port" is an alternative, not a pipe).
COMMAND_END = re.compile(r"&&|;|(?<![&>])&(?![&>])|\|(?!\s*[-\[])|(?:^|\s)#")
PLACEHOLDER = re.compile(r"^[A-Z][A-Z0-9_]*(?:\.\.\.)?$|\.\.\.|[\[\]<>]")
REDIRECTION = re.compile(r"^\d*(?:>>?|<|>&|&>)")


@dataclass
class Code:
    path: Path
    line: int
    section: str   # the title of the ## section it stands in
    text: str
    shell: bool    # a line of a sh block, or a code span: commands a user may type


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def read_markdown(path):
    """Code spans and code lines of a Markdown file, the headings' anchors, and its links."""
    codes, anchors, links = [], set(), []
    section = ""
    fence = None  # the info string of the fenced block we are in
    previous_blank = True
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        if fence is not None:
            if stripped.startswith("```"):
                fence = None
            else:
                codes.append(Code(path, number, section, line, fence in ("sh", "bash", "shell")))
            continue
        if stripped.startswith("```"):
            fence = stripped[3:].strip()
            continue
        if line.startswith("    ") and previous_blank and stripped and not stripped.startswith(("-", "*")):
            codes.append(Code(path, number, section, stripped, False))
            continue
        previous_blank = not stripped
        heading = re.match(r"^(#{1,6})\s+(.*)$", line)
        if heading:
            anchors.add(slug(heading.group(2)))
            if len(heading.group(1)) <= 2:
                section = heading.group(2).strip()
        for span in re.findall(r"`([^`]+)`", line):
            codes.append(Code(path, number, section, span.replace("\\|", "|"), True))
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            links.append((number, target))
    return codes, anchors, links


def named_options(code):
    """(program, option) pairs a piece of code gives a program."""
    found = []
    matches = list(PROGRAM_AT.finditer(code.text))
    for match in matches:
        rest = code.text[match.end():]
        end = COMMAND_END.search(rest)
        if end:
            rest = rest[:end.start()]
        found += [(match.group(1), option) for option in OPTION.findall(rest)]
    if not matches and code.shell and code.text.startswith("--"):
        program = SECTION_PROGRAM.get(code.section.split(" ")[0])
        if program:
            found += [(program, option) for option in OPTION.findall(code.text)]
    return found


def help_options(program):
    """The options --help lists: those on the lines that begin with an option."""
    out = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=RUN_SECONDS,
                         stdin=subprocess.DEVNULL).stdout
    listed = set()
    for line in out.splitlines():
        if re.match(r"^\s+-", line):
            # the option and its value, up to the description's column
            listed.update(OPTION.findall(re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]))
    return listed


def commands(code):
    """The programs a shell line or span runs, each with its arguments."""
    try:
        lexer = shlex.shlex(code.text, posix=True, punctuation_chars=";&|")
        lexer.whitespace_split = True
        tokens = list(lexer)
    except ValueError:
        return []
    found, current = [], []
    for token in tokens + [";"]:
        if token and set(token) <= set(";&|"):
            if current:
                found.append(current)
            current = []
        else:
            current.append(token)
    result = []
    for words in found:
        while words and (words[0] == "sudo" or re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0])):
            words = words[1:]
        if words:
            program = os.path.basename(words[0]).removesuffix(".exe")
            if program in PROGRAMS:
                result.append((program, words[1:]))
    return result


class Run:
    def __init__(self, update, sim, work):
        self.programs = {"vek720-update": update, "vek720-sim": sim}
        self.work = work
        # The programs by their names, as the README types them; none of the user's settings (the
        # internal mode, a default port) and not their record.
        bin = work / "bin"
        bin.mkdir()
        for name, program in self.programs.items():
            (bin / name).symlink_to(os.path.abspath(program))
        (work / "home").mkdir()
        self.env = dict(os.environ, PATH=f"{bin}{os.pathsep}{os.environ.get('PATH', '')}",
                        HOME=str(work / "home"), XDG_CONFIG_HOME=str(work / "home" / ".config"),
                        XDG_STATE_HOME=str(work / "state"))
        self.env.pop("VEK720_PORT", None)
        self.link = None
        self.sim = None
        self.failures = []

    def fail(self, where, message):
        self.failures.append(f"{where}: {message}")

    def start_sim(self, where, arguments):
        link = self.work / "ttyVEK720"
        arguments = [str(link) if a.startswith("/") else a for a in arguments]
        self.sim = subprocess.Popen([self.programs["vek720-sim"], *arguments], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + RUN_SECONDS
        while not link.exists() and self.sim.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        shown = shlex.join(["vek720-sim", *arguments])
        if self.sim.poll() is not None:
            out, _ = self.sim.communicate()
            self.fail(where, f"{shown}: ended with status {self.sim.returncode} "
                             f"before its link appeared\n{out}")
            self.sim = None
        elif link.exists():
            self.link = link
        else:
            self.fail(where, f"{shown}: no link {link} within {RUN_SECONDS} s")

    def stop_sim(self, where):
        if self.sim is None:
            return
        if self.sim.poll() is None:
            self.sim.send_signal(signal.SIGTERM)
        try:
            out, _ = self.sim.communicate(timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            self.sim.kill()
            out, _ = self.sim.communicate()
        if self.sim.returncode != 0:
            self.fail(where, f"vek720-sim ended with {self.sim.returncode} on SIGTERM:\n{out}")

    def run(self, where, command, seconds):
        try:
            done = subprocess.run(["bash", "-o", "pipefail", "-c", command], env=self.env,
                                  cwd=self.work, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail(where, f"{command}: still running after {seconds} s")
            return
        if done.returncode != 0:
            self.fail(where, f"{command}: exit status {done.returncode}\n"
                             f"{done.stdout[-2000:]}{done.stderr[-2000:]}")


def main():
    source, update, sim = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    files = [Path(p) for p in sys.argv[4:]] or [source / "README.md", *sorted((source / "docs").glob("*.md"))]
    failures = []
    codes, anchors, links = [], {}, {}
    for path in files:
        c, a, l = read_markdown(path)
        codes += c
        anchors[path.resolve()] = a
        links[path] = l

    # Links and anchors.
    for path, found in links.items():
        for number, target in found:
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            goal = (path.parent / file).resolve() if file else path.resolve()
            if not goal.exists():
                failures.append(f"{path}:{number}: link to {target}: no such file")
            elif anchor and goal.suffix == ".md":
                if goal not in anchors:
                    anchors[goal] = read_markdown(goal)[1]
                if anchor not in anchors[goal]:
                    failures.append(f"{path}:{number}: link to {target}: no heading with that anchor")

    # Options the programs' --help lists.
    listed = {"vek720-update": help_options(update), "vek720-sim": help_options(sim)}
    named = {name: False for name in PROGRAMS}
    for code in codes:
        for program, option in named_options(code):
            named[program] = True
            if option not in listed[program]:
                failures.append(f"{code.path}:{code.line}: {option} is not an option {program} --help lists")
    for program, seen in named.items():
        if not seen:
            failures.append(f"{files[0]}: names no option of {program}: does it still show its commands?")

    # The commands that need no device, run as written.
    with tempfile.TemporaryDirectory(prefix="readme-commands-") as folder:
        run = Run(update, sim, Path(folder))
        read_only, updates, sims = [], [], []
        for code in codes:
            if not code.shell:
                continue
            found = commands(code)
            if not found:
                continue
            # The line's first command decides; the line runs whole (a pipe, a redirection).
            program, arguments = found[0]
            where = f"{code.path}:{code.line}"
            text = PROGRAM_AT.sub(lambda match: match.group(1), code.text)
            if "sudo" in text.split():
                continue
            if any(PLACEHOLDER.search(a) and not REDIRECTION.match(a) for a in arguments):
                continue
            if program == "vek720-sim":
                if "--link" in arguments and "--device" not in arguments and len(found) == 1:
                    sims.append((where, arguments))
            elif READ_ONLY_MODES & set(arguments):
                read_only.append((where, text))
            elif "--port" in arguments and "--station" not in arguments:
                ports = arguments[arguments.index("--port") + 1:]
                if ports and ports[0].startswith("/dev/") and (len(ports) == 1 or ports[1].startswith("-")):
                    updates.append((where, text, ports[0]))
        if not sims:
            failures.append(f"{files[0]}: no vek720-sim --link command to run")
        else:
            where, arguments = sims[0]
            run.start_sim(where, arguments)
        try:
            if run.link is not None:
                # One update of each form the README gives, on the simulator's link.
                seen = set()
                for where, text, device in updates:
                    on_link = text.replace(device, shlex.quote(str(run.link)))
                    if on_link not in seen:
                        seen.add(on_link)
                        run.run(where, on_link, UPDATE_SECONDS)
            # The read-only modes, the record holding the update's entry.
            for where, text in read_only:
                run.run(where, text, RUN_SECONDS)
            if not read_only:
                failures.append(f"{files[0]}: no vek720-update command that needs no logger to run")
        finally:
            run.stop_sim(sims[0][0] if sims else str(files[0]))
        failures += run.failures

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("the commands, options and links of", ", ".join(str(f) for f in files), "hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
