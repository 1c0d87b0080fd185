#!/usr/bin/env python3
"""Whatever goes wrong, nothing is lost: every platform operation failing in
turn, a really full disk, kills at random moments, and a soak of random
runs checked against an independent reference (the literal cycle) on the
whole file in memory.

    test_reliability.py --program P --faults P_FAULTS --oracle ORACLE
                        [--kills N] [--soak N] [--seed S]"""

import argparse
import os
import random
import shlex
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import gost  # noqa: E402
from workdir import WorkDir  # noqa: E402

OPTS = None
TEMP = "$$$$$$$$.$$$"
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this script


def pattern(n, seed):
    return random.Random(seed).randbytes(n)


class Dir(WorkDir):
    def run_program(self, args, fault=None, program=None):
        env = dict(os.environ)
        env.pop("FILECIPHER_FAULT", None)
        if fault:
            env["FILECIPHER_FAULT"] = fault
        cmd = shlex.split(OPTS.wrap) + [program or (OPTS.faults if fault else OPTS.program)] + args
        r = subprocess.run(cmd, cwd=self.dir, env=env, capture_output=True, timeout=300)
        self.assertEqual(r.stderr, b"")
        return r


class EveryFault(Dir):
    """Each operation fails at each of its calls in turn, in every mode, in
    replace mode, with a named result and with /d.  Each time: one message
    of the operation's kind, and the source's name holds the untouched
    source or the complete result."""

    # Which messages a failing operation may end the run with.
    ALLOWED = {
        "open": {13, 11, 15, 17}, "read": {13, 11, 15}, "read-short": {13, 11, 15},
        "write": {17}, "write-short": {17}, "flush": {17}, "delete": {19}, "move": {18}, "alloc": {20},
    }

    def test_every_operation_failing_at_every_call(self):
        source = pattern(1000, 1)
        key, cht = pattern(32, 2), bytes(b & 15 for b in pattern(128, 3))
        cases = {op: 0 for op in self.ALLOWED}
        for mode in OPTS.fault_modes:
            want = gost.transform(source, mode, False, key, gost.exp_cht(cht), (6, 5))
            for layout in ("replace", "named", "named+d"):
                for op in self.ALLOWED:
                    for n in range(1, 50):
                        self.clear()
                        self.write("src.bin", source)
                        self.write("k.key", key)
                        self.write("t.cht", cht)
                        args = ["e" + mode, "src.bin", "/kk.key", "/ct.cht", "/s500000006", "/z96", "/i"]
                        if layout != "replace":
                            args.insert(2, "out.bin")
                        if layout == "named+d":
                            args.append("/d")
                        r = self.run_program(args, fault="%s:%d" % (op, n))
                        with self.subTest(mode=mode, layout=layout, fault="%s:%d" % (op, n)):
                            at_source = self.read("src.bin") if os.path.exists(self.path("src.bin")) else None
                            if r.returncode == 0:
                                # The fault was never reached: a whole run.
                                result = "src.bin" if layout == "replace" else "out.bin"
                                self.assertEqual(self.read(result), want)
                                break
                            cases[op] += 1
                            self.assertIn(r.returncode, self.ALLOWED[op])
                            self.assertIn(at_source, (source, want), "the source's name lost its data")
                            if layout == "named+d" and at_source is None:
                                self.assertEqual(self.read("out.bin"), want)
                            if r.returncode in (18, 19):
                                kept = TEMP if layout == "replace" else "out.bin"
                                self.assertEqual(self.read(kept), want, "the complete result is kept")
                            if layout == "named" or r.returncode not in (18, 19):
                                self.assertEqual(at_source, source, "the source is untouched")
                        if r.returncode == 0:
                            break
        # Each operation's fault hook must have been reached: a hook that is
        # lost fails no run and would otherwise pass unseen.
        for op, count in cases.items():
            self.assertGreater(count, 0, "no run failed through " + op)


class FullDisk(Dir):
    def test_small_file_system_fills_up(self):
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        mnt = self.path("small")
        os.mkdir(mnt)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mnt], capture_output=True).returncode:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", mnt])
        # Past a few write-behind blocks: the disk fills while a block is
        # written behind the run.
        source = pattern(3 << 20, 4)
        with open(os.path.join(mnt, "src.bin"), "wb") as f:
            f.write(source[:100 << 10])
        # The source on the small file system, the temporary file beside
        # it (the run's current directory): the disk fills while writing.
        small_source = source[:100 << 10]
        with open(os.path.join(mnt, "big.bin"), "wb") as f:
            f.write(source[:120 << 10])
        r = subprocess.run([OPTS.program, "e", "src.bin", "/z"], cwd=mnt, capture_output=True)
        self.assertEqual(r.returncode, 17, r.stdout)
        self.assertTrue(r.stdout.decode("cp866").endswith("Ошибка на файле результата - $$$$$$$$.$$$\n"))
        with open(os.path.join(mnt, "src.bin"), "rb") as f:
            self.assertEqual(f.read(), small_source)
        # A named result on the full file system, the source elsewhere.
        self.write("src.bin", source)
        r = subprocess.run([OPTS.program, "e", "src.bin", "small/out.bin", "/d"], cwd=self.dir, capture_output=True)
        self.assertEqual(r.returncode, 17, r.stdout)
        self.assertEqual(self.read("src.bin"), source)


class Kills(Dir):
    """SIGKILL at random moments of replace-mode runs: afterwards the
    source's name holds the original bytes or the whole correct result."""

    def test_kill_at_random_moments(self):
        rng = random.Random(OPTS.seed)
        print("kill seed %d" % OPTS.seed, file=sys.stderr)
        source = pattern(24 << 20, 5)
        self.write("orig.bin", source)
        self.write("src.bin", source)
        # The shortest of three whole runs: a kill within most of it lands
        # while a run still works, however the load on the machine changes.
        # Timed as the kills run it: the program alone, under no wrapper.
        run = [OPTS.program, "e", "src.bin", "/z64"]
        durations = []
        for _ in range(3):
            self.write("src.bin", source)
            start = time.monotonic()
            r = subprocess.run(run, cwd=self.dir, capture_output=True, timeout=300)
            self.assertEqual(r.returncode, 0)
            durations.append(time.monotonic() - start)
        duration = min(durations)
        want = self.read("src.bin")
        outcomes = {"original": 0, "result": 0}
        for i in range(OPTS.kills):
            self.write("src.bin", source)
            if os.path.exists(self.path(TEMP)):
                os.remove(self.path(TEMP))
            p = subprocess.Popen(run, cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, duration * 0.7))
            landed = p.poll() is None
            p.send_signal(signal.SIGKILL)
            p.wait()
            now = self.read("src.bin")
            with self.subTest(kill=i):
                # A kill that came after the run had ended proves nothing.
                self.assertTrue(landed and p.returncode == -signal.SIGKILL, "the run ended before the kill")
                self.assertIn(now, (source, want), "a partial file under the source's name")
            outcomes["original" if now == source else "result"] += 1
        print("kills: %s" % outcomes, file=sys.stderr)
        self.assertEqual(sum(outcomes.values()), OPTS.kills)


class Soak(Dir):
    """Random options, sizes and modes, round-tripped, each result checked
    against the literal cycle's result on the whole file in memory, which
    shares no engine with the program."""

    def test_random_runs(self):
        rng = random.Random(OPTS.seed + 1)
        for i in range(OPTS.soak):
            mode = rng.choice("gbs")
            base = rng.choice([0, 8, 512, 4096, 65536, 1 << 20])
            size = max(1, base * rng.randint(1, 3) + rng.randint(-9, 9))
            if rng.random() < 0.05:
                size = rng.randint(1, 3 << 20)
            if mode == "s":
                size = max(8, size - size % 8)
            z = rng.choice([[], ["/z"], ["/z%d" % rng.randint(0, 5000)], ["/z%d" % (8 * rng.randint(1, 600))]])
            data = rng.randbytes(size)
            args, oracle = [], []
            if rng.random() < 0.7:
                self.write("k.key", rng.randbytes(32))
                args.append("/kk.key")
                oracle += ["--key", self.path("k.key")]
            if rng.random() < 0.5:
                # Tables of 4-bit units (the standard's kind, which the
                # byte-sliced engine takes) and arbitrary ones.
                table = rng.randbytes(rng.choice([128, 1024]))
                if len(table) == 128 and rng.random() < 0.5:
                    table = bytes(b & 15 for b in table)
                self.write("t.cht", table)
                args.append("/ct.cht")
                oracle += ["--table", self.path("t.cht")]
            synchro = (rng.getrandbits(32), rng.getrandbits(32))
            args.append("/s%08x%08x" % (synchro[1], synchro[0]))
            oracle += ["--synchro", "%08x%08x" % (synchro[1], synchro[0])]
            self.write("p.bin", data)
            with self.subTest(run=i, mode=mode, size=size, args=args + z):
                r = self.run_program(["e" + mode, "p.bin", "c.bin", "/i"] + args + z)
                self.assertEqual(r.returncode, 0, r.stdout)
                mac = r.stdout.decode("cp866").rsplit("Имитовставка=", 1)[1].strip()
                o = subprocess.run([OPTS.oracle, mode, self.path("p.bin"), self.path("o.bin")] + oracle,
                                   capture_output=True, text=True, check=True)
                self.assertEqual(self.read("c.bin"), self.read("o.bin"))
                self.assertEqual(mac, o.stdout.strip())
                r = self.run_program(["d" + mode, "c.bin", "/i" + mac] + args + z)
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.decode("cp866").endswith("Имитовставка  совпадает !\n"))
                self.assertEqual(self.read("c.bin"), data)


def main():
    global OPTS
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--faults", required=True)
    ap.add_argument("--oracle", required=True)
    ap.add_argument("--kills", type=int, default=40)
    ap.add_argument("--soak", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1, help="the kills' and the soak's random choices")
    ap.add_argument("--fault-modes", default="gbs", help="the modes every fault is tried in")
    ap.add_argument("--wrap", default="", help="a command the program runs under, such as valgrind")
    OPTS, rest = ap.parse_known_args()
    for k in ("program", "faults", "oracle"):
        setattr(OPTS, k, os.path.abspath(getattr(OPTS, k)))
    print("seed %d" % OPTS.seed, file=sys.stderr)
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=1, exit=False).result
    for test, reason in result.skipped:
        print("skipped %s: %s" % (test.id(), reason))
    # Every test skipped (a full disk needs root and a mount): ctest shows
    # the run as skipped, not passed.
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
