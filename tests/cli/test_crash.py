#!/usr/bin/env python3
"""A power loss at any moment of a run: the program's record of what it did
to files, replayed up to every point, with whatever was not yet durable
lost, kept or torn in every way the file system allows.  After each such
crash the user's data must survive whole: the source's name holds the
untouched source or the complete result (or, with /d, the result's name
holds the complete result).

    test_crash.py --record FILECIPHER_RECORD [unittest options]

FILECIPHER_RECORD is the program built with the recording platform layer.
What a record line means and when it is durable is said there.
"""

import argparse
import itertools
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from workdir import WorkDir  # noqa: E402

OPTS = None
TEMP = "$$$$$$$$.$$$"


def parse(record):
    ops = []
    for line in record.splitlines():
        word, *rest = line.split(" ")
        if word == "write":
            ops.append(("write", int(rest[0]), int(rest[1]), bytes.fromhex(rest[2])))
        elif word in ("create", "flush"):
            ops.append((word, int(rest[0]), rest[1]))
        elif word == "replace":
            ops.append(("replace", rest[0], rest[1]))
        elif word == "delete":
            ops.append(("delete", rest[0]))
        elif word == "mode":
            ops.append(("mode", int(rest[0])))
        else:
            raise ValueError("unknown record line %r" % line)
    return ops


def folder(name):
    return os.path.dirname(name)


class Disk(dict):
    """What a crash leaves: name -> contents; kept_mode holds the names whose
    file had durably been given the source's permissions."""

    def __init__(self, files, kept_mode):
        super().__init__(files)
        self.kept_mode = kept_mode


class Model:
    """The file system as a run leaves it: what is durable, and in order what
    is not yet (new names, truncations, writes)."""

    def __init__(self, files):
        self.data = {}      # inode -> durable bytes
        self.durable = {}   # name -> inode, as a crash finds it
        self.live = {}      # name -> inode, as the running program sees it
        self.pending = []   # ("link", name, inode) | ("trunc", inode) | ("write", inode, offset, bytes) | ("mode", inode)
        self.moded = set()  # inodes durably given the source's permissions
        self.opened = {}    # record's file number -> inode
        for name, content in files.items():
            ino = len(self.data)
            self.data[ino] = content
            self.durable[name] = self.live[name] = ino

    def apply(self, op):
        kind = op[0]
        if kind == "create":
            _, number, name = op
            if name in self.live:
                ino = self.live[name]
                self.pending.append(("trunc", ino))
            else:
                ino = len(self.data)
                self.data[ino] = b""
                self.live[name] = ino
                self.pending.append(("link", name, ino))
            self.opened[number] = ino
        elif kind == "write":
            _, number, offset, data = op
            self.pending.append(("write", self.opened[number], offset, data))
        elif kind == "mode":
            # Given in the source's place, through the file, durably.
            self.moded.add(self.opened[op[1]])
        elif kind == "flush":
            # The file's data and the entries of its folder become durable.
            _, number, name = op
            ino = self.opened[number]
            keep = []
            for p in self.pending:
                if (p[0] == "link" and folder(p[1]) == folder(name)) or (p[0] != "link" and p[1] == ino):
                    self.settle(self.durable, self.data, self.moded, p, "keep")
                else:
                    keep.append(p)
            self.pending = keep
        elif kind == "replace":
            _, source, target = op
            ino = self.live.pop(source)
            self.live[target] = ino
            self.pending = [p for p in self.pending if not (p[0] == "link" and p[1] == source)]
            self.durable.pop(source, None)
            self.durable[target] = ino
        elif kind == "delete":
            _, name = op
            self.live.pop(name)
            self.pending = [p for p in self.pending if not (p[0] == "link" and p[1] == name)]
            self.durable.pop(name, None)

    @staticmethod
    def settle(names, data, moded, p, how):
        """Puts one pending change on the disk: keep it, drop it, or (a
        write) tear it."""
        if how == "drop":
            return
        if p[0] == "link":
            names[p[1]] = p[2]
        elif p[0] == "mode":
            moded.add(p[1])
        elif p[0] == "trunc":
            data[p[1]] = b""
        else:
            _, ino, offset, chunk = p
            if how == "tear":
                chunk = chunk[:len(chunk) // 2]
            old = data[ino]
            if len(old) < offset:
                old += bytes(offset - len(old))
            data[ino] = old[:offset] + chunk + old[offset + len(chunk):]

    def crashes(self, rng, most=400):
        """Every disk a crash now can leave (a sample where there are many):
        name -> contents."""
        choices = [("keep", "drop", "tear") if p[0] == "write" else ("keep", "drop") for p in self.pending]
        count = 1
        for c in choices:
            count *= len(c)
        if count <= most:
            picks = itertools.product(*choices)
        else:
            picks = (tuple(rng.choice(c) for c in choices) for _ in range(most))
        for pick in picks:
            names, data, moded = dict(self.durable), dict(self.data), set(self.moded)
            for p, how in zip(self.pending, pick):
                self.settle(names, data, moded, p, how)
            yield Disk({name: data[ino] for name, ino in names.items()},
                       {name for name, ino in names.items() if ino in moded})


def pattern(n, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(n))


class PowerLoss(WorkDir):
    SOURCE = pattern(3000, 7)

    MODE = 0o640

    def record(self, args, files):
        """Runs the recording program in a fresh folder with files (of mode
        MODE); returns the record and the files after the run."""
        for name, content in files.items():
            with open(self.path(name), "wb") as f:
                f.write(content)
            os.chmod(self.path(name), self.MODE)
        log = self.path("..record-" + os.path.basename(self.dir))
        env = dict(os.environ, FILECIPHER_RECORD=log)
        proc = subprocess.run([OPTS.record] + args, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode("cp866"))
        with open(log) as f:
            ops = parse(f.read())
        os.remove(log)
        after = {}
        for name in files:
            if os.path.exists(self.path(name)):
                with open(self.path(name), "rb") as f:
                    after[name] = f.read()
        return ops, after

    def replay(self, ops, files, whole):
        """Crashes after every prefix of ops; whole(disk) says whether the
        user's data survived."""
        rng = random.Random(11)
        crashes = 0
        for k in range(len(ops) + 1):
            model = Model(files)
            for op in ops[:k]:
                model.apply(op)
            for disk in model.crashes(rng):
                crashes += 1
                if not whole(disk):
                    self.fail("after %d of %d operations (%r) a crash can leave %r" %
                              (k, len(ops), ops[k - 1][:3] if k else None,
                               {n: (len(c), c[:8].hex()) for n, c in disk.items()}))
        self.assertGreater(crashes, len(ops))
        return crashes

    def source_or_result(self, want, name="src.bin"):
        """The name holds the untouched source, or the whole result: with the
        source's permissions, or (a crash between the rename and the mode)
        still the owner's alone, as the temporary file was made, never
        anyone else's."""
        return lambda disk: disk.get(name) in (self.SOURCE, want)

    def result_of(self, args):
        """The complete result, from a plain run into a named file."""
        ops, after = self.record(args + ["whole.bin"], {"src.bin": self.SOURCE})
        os.remove(self.path("whole.bin"))
        return [op for op in ops if op[0] == "write"] and self.read_back(ops)

    @staticmethod
    def read_back(ops):
        data = bytearray()
        for op in ops:
            if op[0] == "write":
                _, _, offset, chunk = op
                data[offset:offset + len(chunk)] = chunk
        return bytes(data)

    def test_replace_mode(self):
        for mode in ("e", "eb", "es", "d"):
            with self.subTest(mode=mode):
                self.clear()
                want = self.result_of([mode, "src.bin"])
                ops, after = self.record([mode, "src.bin"], {"src.bin": self.SOURCE})
                self.assertEqual(after["src.bin"], want)
                self.assertEqual(os.stat(self.path("src.bin")).st_mode & 0o777, self.MODE)
                self.assertIn(("replace", TEMP, "src.bin"), ops)
                # The source's permissions only once the result has its name.
                self.assertGreater(ops.index(("mode", 1)), ops.index(("replace", TEMP, "src.bin")))
                self.replay(ops, {"src.bin": self.SOURCE}, self.source_or_result(want))

    def test_replace_mode_over_a_stale_temporary_file(self):
        want = self.result_of(["e", "src.bin"])
        files = {"src.bin": self.SOURCE, TEMP: pattern(5000, 3)}
        ops, after = self.record(["e", "src.bin"], files)
        self.assertEqual(after["src.bin"], want)
        self.replay(ops, files, self.source_or_result(want))

    def test_named_result_leaves_the_source_alone(self):
        ops, after = self.record(["e", "src.bin", "out.bin"], {"src.bin": self.SOURCE})
        self.replay(ops, {"src.bin": self.SOURCE}, lambda disk: disk.get("src.bin") == self.SOURCE)

    def test_named_result_with_deletion(self):
        want = self.result_of(["e", "src.bin"])
        ops, after = self.record(["e", "src.bin", "out.bin", "/d"], {"src.bin": self.SOURCE})
        self.assertNotIn("src.bin", after)
        self.assertIn(("delete", "src.bin"), ops)
        self.replay(ops, {"src.bin": self.SOURCE},
                    lambda disk: disk.get("src.bin") == self.SOURCE or disk.get("out.bin") == want)

    def test_replace_across_file_systems(self):
        other = tempfile.mkdtemp(prefix="filecipher-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, other, True)
        if os.stat(other).st_dev == os.stat(self.dir).st_dev:
            self.skipTest("no second file system")
        want = self.result_of(["e", "src.bin"])
        os.remove(self.path("src.bin"))
        os.symlink(other, self.path("vol"))
        ops, after = self.record(["e", "vol/src.bin"], {"vol/src.bin": self.SOURCE})
        self.assertEqual(after["vol/src.bin"], want)
        # Every step of the copy is in the record: a copy beside the source
        # made and flushed, renamed onto it, then the temporary file removed.
        copies = [op[1] for op in ops if op[0] == "replace" and op[2] == "vol/src.bin"]
        self.assertEqual(len(copies), 1)
        self.assertTrue(copies[0].startswith("vol/.src.bin."), copies)
        self.assertIn(("flush", next(op[1] for op in ops if op[0] == "create" and op[2] == copies[0]), copies[0]), ops)
        self.assertIn(("delete", TEMP), ops)
        self.replay(ops, {"vol/src.bin": self.SOURCE}, self.source_or_result(want, "vol/src.bin"))


class ModelSelfCheck(unittest.TestCase):
    """The replayer must see the loss it exists to find: a rename of data
    that was never flushed, or of a mode that was not."""

    def test_mode_given_in_place_is_durable_at_once(self):
        ops = [("create", 1, TEMP), ("write", 1, 0, b"result"), ("flush", 1, TEMP), ("replace", TEMP, "src.bin"),
               ("mode", 1)]
        seen = []
        for k in (4, 5):
            model = Model({"src.bin": b"source"})
            for op in ops[:k]:
                model.apply(op)
            seen.append({(disk.get("src.bin"), "src.bin" in disk.kept_mode) for disk in model.crashes(random.Random(1))})
        self.assertEqual(seen, [{(b"result", False)}, {(b"result", True)}])

    def test_rename_before_flush_is_caught(self):
        ops = [("create", 1, TEMP), ("write", 1, 0, b"result"), ("replace", TEMP, "src.bin")]
        model = Model({"src.bin": b"source"})
        for op in ops:
            model.apply(op)
        outcomes = {disk.get("src.bin") for disk in model.crashes(random.Random(1))}
        self.assertIn(b"", outcomes)
        self.assertIn(b"res", outcomes)

    def test_flush_then_rename_is_safe(self):
        ops = [("create", 1, TEMP), ("write", 1, 0, b"result"), ("flush", 1, TEMP), ("replace", TEMP, "src.bin")]
        for k in range(len(ops) + 1):
            model = Model({"src.bin": b"source"})
            for op in ops[:k]:
                model.apply(op)
            for disk in model.crashes(random.Random(1)):
                self.assertIn(disk.get("src.bin"), (b"source", b"result"))


def main():
    global OPTS
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    OPTS, rest = ap.parse_known_args()
    OPTS.record = os.path.abspath(OPTS.record)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
