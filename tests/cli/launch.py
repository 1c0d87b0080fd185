"""Starting the program under Wine.

The program's first act is its banner, so a run that printed nothing at all
never reached the program: Wine failed to start it.  On a loaded machine
that happens now and then (once in a whole CI run, never in thousands of
launches on an idle one), and it says nothing about the program.  Such a
launch is tried again, at most twice, and each one is said on standard
error with what Wine left there, so that it shows in the test log.  Only
launches under a runner are tried again: a native run that prints nothing is
the program's own fault."""

import subprocess
import sys

TRIES = 3


def run(cmd, under_runner, **how):
    """subprocess.run with the output captured; a launch under a runner that
    printed nothing is tried again."""
    for attempt in range(1, TRIES + 1):
        proc = subprocess.run(cmd, capture_output=True, **how)
        if proc.stdout or not under_runner or attempt == TRIES:
            return proc
        sys.stderr.write("launch %d of %r printed nothing (status %d, standard error %r); starting it again\n"
                         % (attempt, cmd, proc.returncode, proc.stderr[-2000:]))
