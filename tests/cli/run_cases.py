#!/usr/bin/env python3
"""Runs the program over the table of command-line cases in cases.txt and
compares its exit status and standard output byte for byte.

    run_cases.py PROGRAM [--crlf] [--runner CMD]

--crlf expects Windows line ends; --runner puts a command (such as wine)
before the program."""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import gost  # noqa: E402
import launch  # noqa: E402


def source_bytes(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def load_cases(path):
    cases, current = [], None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("== "):
                current = {"name": line[3:], "args": None, "status": None, "source": None, "native": False, "out": []}
                cases.append(current)
            elif current is None or (line.startswith("#") and current["status"] is not None and not current["out"]):
                continue
            elif current["args"] is None and line.startswith("args:"):
                current["args"] = line[5:].strip()
            elif line == "native only" and current["status"] is None:
                current["native"] = True
            elif line.startswith("source:") and current["status"] is None:
                current["source"] = int(line[7:])
            elif line.startswith("status:") and current["status"] is None:
                current["status"] = int(line[7:])
            elif current["status"] is not None:
                current["out"].append(line)
    for c in cases:  # blank lines and comments between cases are not output
        while c["out"] and (c["out"][-1] == "" or c["out"][-1].startswith("#")):
            c["out"].pop()
    return cases


def expected_stdout(case, crlf, mac):
    lines = []
    for line in case["out"]:
        if line in ("@banner", "@usage"):
            with open(os.path.join(HERE, line[1:] + ".txt"), encoding="utf-8") as f:
                lines.extend(f.read().splitlines())
        else:
            lines.append(line.replace("@mac", mac))
    eol = "\r\n" if crlf else "\n"
    return "".join(l + eol for l in lines).encode("cp866")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--crlf", action="store_true")
    ap.add_argument("--runner", default="")
    ap.add_argument("--wrap", default="", help="a command the program runs under, such as valgrind")
    ap.add_argument("--cases", default=os.path.join(HERE, "cases.txt"))
    opts = ap.parse_args()
    program = os.path.abspath(opts.program)
    passed = failed = 0
    skipped = 0
    for case in load_cases(opts.cases):
        if case["native"] and opts.runner:
            skipped += 1
            continue
        with tempfile.TemporaryDirectory() as work:
            mac = ""
            if case["source"] is not None:
                data = source_bytes(case["source"])
                with open(os.path.join(work, "src.bin"), "wb") as f:
                    f.write(data)
                mac = "%x" % gost.mac(data)
            # Arguments are typed in code page 866 too, so that the program
            # echoes them in the bytes that the expectation is written in.
            args = [a.replace("@mac", mac) for a in shlex.split(case["args"] or "")]
            cmd = [a.encode() for a in shlex.split(opts.wrap) + shlex.split(opts.runner) + [program]] + [a.encode("cp866") for a in args]
            run = launch.run(cmd, bool(opts.runner), cwd=work, stdin=subprocess.DEVNULL, timeout=60)
            want = expected_stdout(case, opts.crlf, mac)
            problems = []
            if run.returncode != case["status"]:
                problems.append("status %d, expected %d" % (run.returncode, case["status"]))
            if run.stdout != want:
                problems.append("stdout:\n  got  %r\n  want %r" % (run.stdout, want))
            if run.stderr and (not opts.runner or not run.stdout):
                problems.append("stderr: %r" % run.stderr)
            if problems:
                failed += 1
                print("FAIL %s (%s)\n  %s" % (case["name"], " ".join(args), "\n  ".join(problems)))
            else:
                passed += 1
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
