#!/usr/bin/env python3
"""Who reads the output decides its encoding: a person at a terminal gets
UTF-8, a pipe gets the code page 866 bytes.  Nothing goes to standard
error either way.

    test_console.py PROGRAM"""

import os
import pty
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def expected():
    with open(os.path.join(HERE, "banner.txt"), encoding="utf-8") as f:
        banner = f.read()
    line = 'Неверный флаг вызова программы - "/x". Для получения информации о командной\n' \
           "строке программы запустите ее без параметров\n"
    return banner + line


def on_terminal(program):
    # Standard output on a pseudo-terminal, standard error on a pipe.
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(program, [program, "/x"])
    out = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    return out.replace(b"\r\n", b"\n"), os.waitstatus_to_exitcode(status)


def main():
    program = os.path.abspath(sys.argv[1])
    failures = 0
    out, status = on_terminal(program)
    if out != expected().encode("utf-8") or status != 3:
        print("terminal: got %r, status %d" % (out, status))
        failures += 1
    run = subprocess.run([program, "/x"], capture_output=True)
    if run.stdout != expected().encode("cp866") or run.returncode != 3 or run.stderr:
        print("pipe: got %r, status %d, stderr %r" % (run.stdout, run.returncode, run.stderr))
        failures += 1
    print("%d passed, %d failed" % (2 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
