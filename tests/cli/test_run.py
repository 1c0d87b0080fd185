#!/usr/bin/env python3
"""The file run as a user meets it: round trips in every mode, results
against an independent model and the published vectors, every failure with
its message, status and the files that remain, and the safety of the
user's files.

    test_run.py --program FILECIPHER --faults FILECIPHER_FAULTS --vectors DIR
                [--runner CMD] [--crlf] [--large] [unittest options]
"""

import argparse
import fcntl
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import gost  # noqa: E402
import launch  # noqa: E402
from workdir import WorkDir  # noqa: E402
import vectors  # noqa: E402

OPTS = None
TEMP = "$$$$$$$$.$$$"
BANNER = open(os.path.join(HERE, "banner.txt"), encoding="utf-8").read()


def pattern(n, seed=1):
    x = seed * 2654435761 & 0xFFFFFFFF
    out = bytearray(n)
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = x >> 16 & 0xFF
    return bytes(out)


def synchro_switch(synchro):
    """/s with all 16 digits: word 1 first."""
    return "/s%08x%08x" % (synchro[1], synchro[0])


def posix_only(test):
    """Unix permissions, links and locks: the Windows build under Wine meets
    them only through Wine's own mapping, so these run natively."""
    def wrapper(self):
        if OPTS.runner:
            self.skipTest("POSIX semantics")
        return test(self)
    wrapper.__name__ = test.__name__
    wrapper.__doc__ = test.__doc__
    return wrapper


class Run:
    def __init__(self, proc, eol):
        self.status = proc.returncode
        self.raw = proc.stdout
        self.text = proc.stdout.decode("cp866").replace(eol, "\n")
        self.stderr = proc.stderr


class RunTest(WorkDir):
    @staticmethod
    def under_runner(program):
        """Another build runs as it is; this one under its wrapper and runner."""
        return program is None or program != OPTS.other

    def command(self, args, faults=None, program=None, env=None, prefix=()):
        outer = shlex.split(OPTS.wrap) + shlex.split(OPTS.runner) if self.under_runner(program) else []
        cmd = list(prefix) + outer + [program or OPTS.program] + list(args)
        e = dict(os.environ)
        e.pop("FILECIPHER_FAULT", None)
        if faults:
            cmd[len(prefix) + len(outer)] = OPTS.faults
            e["FILECIPHER_FAULT"] = faults
        if env:
            e.update(env)
        return cmd, e

    def run_program(self, *args, cwd=None, **how):
        cmd, e = self.command(args, **how)
        retried = bool(OPTS.runner) and self.under_runner(how.get("program"))
        proc = launch.run(cmd, retried, cwd=cwd or self.dir, env=e, stdin=subprocess.DEVNULL, timeout=600)
        return self.finished(proc)

    def finished(self, proc):
        r = Run(proc, "\r\n" if OPTS.crlf else "\n")
        if not OPTS.runner:
            self.assertEqual(r.stderr, b"", "nothing may go to standard error")
        self.assertTrue(r.text.startswith(BANNER), "status %d, output %r, standard error %r"
                        % (r.status, r.text, r.stderr[-2000:]))
        return r

    def as_ordinary_user(self):
        """How to run the program as an ordinary user: the command prefix
        and the program.  As root, the program is copied into a folder that
        user may enter (the build tree may lie in a private one, as under
        /root); the working folder is made open to it by the test.  Where
        that user still cannot reach both, the test is skipped and says
        why."""
        if os.geteuid() != 0:
            return [], None
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        folder = tempfile.mkdtemp(prefix="filecipher-program-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        program = shutil.copy(OPTS.program, os.path.join(folder, os.path.basename(OPTS.program)))
        os.chmod(program, 0o755)
        for what, path, test in (("the program", program, "-x"), ("the working folder", self.dir, "-d")):
            if subprocess.run(prefix + ["test", test, path]).returncode != 0:
                self.skipTest("user 65534 cannot reach %s at %s: its parent folders are closed to it" % (what, path))
        return prefix, program

    def snapshot(self):
        """Every name with what it is: a link's target, a file's bytes, or
        what else it is."""
        out = {}
        for name in self.files():
            p = self.path(name)
            if os.path.islink(p):
                out[name] = ("link", os.readlink(p))
            elif os.path.isfile(p):
                out[name] = ("file", self.read(name), os.stat(p).st_ino)
            else:
                out[name] = ("other", stat.S_IFMT(os.stat(p).st_mode))
        return out

    def held_run(self, args, hold="hold:1", cwd=None):
        """Starts the fault build, which stops at the hold given (by default
        with its temporary file finished and held, right before the rename);
        returns it once it has stopped there."""
        cmd, e = self.command(args, faults=hold)
        proc = subprocess.Popen(cmd, cwd=cwd or self.dir, env=e, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        for line in proc.stderr:
            if line.strip() == b"holding":
                return proc
        proc.wait()
        self.fail("the run never stopped at %s: status %d, output %r" % (hold, proc.returncode, proc.stdout.read()))

    def release(self, proc):
        out, err = proc.communicate(b"\n", timeout=600)
        return self.finished(subprocess.CompletedProcess(proc.args, proc.returncode, out, err))

    def assert_message(self, r, status, line):
        self.assertEqual(r.status, status, r.text)
        self.assertTrue(r.text.endswith(line + "\n"), "%r does not end with %r" % (r.text, line))

    def mac_of(self, r):
        for line in r.text.splitlines():
            if line.startswith("Имитовставка="):
                return line[len("Имитовставка="):]
        self.fail("no MAC line in %r" % r.text)


class RoundTrips(RunTest):
    """Every mode, both directions, with and without key and table files, a
    synchro-message and several buffer sizes: the result equals the model,
    decrypting restores the source, and neither the result nor the MAC
    depends on the buffer size."""

    def scenarios(self):
        key = pattern(32, 7)
        compact = bytes(b & 15 for b in pattern(128, 8))
        arbitrary = bytearray(pattern(1024, 9))
        arbitrary[10] = arbitrary[11]  # no permutation
        tables = [None, ("t128.cht", compact, gost.exp_cht(compact)), ("t1024.cht", bytes(arbitrary), bytes(arbitrary))]
        sizes = {"g": [1, 7, 9, 64, 1003, 4099], "b": [1, 8, 15, 1000, 2053], "s": [8, 16, 1000, 4104]}
        n = 0
        for mode in "gbs":
            for size in sizes[mode]:
                yield mode, size, key if n % 2 else None, tables[n % 3], (0x01234567, 0x89ABCDEF) if n % 4 < 2 else (0, 0)
                n += 1

    def test_round_trip_equals_model_for_every_buffer_size(self):
        for mode, size, key, table, synchro in self.scenarios():
            with self.subTest(mode=mode, size=size, key=bool(key), table=table and table[0], synchro=synchro):
                plain = pattern(size, size)
                self.write("plain.bin", plain)
                common = []
                if key:
                    common.append("/k" + self.write("k.key", key))
                expanded = gost.IDENTITY
                if table:
                    common.append("/c" + self.write(table[0], table[1]))
                    expanded = table[2]
                if synchro != (0, 0):
                    common.append(synchro_switch(synchro))
                want = gost.transform(plain, mode, False, key, expanded, synchro)
                want_mac = "%x" % gost.mac(plain, key, expanded)
                sizes = ([], ["/z24"]) if OPTS.quick else ([], ["/z8"], ["/z"], ["/z24"], ["/z1000"])
                for z in sizes:
                    r = self.run_program("e" + mode, "plain.bin", "cipher.bin", "/i", *common, *z)
                    self.assertEqual(r.status, 0, r.text)
                    self.assertEqual(self.read("cipher.bin"), want, "result with %s" % z)
                    self.assertEqual(self.mac_of(r), want_mac, "MAC with %s" % z)
                    r = self.run_program("d" + mode, "cipher.bin", "back.bin", "/i" + want_mac, *common, *z)
                    self.assertEqual(r.status, 0, r.text)
                    self.assertEqual(self.read("back.bin"), plain)
                    self.assertTrue(r.text.endswith("Имитовставка  совпадает !\n"), r.text)
                self.assertEqual(self.read("plain.bin"), plain, "a named result leaves the source")

    def test_replace_mode_round_trip_in_place_and_in_another_directory(self):
        os.mkdir(self.path("sub"))
        plain = pattern(777)
        for name in ("in-place.bin", "sub/elsewhere.bin"):
            self.write(name, plain)
            r = self.run_program("eb", name, "/s1", "/i")
            self.assertEqual(r.status, 0, r.text)
            self.assertEqual(self.read(name), gost.transform(plain, "b", False, synchro=(1, 0)))
            mac = self.mac_of(r)
            r = self.run_program("db", name, "/s1", "/i" + mac)
            self.assertEqual(r.status, 0, r.text)
            self.assertEqual(self.read(name), plain)
            self.assertNotIn(TEMP, self.files())

    def test_mac_mismatch_on_decryption_still_replaces_the_source(self):
        cipher = gost.transform(pattern(40), "g", False)
        self.write("c.bin", cipher)
        r = self.run_program("d", "c.bin", "/i1")
        self.assertEqual(r.status, 0)
        self.assertTrue(r.text.endswith("Имитовставка  НЕ  совпадает !\n"), r.text)
        self.assertEqual(self.read("c.bin"), pattern(40))

    def test_synchro_switch_forms(self):
        plain = pattern(100)
        self.write("p.bin", plain)
        for switch, synchro in (("/s1", (1, 0)), ("/s100000000", (0, 1)), ("/s-1", (0xFFFFFFFF, 0)),
                                ("/s0000000100000002", (2, 1)), ("/s +100000002", (2, 1)),
                                ("/s123456789abcdef0123", (0xCDEF0123, 0xFFFFFFFF))):
            with self.subTest(switch=switch):
                r = self.run_program("e", "p.bin", "c.bin", switch)
                self.assertEqual(r.status, 0, r.text)
                self.assertEqual(self.read("c.bin"), gost.transform(plain, "g", False, synchro=synchro))
        # A later /s of up to 8 characters keeps word 1 of an earlier one.
        r = self.run_program("e", "p.bin", "c.bin", "/s0000000500000006", "/s7")
        self.assertEqual(self.read("c.bin"), gost.transform(plain, "g", False, synchro=(7, 5)))

    def test_key_and_table_files_of_the_right_sizes_and_their_defaults(self):
        plain = pattern(64)
        self.write("p.bin", plain)
        self.write("zero.key", bytes(32))
        self.write("identity.cht", bytes(v for u in range(8) for v in range(16)))
        self.run_program("e", "p.bin", "default.bin")
        self.run_program("e", "p.bin", "named.bin", "/kzero.key", "/cidentity.cht")
        self.assertEqual(self.read("default.bin"), self.read("named.bin"))
        self.assertEqual(self.read("default.bin"), gost.transform(plain, "g", False))


class PublishedVectors(RunTest):
    """The known-answer vectors, through the program with key, table and
    plaintext files and the synchro-message on the command line."""

    def test_vectors_through_the_program(self):
        checked = 0
        for c in vectors.cases(OPTS.vectors):
            mode = c["mode"]
            if mode not in ("simple", "gamma", "gammaLE", "imito") or (mode == "imito" and "printed" not in c):
                continue
            if c["plain"] == "-":
                continue  # the program refuses an empty source
            with self.subTest(case=c["case"]):
                key = "/k" + self.write("k.key", bytes.fromhex(c["key"]))
                cht = "/c" + self.write("t.cht", bytes.fromhex(c["cht"]))
                plain = bytes.fromhex(c["plain"])
                self.write("p.bin", plain)
                if mode == "imito":
                    r = self.run_program("e", "p.bin", "c.bin", key, cht, "/i")
                    self.assertEqual(self.mac_of(r), c["printed"])
                else:
                    code = {"simple": "s", "gamma": "g", "gammaLE": "b"}[mode]
                    args = [key, cht]
                    if "synchro" in c:
                        s = bytes.fromhex(c["synchro"])
                        args.append(synchro_switch((int.from_bytes(s[:4], "little"), int.from_bytes(s[4:], "little"))))
                    r = self.run_program("e" + code, "p.bin", "c.bin", *args)
                    self.assertEqual(r.status, 0, r.text)
                    self.assertEqual(self.read("c.bin").hex(), c["cipher"])
                    r = self.run_program("d" + code, "c.bin", "back.bin", *args)
                    self.assertEqual(self.read("back.bin"), plain)
                checked += 1
        self.assertGreater(checked, 40)


class FailureTable(RunTest):
    """Each failure: its message and status, and the files that remain.  In
    every case the source's name holds the untouched source or the whole
    result."""

    SOURCE = pattern(100)

    def check(self, args, status, line, files, faults=None, source="src.bin", prepare=None):
        self.clear()
        self.write("src.bin", self.SOURCE)
        if prepare:
            prepare()
        before = {n: self.read(n) for n in self.files() if os.path.isfile(self.path(n))}
        r = self.run_program(*args, faults=faults)
        self.assert_message(r, status, line)
        self.assertEqual(self.files(), sorted(files))
        if os.path.exists(self.path(source)):
            self.assertEqual(self.read(source), before.get(source, self.SOURCE), "the source must be untouched")
        return r

    def complete(self, name, mode="g"):
        self.assertEqual(self.read(name), gost.transform(self.SOURCE, mode, False))

    def test_source_missing_or_empty(self):
        for replace in (True, False):
            with self.subTest(replace=replace):
                args = ["e", "none.bin"] + ([] if replace else ["out.bin"])
                self.check(args, 15, "Ошибка на исходном файле - none.bin", ["src.bin"])
                args = ["e", "empty.bin"] + ([] if replace else ["out.bin"])
                self.check(args, 15, "Ошибка на исходном файле - empty.bin", ["empty.bin", "src.bin"],
                           prepare=lambda: self.write("empty.bin", b""))
        # The source's problem is told first, also where the result's folder is missing.
        self.check(["e", "none.bin", "no-dir/out.bin"], 15, "Ошибка на исходном файле - none.bin", ["src.bin"])

    def test_simple_replacement_of_a_length_not_multiple_of_8(self):
        for code in ("es", "ds"):
            self.check([code, "src.bin"], 16, "При простой замене длина файла - 100 - не кратна 8", ["src.bin"])
        self.write("sixteen.bin", pattern(16))
        r = self.run_program("es", "sixteen.bin", "x.bin")
        self.assertEqual(r.status, 0)
        self.assertEqual(self.run_program("ds", "x.bin", "y.bin").status, 0)
        self.assertEqual(self.read("y.bin"), pattern(16))

    def test_result_cannot_be_created(self):
        self.check(["e", "src.bin", "no-dir/out.bin"], 17, "Ошибка на файле результата - no-dir/out.bin", ["src.bin"])

    def test_an_operation_of_the_platform_fails(self):
        """One fault each; where the run got as far as a whole result, that
        result is kept under the name given."""
        result17 = "Ошибка на файле результата - "
        cases = [
            # args, fault, status, last line, files after, the whole result in
            (["e", "src.bin", "out.bin"], "open:2", 17, result17 + "out.bin", ["src.bin"], None),
            (["e", "src.bin", "out.bin"], "alloc:1", 20, "Не хватает динамической памяти", ["src.bin"], None),
            (["e", "src.bin"], "flush:1", 17, result17 + TEMP, [TEMP, "src.bin"], None),
            (["e", "src.bin", "out.bin", "/d"], "flush:1", 17, result17 + "out.bin", ["out.bin", "src.bin"], None),
            (["e", "src.bin"], "move:1", 18, "Невозможно переименовать файл $$$$$$$$.$$$ в src.bin", [TEMP, "src.bin"],
             TEMP),
            (["e", "src.bin", "out.bin", "/d"], "delete:1", 19, "Невозможно удалить файл src.bin", ["out.bin", "src.bin"],
             "out.bin"),
            # The system said the source was deleted, and it is still there.
            (["e", "src.bin", "out.bin", "/d"], "delete-stays:1", 19, "Невозможно удалить файл src.bin",
             ["out.bin", "src.bin"], "out.bin"),
        ]
        for args, fault, status, line, files, whole in cases:
            with self.subTest(args=args, fault=fault):
                self.check(args, status, line, files, faults=fault)
                if whole:
                    self.complete(whole)

    def test_buffer_cannot_be_allocated(self):
        """The memory comes first: a run without it has created, emptied
        and removed nothing."""
        # The first allocation is the key area, the second the buffer.
        earlier = lambda: self.write("out.bin", b"an earlier result")  # noqa: E731
        r = self.check(["e", "src.bin", "out.bin"], 20, "Не хватает динамической памяти", ["out.bin", "src.bin"],
                       faults="alloc:2", prepare=earlier)
        self.assertEqual(self.read("out.bin"), b"an earlier result")
        self.assertNotIn("Размер", r.text, "no progress line before the buffer exists")
        self.check(["e", "src.bin", "out.bin"], 20, "Не хватает динамической памяти", ["src.bin"], faults="alloc:2")
        self.check(["e", "src.bin"], 20, "Не хватает динамической памяти", ["src.bin"], faults="alloc:2")

    def test_read_fails_or_comes_back_short(self):
        for fault in ("read:2", "read-short:2"):
            with self.subTest(fault=fault):
                self.check(["e", "src.bin", "out.bin", "/z40"], 15, "Ошибка на исходном файле - src.bin", ["out.bin", "src.bin"], faults=fault)
                self.assertEqual(self.read("out.bin"), gost.transform(self.SOURCE, "g", False)[:40], "the chunks before stay")
                self.check(["e", "src.bin", "/z40"], 15, "Ошибка на исходном файле - src.bin", [TEMP, "src.bin"], faults=fault)

    def test_write_fails_or_comes_back_short(self):
        for fault in ("write:2", "write-short:2"):
            with self.subTest(fault=fault):
                self.check(["e", "src.bin", "/z40", "/d"], 17, "Ошибка на файле результата - $$$$$$$$.$$$", [TEMP, "src.bin"], faults=fault)
                self.check(["e", "src.bin", "out.bin", "/d"], 17, "Ошибка на файле результата - out.bin", ["out.bin", "src.bin"], faults=fault.replace(":2", ":1"))

    def test_full_device_as_result(self):
        self.check(["e", "src.bin", "full", "/d"], 17, "Ошибка на файле результата - full", ["full", "src.bin"],
                   prepare=lambda: os.symlink("/dev/full", self.path("full")))

    def test_read_only_source_is_not_deleted(self):
        def read_only():
            os.chmod(self.path("src.bin"), 0o444)
        r = self.check(["e", "src.bin", "/i"], 19, "Невозможно удалить файл src.bin", [TEMP, "src.bin"], prepare=read_only)
        self.assertIn("Имитовставка=", r.text, "the MAC line comes before the deletion")
        self.complete(TEMP)
        self.check(["e", "src.bin", "out.bin", "/d"], 19, "Невозможно удалить файл src.bin", ["out.bin", "src.bin"], prepare=read_only)
        self.complete("out.bin")

    @posix_only
    def test_source_in_a_directory_where_nothing_may_be_removed(self):
        # Root may remove anything: run as an ordinary user then.
        prefix, program = self.as_ordinary_user()
        os.chmod(self.dir, 0o777)
        os.mkdir(self.path("locked"))
        self.write("locked/src.bin", self.SOURCE)
        os.chmod(self.path("locked/src.bin"), 0o666)
        os.chmod(self.path("locked"), 0o555)
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        r = self.run_program("e", "locked/src.bin", prefix=prefix, program=program)
        self.assert_message(r, 19, "Невозможно удалить файл locked/src.bin")
        self.assertEqual(self.read("locked/src.bin"), self.SOURCE)
        self.complete(TEMP)

    def test_successful_disposal(self):
        self.write("src.bin", self.SOURCE)
        self.assertEqual(self.run_program("e", "src.bin", "out.bin", "/d").status, 0)
        self.assertEqual(self.files(), ["out.bin"])
        self.complete("out.bin")
        self.write("src.bin", self.SOURCE)
        self.assertEqual(self.run_program("e", "src.bin", "keep.bin").status, 0)
        self.assertEqual(self.files(), ["keep.bin", "out.bin", "src.bin"])


class SafetyOfFiles(RunTest):
    """The user's files are never destroyed by the run itself."""

    SOURCE = pattern(300)

    def refused(self, args, result_name, prepare=None, source="src.bin"):
        self.write("src.bin", self.SOURCE)
        if prepare:
            prepare()
        before = self.files()
        r = self.run_program(*args)
        self.assert_message(r, 17, "Ошибка на файле результата - " + result_name)
        self.assertEqual(self.files(), before, "nothing created or removed")
        self.assertEqual(self.read(source), self.SOURCE, "the source stays byte for byte")

    def test_result_that_is_the_source_itself(self):
        self.refused(["e", "src.bin", "src.bin"], "src.bin")
        self.refused(["e", "src.bin", "./src.bin"], "./src.bin")
        self.refused(["e", "src.bin", "hard.bin"], "hard.bin", prepare=lambda: os.link(self.path("src.bin"), self.path("hard.bin")))
        os.remove(self.path("hard.bin"))
        self.refused(["e", "src.bin", "soft.bin"], "soft.bin", prepare=lambda: os.symlink("src.bin", self.path("soft.bin")))
        os.remove(self.path("soft.bin"))

        def temp_as_source():
            os.rename(self.path("src.bin"), self.path(TEMP))
        self.refused(["e", TEMP], TEMP, prepare=temp_as_source, source=TEMP)

    def test_source_that_is_not_a_regular_file(self):
        os.mkdir(self.path("dir"))
        os.mkfifo(self.path("fifo"))
        os.symlink("/dev/zero", self.path("zero"))
        for name in ("dir", "fifo", "zero"):
            for extra in ([], ["out.bin"]):
                with self.subTest(source=name, replace=not extra):
                    r = self.run_program("e", name, *extra)
                    self.assert_message(r, 15, "Ошибка на исходном файле - " + name)
                    self.assertEqual(self.files(), ["dir", "fifo", "zero"])

    def test_key_or_table_file_that_is_not_a_regular_file(self):
        self.write("src.bin", self.SOURCE)
        os.mkdir(self.path("dir"))
        os.mkfifo(self.path("fifo"))
        for name in ("dir", "fifo"):
            r = self.run_program("e", "src.bin", "out.bin", "/k" + name)
            self.assert_message(r, 11, "Неверно задан файл с ключом - " + name)
            r = self.run_program("e", "src.bin", "out.bin", "/c" + name)
            self.assert_message(r, 13, "Неверно задан файл с таблицей замен - " + name)
        for size in (0, 31, 33):
            r = self.run_program("e", "src.bin", "out.bin", "/k" + self.write("bad.key", bytes(size)))
            self.assert_message(r, 11, "Неверно задан файл с ключом - bad.key")
        for size in (0, 127, 129, 1023, 1025):
            r = self.run_program("e", "src.bin", "out.bin", "/kmissing.key", "/c" + self.write("bad.cht", bytes(size)))
            self.assert_message(r, 13, "Неверно задан файл с таблицей замен - bad.cht")
        self.assertEqual(self.files(), ["bad.cht", "bad.key", "dir", "fifo", "src.bin"])

    @posix_only
    def test_symbolic_link_planted_at_the_temporary_name(self):
        self.write("victim.bin", b"precious")
        self.refused(["e", "src.bin"], TEMP, prepare=lambda: os.symlink("victim.bin", self.path(TEMP)))
        self.assertEqual(self.read("victim.bin"), b"precious")

    @posix_only
    def test_temporary_file_held_by_another_run(self):
        self.write(TEMP, b"another run's partial result")
        with open(self.path(TEMP), "rb+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            self.refused(["e", "src.bin"], TEMP)
        self.assertEqual(self.read(TEMP), b"another run's partial result")

    def test_stale_temporary_file_is_reused(self):
        self.write(TEMP, pattern(5000))
        self.write("src.bin", self.SOURCE)
        r = self.run_program("e", "src.bin")
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.files(), ["src.bin"])
        self.assertEqual(self.read("src.bin"), gost.transform(self.SOURCE, "g", False))

    def test_replace_across_file_systems_leaves_nothing_beside_the_source(self):
        other, named = self.other_volume()
        if not OPTS.runner:
            os.symlink(other, self.path("vol"))
        with open(os.path.join(other, "src.bin"), "wb") as f:
            f.write(self.SOURCE)
        os.chmod(os.path.join(other, "src.bin"), 0o640)
        r = self.run_program("e", named + "src.bin")
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(os.listdir(other), ["src.bin"])
        self.assertEqual(self.files(), [] if OPTS.runner else ["vol"])
        if not OPTS.runner:
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(other, "src.bin")).st_mode), 0o640)
        with open(os.path.join(other, "src.bin"), "rb") as f:
            self.assertEqual(f.read(), gost.transform(self.SOURCE, "g", False))

    def other_volume(self):
        """A folder on another file system and how the program names it: a
        drive letter of its own under Wine, natively "vol/" through a link
        that each working folder gets (a name cannot begin with "/")."""
        other = tempfile.mkdtemp(prefix="filecipher-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, other, True)
        if os.stat(other).st_dev == os.stat(self.dir).st_dev:
            self.skipTest("no second file system")
        if not OPTS.runner:
            return other, "vol/"
        drive = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "y:")
        if os.path.lexists(drive):
            os.remove(drive)
        os.symlink(other, drive)
        self.addCleanup(os.remove, drive)
        return other, "Y:\\"

    def test_two_replaces_across_volumes_at_once(self):
        """Each run copies beside its target under a name of its own: two
        runs at once into one folder on another volume both end whole, and
        nothing is left beside them."""
        other, named = self.other_volume()
        sources = {"a.bin": pattern(6 << 20, 3), "b.bin": pattern(6 << 20, 4)}
        want = {}
        for name, data in sources.items():
            self.write(name, data)
            r = self.run_program("e", name, name + ".enc")
            self.assertEqual(r.status, 0, r.text)
            want[name] = self.read(name + ".enc")
            with open(os.path.join(other, name), "wb") as f:
                f.write(data)
        runs = []
        for name in sources:
            cwd = self.path("run-" + name)
            os.mkdir(cwd)
            if not OPTS.runner:
                os.symlink(other, os.path.join(cwd, "vol"))
            cmd, e = self.command(["e", named + name])
            runs.append(subprocess.Popen(cmd, cwd=cwd, env=e, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE))
        for proc in runs:
            out, err = proc.communicate(timeout=600)
            r = self.finished(subprocess.CompletedProcess(proc.args, proc.returncode, out, err))
            self.assertEqual(r.status, 0, r.text)
        self.assertEqual(sorted(os.listdir(other)), ["a.bin", "b.bin"])
        for name in sources:
            with open(os.path.join(other, name), "rb") as f:
                self.assertTrue(f.read() == want[name], name + " is not the whole result")
            self.assertEqual([n for n in os.listdir(self.path("run-" + name)) if n != "vol"], [])

    @posix_only
    def test_result_permissions_are_the_owners(self):
        self.write("src.bin", self.SOURCE)
        old = os.umask(0)
        self.addCleanup(os.umask, old)
        self.run_program("e", "src.bin", "out.bin")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out.bin")).st_mode), 0o600)


class InPlace(RunTest):
    """Replace mode and /d act on the source's name: only a regular file
    that is its own and only name is replaced or deleted, and the result in
    its place keeps its permissions."""

    SOURCE = pattern(300, 6)

    def test_a_linked_source_is_refused(self):
        def symbolic():
            os.symlink("target.bin", self.path("src.bin"))

        def link_to_a_link():
            os.symlink("target.bin", self.path("middle.bin"))
            os.symlink("middle.bin", self.path("src.bin"))

        def dangling():
            os.symlink("nowhere.bin", self.path("src.bin"))

        def hard():
            os.link(self.path("target.bin"), self.path("src.bin"))

        # Wine shows a Unix symbolic link as the file it leads to; a second
        # hard link it reports as Windows does.
        setups = [hard] if OPTS.runner else [symbolic, link_to_a_link, dangling, hard]
        for setup in setups:
            for args in (["e", "src.bin"], ["eb", "src.bin", "out.bin", "/d"], ["d", "src.bin", "/i"]):
                with self.subTest(setup=setup.__name__, args=args):
                    self.clear()
                    self.write("target.bin", self.SOURCE)
                    setup()
                    before = self.snapshot()
                    r = self.run_program(*args)
                    self.assert_message(r, 15, "Ошибка на исходном файле - src.bin")
                    self.assertNotIn("Размер", r.text, "refused before the run starts")
                    self.assertEqual(self.snapshot(), before, "every name and byte as it was")
        # Reading through a link changes nothing, and stays allowed.
        for setup in (symbolic, link_to_a_link, hard):
            with self.subTest(setup=setup.__name__, reading=True):
                self.clear()
                self.write("target.bin", self.SOURCE)
                setup()
                r = self.run_program("e", "src.bin", "out.bin")
                self.assertEqual(r.status, 0, r.text)
                self.assertEqual(self.read("out.bin"), gost.transform(self.SOURCE, "g", False))
                self.assertEqual(self.read("target.bin"), self.SOURCE)

    @posix_only
    def test_permissions_and_group_kept_through_a_round_trip(self):
        old = os.umask(0o022)
        self.addCleanup(os.umask, old)
        for mode in (0o640, 0o644, 0o600, 0o604):
            with self.subTest(mode=oct(mode)):
                self.clear()
                self.write("src.bin", self.SOURCE)
                os.chmod(self.path("src.bin"), mode)
                group = os.stat(self.path("src.bin")).st_gid
                if os.geteuid() == 0:
                    group = 65534  # a group that is not the owner's own
                    os.chown(self.path("src.bin"), -1, group)
                for code in ("e", "d"):
                    r = self.run_program(code, "src.bin", "/s7")
                    self.assertEqual(r.status, 0, r.text)
                    st = os.stat(self.path("src.bin"))
                    self.assertEqual(stat.S_IMODE(st.st_mode), mode, "after " + code)
                    self.assertEqual(st.st_gid, group, "after " + code)
                self.assertEqual(self.read("src.bin"), self.SOURCE)
                self.assertEqual(self.files(), ["src.bin"])

    @posix_only
    def test_file_size_limit_is_a_failed_write(self):
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
        source = pattern(64 << 10, 8)
        for args, result in ((["e", "src.bin", "out.bin", "/d"], "out.bin"), (["e", "src.bin"], TEMP)):
            with self.subTest(args=args):
                self.clear()
                self.write("src.bin", source)
                cmd, e = self.command(args)
                proc = subprocess.run(cmd, cwd=self.dir, env=e, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=600, preexec_fn=limit)
                r = self.finished(proc)
                self.assert_message(r, 17, "Ошибка на файле результата - " + result)
                self.assertEqual(r.text[len(BANNER):].count("\n"), 3, "buffer and operation lines, then the message")
                self.assertEqual(self.read("src.bin"), source)

    @posix_only
    def test_a_reader_gone_changes_no_status(self):
        self.write("src.bin", self.SOURCE)
        for args, status in ((["e", "src.bin", "out.bin", "/i"], 0), (["e", "none.bin"], 15), (["x"], 14)):
            with self.subTest(args=args):
                cmd, e = self.command(args)
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    proc = subprocess.run(cmd, cwd=self.dir, env=e, stdin=subprocess.DEVNULL, stdout=write_end,
                                          stderr=subprocess.PIPE, timeout=600)
                finally:
                    os.close(write_end)
                self.assertEqual(proc.returncode, status, proc.stderr)
        self.assertEqual(self.read("out.bin"), gost.transform(self.SOURCE, "g", False))


class SomeoneElseOnTheMachine(RunTest):
    """Another run, another user or another program may act while a run
    replaces or deletes its source: the source's name ends with its own data
    or its own whole result, no other file changes, and the status says
    which."""

    SOURCE = pattern(4000, 33)

    def test_a_second_run_cannot_take_the_temporary_file_before_the_rename(self):
        first, second = pattern(50000, 31), pattern(3000, 32)
        self.write("src1.bin", first)
        self.write("src2.bin", second)
        os.chmod(self.path("src2.bin"), 0o444)
        held = self.held_run(["e", "src1.bin", "/i"])
        r = self.run_program("e", "src2.bin")
        self.assert_message(r, 17, "Ошибка на файле результата - " + TEMP)
        r = self.release(held)
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.read("src1.bin"), gost.transform(first, "g", False), "src1.bin holds its own result")
        self.assertEqual(self.read("src2.bin"), second)
        self.assertEqual(self.files(), ["src1.bin", "src2.bin"])

    def test_a_temporary_file_put_in_place_of_the_runs_own_is_not_renamed(self):
        self.write("src.bin", self.SOURCE)
        held = self.held_run(["e", "src.bin"])
        os.rename(self.path(TEMP), self.path("moved.bin"))
        self.write(TEMP, b"someone else's file")
        r = self.release(held)
        self.assert_message(r, 18, "Невозможно переименовать файл $$$$$$$$.$$$ в src.bin")
        self.assertEqual(self.read("src.bin"), self.SOURCE)
        self.assertEqual(self.read(TEMP), b"someone else's file")

    def test_a_name_planted_at_the_temporary_file_is_never_written_through(self):
        def hard_link():
            os.link(self.path("precious.txt"), self.path(TEMP))

        def symbolic_link():
            os.symlink("precious.txt", self.path(TEMP))

        def directory():
            os.mkdir(self.path(TEMP))

        def fifo():
            os.mkfifo(self.path(TEMP))

        def another_users():
            if os.geteuid() != 0:
                self.skipTest("only root can give a file to another user")
            self.write(TEMP, b"another user's file")
            os.chown(self.path(TEMP), 65534, 65534)
            os.chmod(self.path(TEMP), 0o666)

        # Wine shows a Unix symbolic link as the file it leads to, a FIFO as
        # nothing Windows has, and has no owners.
        setups = [hard_link, directory] if OPTS.runner else [hard_link, symbolic_link, directory, fifo, another_users]
        for setup in setups:
            with self.subTest(setup=setup.__name__):
                self.clear()
                self.write("precious.txt", b"precious")
                self.write("src.bin", self.SOURCE)
                setup()
                before = self.snapshot()
                r = self.run_program("e", "src.bin")
                self.assert_message(r, 17, "Ошибка на файле результата - " + TEMP)
                self.assertNotIn("Размер", r.text, "refused before anything is written")
                self.assertEqual(self.snapshot(), before, "every name and byte as it was")

    @posix_only
    def test_an_own_stale_temporary_file_is_made_private_before_it_is_written(self):
        old = os.umask(0)
        self.addCleanup(os.umask, old)
        self.write(TEMP, b"an earlier run's partial result")
        os.chmod(self.path(TEMP), 0o666)
        self.write("src.bin", self.SOURCE)
        r = self.run_program("e", "src.bin", faults="write:1")
        self.assert_message(r, 17, "Ошибка на файле результата - " + TEMP)
        self.assertEqual(stat.S_IMODE(os.stat(self.path(TEMP)).st_mode), 0o600)
        self.assertEqual(self.read("src.bin"), self.SOURCE)

    def test_a_deleted_source_needs_its_result_on_a_disk(self):
        """With /d the result must be a file: a device or a pipe would take
        the result and the source would be gone.  Without /d a device stays
        a place to write to."""
        self.write("src.bin", self.SOURCE)
        if OPTS.runner:
            refused = ["nul.txt", "NUL", "NUL:"]
        else:
            os.symlink("/dev/null", self.path("nl"))
            os.mkfifo(self.path("fifo"))
            refused = ["nl", "fifo"]
        for name in refused:
            with self.subTest(result=name):
                r = self.run_program("e", "src.bin", name, "/d")
                self.assert_message(r, 17, "Ошибка на файле результата - " + name)
                self.assertNotIn("Размер", r.text, "refused before the source is read")
                self.assertEqual(self.read("src.bin"), self.SOURCE)
        r = self.run_program("e", "src.bin", refused[0])
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.read("src.bin"), self.SOURCE)

    @posix_only
    def test_the_users_own_pipe_in_a_sticky_folder_takes_the_result(self):
        """Without /d a pipe of the user's own is a place to write to, in a
        sticky folder too: the run waits for its reader, as anywhere."""
        self.write("src.bin", self.SOURCE)
        os.mkdir(self.path("shared"))
        os.chmod(self.path("shared"), 0o1777)
        os.mkfifo(self.path("shared/pipe"))
        cmd, e = self.command(["e", "src.bin", "shared/pipe"])
        proc = subprocess.Popen(cmd, cwd=self.dir, env=e, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # The reader comes only once the run waits for one in its open (or
        # has ended without waiting).
        wchan = "/proc/%d/wchan" % proc.pid
        while proc.poll() is None and open(wchan).read().strip() != "wait_for_partner":
            try:
                proc.wait(timeout=0.01)
            except subprocess.TimeoutExpired:
                pass
        with open(self.path("shared/pipe"), "rb", opener=lambda p, f: os.open(p, f | os.O_NONBLOCK)) as pipe:
            os.set_blocking(pipe.fileno(), True)
            data = pipe.read()
        out, err = proc.communicate(timeout=600)
        r = self.finished(subprocess.CompletedProcess(cmd, proc.returncode, out, err))
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(data, gost.transform(self.SOURCE, "g", False))

    def tool(self, *args, **how):
        """Runs the Windows helper program (file_tool.exe) under the runner."""
        if not OPTS.runner or not OPTS.tool:
            self.skipTest("Windows only: another Windows program (--tool)")
        return shlex.split(OPTS.runner) + [OPTS.tool] + list(args)

    def attributes(self, name, value=None):
        cmd = self.tool("attributes", name, *([] if value is None else ["%x" % value]))
        proc = launch.run(cmd, True, cwd=self.dir, stdin=subprocess.DEVNULL, timeout=600)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        return int(proc.stdout.split()[-1], 16)

    def test_another_writer_makes_the_source_unusable_for_replace_and_delete(self):
        cmd = self.tool("hold", "src.bin")
        self.write("src.bin", self.SOURCE)
        holder = subprocess.Popen(cmd, cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        for args in (["e", "src.bin"], ["e", "src.bin", "out.bin", "/d"]):
            with self.subTest(args=args):
                r = self.run_program(*args)
                self.assert_message(r, 15, "Ошибка на исходном файле - src.bin")
        # Only reading it stays allowed.
        r = self.run_program("e", "src.bin", "copy.bin")
        self.assertEqual(r.status, 0, r.text)
        holder.communicate(b"", timeout=600)
        self.assertEqual(holder.returncode, 0)
        self.assertEqual(self.read("src.bin"), self.SOURCE + b"appended", "what the other program wrote is there")

    def tool_says(self, *args):
        proc = launch.run(self.tool(*args), True, cwd=self.dir, stdin=subprocess.DEVNULL, timeout=600)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        return proc.stdout.decode(errors="replace").strip()

    def test_another_program_during_the_run(self):
        """While the run works, another Windows program can neither open the
        temporary file nor rename a directory the run holds; the run then
        ends as it would alone."""
        self.tool()
        os.mkdir(self.path("sub"))
        self.write("sub/src.bin", self.SOURCE)
        held = self.held_run(["e", "sub\\src.bin"])
        self.assertTrue(self.tool_says("read", TEMP).startswith("cannot open"))
        self.assertTrue(self.tool_says("move", "sub", "aside").startswith("cannot move"))
        r = self.release(held)
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.read("sub/src.bin"), gost.transform(self.SOURCE, "g", False))
        self.assertEqual(self.files(), ["sub"])

    def test_the_result_in_place_keeps_the_sources_attributes(self):
        hidden, system, archive = 0x2, 0x4, 0x20
        shown = hidden | system | archive
        self.tool()
        self.write("src.bin", self.SOURCE)
        self.write(TEMP, b"stale")
        if self.attributes(TEMP, hidden | system) & (hidden | system) != hidden | system:
            self.skipTest("this file system keeps no DOS attributes under Wine")
        self.attributes("src.bin", archive)
        r = self.run_program("e", "src.bin")
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.attributes("src.bin") & shown, archive, "nothing taken from the stale file")
        self.attributes("src.bin", shown)
        r = self.run_program("d", "src.bin")
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.attributes("src.bin") & shown, shown, "the source's own kept")
        self.assertEqual(self.read("src.bin"), self.SOURCE)


OTHER_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class AnotherUser(RunTest):
    """Root runs the program; user 65534 (nobody) is someone else on the
    machine, with the kernel's protected_regular, protected_fifos and
    protected_symlinks rules as good as off (root's run, nobody's files).
    That user reads nothing of the run's data, and no rename, link or
    planted file of theirs makes the run replace, write or delete anything
    but its own files.  Every moment where that user acts is a hold of the
    fault build."""

    PLAIN = pattern(6000, 35)

    def setUp(self):
        super().setUp()
        if OPTS.runner:
            self.skipTest("POSIX users and permissions")
        if os.geteuid() != 0:
            self.skipTest("needs root, to act as user 65534 beside the run")
        os.chmod(self.dir, 0o755)
        if subprocess.run(OTHER_USER + ["test", "-x", self.dir]).returncode != 0:
            self.skipTest("user 65534 cannot reach %s: its parent folders are closed to it" % self.dir)
        # The system's Python, which that user can run wherever this one lies.
        self.python = next((p for p in ("/usr/bin/python3", sys.executable)
                            if subprocess.run(OTHER_USER + [p, "-c", ""]).returncode == 0), None)
        if not self.python:
            self.skipTest("user 65534 can run no Python here")
        self.folder("priv", 0o700)

    def folder(self, name, mode, owner=0):
        os.mkdir(self.path(name))
        os.chmod(self.path(name), mode)
        os.chown(self.path(name), owner, owner)
        return self.path(name)

    def other(self, code, *args, cwd=None):
        """Runs Python code as the other user: its standard output, or the
        test fails."""
        proc = subprocess.run(OTHER_USER + [self.python, "-c", code] + list(args), cwd=cwd or self.dir,
                              capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        return proc.stdout.decode()

    def other_reads(self, name, cwd):
        """What the other user gets opening name for reading: its bytes, or
        the error's name."""
        return self.other("import sys\ntry:\n    sys.stdout.write(open(sys.argv[1], 'rb').read().hex())\n"
                          "except OSError as e:\n    print(type(e).__name__)", name, cwd=cwd).strip()

    def encrypted(self, name, data, mode=0o644):
        self.write(name, gost.transform(data, "g", False))
        os.chmod(self.path(name), mode)

    def test_the_temporary_file_is_the_owners_alone_until_renamed(self):
        """A 0644 source in a private folder, decrypted from a shared
        current folder: no moment of the run lets that user open the
        temporary file, not even when they move it away; the source's mode
        comes only once the result has its name."""
        for cwd, mode in (("shared", 0o1777), ("open", 0o777)):
            with self.subTest(cwd=cwd):
                here = self.folder(cwd, mode)
                self.encrypted("priv/secret.enc", self.PLAIN)
                held = self.held_run(["d", "../priv/secret.enc"], cwd=here)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(here, TEMP)).st_mode), 0o600)
                self.assertEqual(self.other_reads(TEMP, here), "PermissionError")
                if cwd == "open":
                    self.other("import os\nos.rename(os.sys.argv[1], 'moved')", TEMP, cwd=here)
                    self.assertEqual(self.other_reads("moved", here), "PermissionError")
                r = self.release(held)
                if cwd == "open":
                    self.assert_message(r, 18, "Невозможно переименовать файл $$$$$$$$.$$$ в ../priv/secret.enc")
                    self.assertEqual(self.read("priv/secret.enc"), gost.transform(self.PLAIN, "g", False))
                else:
                    self.assertEqual(r.status, 0, r.text)
                    self.assertEqual(self.read("priv/secret.enc"), self.PLAIN)
                    self.assertEqual(stat.S_IMODE(os.stat(self.path("priv/secret.enc")).st_mode), 0o644)
                    self.assertEqual(os.listdir(here), [])

    def test_the_copy_beside_a_source_on_another_file_system_is_the_owners_alone(self):
        other = tempfile.mkdtemp(prefix="filecipher-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, other, True)
        if os.stat(other).st_dev == os.stat(self.dir).st_dev:
            self.skipTest("no second file system")
        os.chmod(other, 0o755)
        here = self.folder("shared", 0o1777)
        source = os.path.relpath(os.path.join(other, "secret.enc"), here)
        with open(os.path.join(here, source), "wb") as f:
            f.write(gost.transform(self.PLAIN, "g", False))
        os.chmod(os.path.join(here, source), 0o644)
        held = self.held_run(["d", source], cwd=here)
        self.assertEqual(self.other_reads(TEMP, here), "PermissionError")
        self.assertEqual(self.release(held).status, 0)
        # The second replace is the copy's, beside the source.
        held = self.held_run(["e", source], hold="hold:2", cwd=here)
        copies = [n for n in os.listdir(other) if n != "secret.enc"]
        self.assertEqual(len(copies), 1, copies)
        self.assertEqual(self.other_reads(copies[0], other), "PermissionError")
        r = self.release(held)
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(os.listdir(other), ["secret.enc"])
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(here, source)).st_mode), 0o644)
        with open(os.path.join(here, source), "rb") as f:
            self.assertEqual(f.read(), gost.transform(self.PLAIN, "g", False))

    def test_the_temporary_name_swapped_between_the_check_and_the_rename(self):
        """In a current folder that user may write, they exchange the
        temporary name with a file of theirs right after the run has checked
        it: their file never takes the source's place, also where the file
        system cannot exchange names."""
        here = self.folder("open", 0o777)
        for hold in ("hold-stage:1", "hold-stage:1,no-exchange:1"):
            with self.subTest(hold=hold):
                for name in os.listdir(here):
                    os.remove(os.path.join(here, name))
                self.write("priv/x3", self.PLAIN)
                self.other("open('theirs', 'wb').write(b'their file')", cwd=here)
                held = self.held_run(["e", "../priv/x3"], hold=hold, cwd=here)
                self.other("import ctypes, os\nlibc = ctypes.CDLL(None, use_errno=True)\n"
                           "if libc.renameat2(-100, b'theirs', -100, os.sys.argv[1].encode(), 2) != 0:\n"
                           "    raise OSError(ctypes.get_errno(), 'renameat2')", TEMP, cwd=here)
                r = self.release(held)
                self.assert_message(r, 18, "Невозможно переименовать файл $$$$$$$$.$$$ в ../priv/x3")
                self.assertEqual(self.read("priv/x3"), self.PLAIN)
                self.assertEqual(os.listdir(self.path("priv")), ["x3"])
                self.assertEqual(self.read("open/" + TEMP), b"their file")

    def test_a_directory_on_the_path_swapped_during_the_run(self):
        """The source's folder belongs to that user, who moves it aside and
        puts a link to a private folder in its place: the run acts on the
        folder it opened, never through the link."""
        for args, hold in ((["e", "nd/d/report"], "hold:1"), (["e", "nd/d/report", "out.bin", "/d"], "hold-delete:1")):
            with self.subTest(args=args):
                self.clear()
                self.folder("priv", 0o700)
                self.write("priv/report", b"a private report")
                self.folder("nd", 0o755, 65534)
                self.folder("nd/d", 0o755, 65534)
                self.write("nd/d/report", self.PLAIN)
                held = self.held_run(args, hold=hold)
                self.other("import os\nos.rename('nd/d', 'nd/aside')\nos.symlink(os.sys.argv[1], 'nd/d')",
                           self.path("priv"))
                r = self.release(held)
                self.assertEqual(r.status, 0, r.text)
                self.assertEqual(os.listdir(self.path("priv")), ["report"])
                self.assertEqual(self.read("priv/report"), b"a private report")
                if "/d" in args:
                    self.assertEqual(os.listdir(self.path("nd/aside")), [])
                    self.assertEqual(self.read("out.bin"), gost.transform(self.PLAIN, "g", False))
                else:
                    self.assertEqual(self.read("nd/aside/report"), gost.transform(self.PLAIN, "g", False))

    def test_a_hard_link_to_the_temporary_file_never_gets_the_sources_mode(self):
        """While the temporary file lies in a shared folder, a second name
        is made for it in a folder of that user's (they can, where
        protected_hardlinks is off; the test makes the link, as the rule
        may be on here).  The result takes the source's name but stays
        the owner's alone, so the link reads nothing, and the run says so."""
        here = self.folder("shared", 0o1777)
        self.folder("theirs", 0o755, 65534)
        self.encrypted("priv/secret.enc", self.PLAIN)
        held = self.held_run(["d", "../priv/secret.enc"], hold="hold-stage:1", cwd=here)
        os.link(os.path.join(here, TEMP), self.path("theirs/copy"))
        r = self.release(held)
        self.assert_message(r, 17, "Ошибка на файле результата - ../priv/secret.enc")
        self.assertEqual(self.read("priv/secret.enc"), self.PLAIN)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("priv/secret.enc")).st_mode), 0o600)
        self.assertEqual(self.other_reads("copy", self.path("theirs")), "PermissionError")

    def test_a_file_put_at_the_staged_name_is_never_moved(self):
        """The source's folder is open to that user, who moves the run's
        staged file away and puts a file of theirs at its name right before
        the exchange: their file is never moved into the run's private
        current folder, the run never reports success, and its result stays
        under the temporary name there.  With the exchange their file does
        not take the source's place either; without it (a file system the
        run would otherwise refuse in such a folder, the check after the
        rename alone) it may, but the status says so."""
        self.folder("open", 0o777)
        for hold in ("hold-exchange:1", "hold-exchange:1,no-exchange:1"):
            with self.subTest(hold=hold):
                for folder in ("priv", "open"):
                    for name in os.listdir(self.path(folder)):
                        os.remove(self.path(folder + "/" + name))
                self.write("open/doc", self.PLAIN)
                held = self.held_run(["e", "../open/doc"], hold=hold, cwd=self.path("priv"))
                self.other("import os\nstaged = [n for n in os.listdir('.') if n.startswith('.filecipher.')][0]\n"
                           "os.rename(staged, 'stolen')\nopen(staged, 'wb').write(b'attacker')", cwd=self.path("open"))
                r = self.release(held)
                self.assert_message(r, 18, "Невозможно переименовать файл $$$$$$$$.$$$ в ../open/doc")
                if "no-exchange" not in hold:
                    self.assertEqual(self.read("open/doc"), self.PLAIN)
                self.assertEqual(os.listdir(self.path("priv")), [TEMP])
                self.assertEqual(os.stat(self.path("priv/" + TEMP)).st_uid, 0)
                self.assertEqual(self.read("priv/" + TEMP), gost.transform(self.PLAIN, "g", False))
                self.assertEqual(self.other_reads("stolen", self.path("open")), "PermissionError")

    def test_no_replace_where_others_may_write_and_names_cannot_be_exchanged(self):
        """Where the source's folder is open to that user (not sticky) and
        its file system cannot change two names in one step, nothing can
        stop their file taking the source's place: the run refuses before it
        reads the source.  In a sticky folder, or with the step, it runs."""
        for mode, faults, status in ((0o777, "no-probe:1", 17), (0o1777, "no-probe:1", 0), (0o777, None, 0)):
            with self.subTest(mode=oct(mode), faults=faults):
                for name in os.listdir(self.path("priv")):
                    os.remove(self.path("priv/" + name))
                if os.path.isdir(self.path("open")):
                    shutil.rmtree(self.path("open"))
                self.folder("open", mode)
                self.write("open/doc", self.PLAIN)
                r = self.run_program("e", "../open/doc", faults=faults, cwd=self.path("priv"))
                if status:
                    self.assert_message(r, 17, "Ошибка на файле результата - " + TEMP)
                    self.assertNotIn("Размер", r.text, "refused before the source is read")
                    self.assertEqual(self.read("open/doc"), self.PLAIN)
                else:
                    self.assertEqual(r.status, 0, r.text)
                    self.assertEqual(self.read("open/doc"), gost.transform(self.PLAIN, "g", False))
                self.assertEqual(os.listdir(self.path("open")), ["doc"])
                self.assertEqual(os.listdir(self.path("priv")), [])

    def test_a_link_to_the_source_put_at_the_result_after_the_check(self):
        """Right after the run has found that the result's name is not the
        source, a link to the source appears there: a symbolic one by that
        user in a folder they may write, or a hard link in a sticky one
        (which that user can make where protected_hardlinks is off; the
        test makes it, as the rule may be on here).  The source is never
        emptied, and is not deleted."""
        for folder, mode, extra in (("open", 0o777, []), ("shared", 0o1777, ["/d"])):
            with self.subTest(folder=folder):
                here = self.folder(folder, mode)
                self.write("priv/secret", self.PLAIN)
                held = self.held_run(["e", "priv/secret", folder + "/out"] + extra, hold="hold-result:1")
                if folder == "open":
                    self.other("import os\nos.symlink(os.sys.argv[1], 'out')", self.path("priv/secret"), cwd=here)
                else:
                    os.link(self.path("priv/secret"), os.path.join(here, "out"))
                r = self.release(held)
                self.assert_message(r, 17, "Ошибка на файле результата - %s/out" % folder)
                self.assertEqual(self.read("priv/secret"), self.PLAIN)

    def test_a_result_left_by_another_user_in_a_sticky_folder_is_refused(self):
        """What that user put at the result's name before the run (a file
        they may read, a pipe they read from, a link to a file of theirs) is
        never written to, and the source stays; the user's own are taken."""
        here = self.folder("shared", 0o1777)
        self.encrypted("priv/s1.enc", self.PLAIN)
        target = os.path.join(here, "theirs")
        setups = {
            "file": "import os\nopen('plain.out', 'wb').write(b'theirs')\nos.chmod('plain.out', 0o666)",
            "link": "import os\nopen('theirs', 'wb').write(b'theirs')\nos.chmod('theirs', 0o666)\n"
                    "os.symlink(os.path.abspath('theirs'), 'plain.out')",
            "fifo": "import os\nos.mkfifo('plain.out', 0o666)",
        }
        for kind, code in setups.items():
            with self.subTest(kind=kind):
                for name in os.listdir(here):
                    os.remove(os.path.join(here, name))
                self.other(code, cwd=here)
                reader = None
                if kind == "fifo":
                    # A reader on the pipe, which gets whatever is written.
                    reader = subprocess.Popen(
                        OTHER_USER + [self.python, "-c", "import os, sys\n"
                                      "fd = os.open('plain.out', os.O_RDONLY | os.O_NONBLOCK)\n"
                                      "print('ready', flush=True)\nsys.stdin.readline()\n"
                                      "try:\n    print(len(os.read(fd, 1 << 20)))\n"
                                      "except BlockingIOError:\n    print(0)"],
                        cwd=here, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                    self.addCleanup(lambda: reader.poll() is None and reader.kill())
                    self.assertEqual(reader.stdout.readline().strip(), b"ready")
                for extra in ([], ["/d"]) if kind != "fifo" else ([],):
                    r = self.run_program("d", "../priv/s1.enc", "plain.out", *extra, cwd=here)
                    self.assert_message(r, 17, "Ошибка на файле результата - plain.out")
                    self.assertNotIn("Размер", r.text, "refused before the source is read")
                    self.assertEqual(self.read("priv/s1.enc"), gost.transform(self.PLAIN, "g", False))
                if kind == "fifo":
                    out, _ = reader.communicate(b"\n", timeout=60)
                    self.assertEqual(out.strip(), b"0", "nothing reached the pipe")
                else:
                    with open(target if kind == "link" else os.path.join(here, "plain.out"), "rb") as f:
                        self.assertEqual(f.read(), b"theirs")
        # The user's own link and file there are the user's to write through.
        for name in os.listdir(here):
            os.remove(os.path.join(here, name))
        with open(os.path.join(here, "mine"), "wb") as f:
            f.write(b"mine")
        os.symlink("mine", os.path.join(here, "plain.out"))
        r = self.run_program("d", "../priv/s1.enc", "plain.out", cwd=here)
        self.assertEqual(r.status, 0, r.text)
        with open(os.path.join(here, "mine"), "rb") as f:
            self.assertEqual(f.read(), self.PLAIN)


class ChangedSource(RunTest):
    """A source that another program replaces while the run works (an
    editor saving a new version, another run) is never destroyed: the run
    ends with message 15, the new version stays, and this run's result
    goes (replace mode) or stays under the name given."""

    SOURCE = pattern(4000, 37)

    def test_a_new_version_saved_during_the_run(self):
        cases = ((["e", "doc"], "hold:1", []),
                 # A file system that cannot exchange two names.
                 (["e", "doc"], "hold:1,no-exchange:1", []),
                 (["e", "doc", "out.bin", "/d"], "hold-delete:1", ["out.bin"]))
        for args, hold, results in cases:
            with self.subTest(args=args, hold=hold):
                self.clear()
                self.write("doc", self.SOURCE)
                held = self.held_run(args, hold=hold)
                self.write("doc.new", b"the new version")
                os.rename(self.path("doc.new"), self.path("doc"))
                r = self.release(held)
                self.assert_message(r, 15, "Ошибка на исходном файле - doc")
                self.assertEqual(self.read("doc"), b"the new version")
                self.assertEqual(self.files(), sorted(["doc"] + results))
                if results:
                    self.assertEqual(self.read("out.bin"), gost.transform(self.SOURCE, "g", False))

    @posix_only
    def test_replace_where_names_cannot_be_exchanged(self):
        self.write("doc", self.SOURCE)
        r = self.run_program("e", "doc", faults="no-exchange:1")
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.files(), ["doc"])
        self.assertEqual(self.read("doc"), gost.transform(self.SOURCE, "g", False))

    def test_two_runs_on_one_source_from_two_folders(self):
        os.mkdir(self.path("a"))
        os.mkdir(self.path("b"))
        self.write("doc", self.SOURCE)
        held = self.held_run(["e", "../doc"], cwd=self.path("a"))
        r = self.run_program("e", "../doc", cwd=self.path("b"))
        self.assertEqual(r.status, 0, r.text)
        r = self.release(held)
        self.assert_message(r, 15, "Ошибка на исходном файле - ../doc")
        self.assertEqual(self.read("doc"), gost.transform(self.SOURCE, "g", False), "encrypted once")
        self.assertEqual(os.listdir(self.path("a")) + os.listdir(self.path("b")), [])


class LeftBehind(RunTest):
    """What a run leaves behind is the owner's alone, and nothing opened
    before the run sees its data."""

    SOURCE = pattern(3000, 36)

    @posix_only
    def test_a_failed_run_leaves_its_temporary_file_the_owners_alone(self):
        self.write("src.bin", self.SOURCE)
        os.chmod(self.path("src.bin"), 0o444)
        r = self.run_program("d", "src.bin")
        self.assert_message(r, 19, "Невозможно удалить файл src.bin")
        self.assertEqual(stat.S_IMODE(os.stat(self.path(TEMP)).st_mode), 0o600)

    @posix_only
    def test_a_descriptor_open_on_a_stale_temporary_file_reads_nothing_new(self):
        self.write(TEMP, b"an earlier run's partial result")
        self.write("src.bin", self.SOURCE)
        with open(self.path(TEMP), "rb") as opened:
            r = self.run_program("e", "src.bin")
            self.assertEqual(r.status, 0, r.text)
            self.assertEqual(opened.read(), b"an earlier run's partial result")
        self.assertEqual(self.read("src.bin"), gost.transform(self.SOURCE, "g", False))


class ShortOfMemory(RunTest):
    """A run that cannot have the memory it needs ends with message 20 and
    the source untouched, wherever in the run the memory runs out: under
    address-space limits scanned across the edge between a program that
    cannot even start and a run that succeeds, never a signal, never
    another message."""

    SOURCE = pattern(3 << 20, 41)

    def setUp(self):
        super().setUp()
        if OPTS.runner or OPTS.wrap or OPTS.sanitized or not sys.platform.startswith("linux"):
            self.skipTest("a native, uninstrumented Linux program (limits of its own address space)")

    def run_limited(self, args, kib):
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (kib << 10, kib << 10))
        cmd, e = self.command(args)
        return subprocess.run(cmd, cwd=self.dir, env=e, stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                              preexec_fn=limit)

    def test_every_limit_across_the_edge(self):
        self.write("k.key", pattern(32, 42))
        for args in (["e", "src.bin", "out.bin", "/i", "/kk.key"], ["d", "src.bin", "/z"],
                     ["eb", "src.bin", "out.bin", "/d", "/z4096"]):
            with self.subTest(args=args):
                # The edge: the smallest limit under which the run succeeds.
                low, high = 1 << 10, 256 << 10
                while high - low > 16:
                    mid = (low + high) // 2
                    self.clear()
                    self.write("k.key", pattern(32, 42))
                    self.write("src.bin", self.SOURCE)
                    if self.run_limited(args, mid).returncode == 0:
                        high = mid
                    else:
                        low = mid
                outcomes = set()
                for kib in range(high - 1536, high + 64, 16):
                    self.clear()
                    self.write("k.key", pattern(32, 42))
                    self.write("src.bin", self.SOURCE)
                    proc = self.run_limited(args, kib)
                    self.assertGreaterEqual(proc.returncode, 0, "killed by signal %d under %d KiB: %r"
                                            % (-proc.returncode, kib, proc.stderr[-500:]))
                    if not proc.stdout:
                        # The system could not load the program at all.
                        self.assertEqual(proc.returncode, 127, proc.stderr)
                        outcomes.add("not loaded")
                        continue
                    r = self.finished(proc)
                    if r.status == 20:
                        self.assertTrue(r.text.endswith("Не хватает динамической памяти\n"), r.text)
                        if os.path.exists(self.path("src.bin")):
                            self.assertEqual(self.read("src.bin"), self.SOURCE, "under %d KiB" % kib)
                        outcomes.add("message 20")
                    else:
                        self.assertEqual(r.status, 0, "under %d KiB: %r" % (kib, r.text))
                        outcomes.add("done")
                self.assertEqual(outcomes, {"not loaded", "message 20", "done"}, "the scan crosses the edge")


class SecretsAtExit(RunTest):
    """The key, its schedule and the table (and every form the engines make
    of them: folded rows, the shuffle rows and round keys of the vector
    engines) are wiped before the process ends, and so is what the run left of
    the plaintext and the keystream (the exchange buffer, the stack): an
    image of the process taken at its exit call holds none of them, after a
    whole run and after a failure.  An image taken while the run works
    shows that the search finds them."""

    SOURCE = pattern(3000, 4)

    def setUp(self):
        super().setUp()
        if OPTS.runner or OPTS.wrap or OPTS.sanitized or not shutil.which("gdb"):
            self.skipTest("a native, uninstrumented program and gdb")
        self.key = pattern(32, 21)
        self.compact = bytes(b & 15 for b in pattern(128, 22))
        table = gost.exp_cht(self.compact)
        words = gost.key_words(self.key)
        rotl11 = lambda x: (x << 11 | x >> 21) & gost.MASK  # noqa: E731
        self.secrets = {
            "key": self.key,
            "schedule's reversed pass": b"".join(w.to_bytes(4, "little") for w in reversed(words)),
            "expanded table": table[300:364],
            # The serial engines fold byte table 1 on its own, or (the wide
            # engine, where the CPU's cache holds it) together with the low
            # unit of byte table 2, or (the vector round) keep unit 1's
            # entries shifted into the high half: whichever this CPU runs.
            "serial engine's table": (
                b"".join(rotl11(table[256 + b] << 8).to_bytes(4, "little") for b in range(8)),
                b"".join(rotl11(table[256 + b] << 8 | (table[512] & 15) << 16).to_bytes(4, "little")
                         for b in range(8)),
                bytes(c << 4 & 255 for c in self.compact[16:32])),
            # The byte-sliced engines: the shuffle row of unit 0's entries,
            # kept twice over, or byte table 1 with each entry rotated by 3.
            "parallel engine's table": (
                bytes(self.compact[v] << 3 & 255 for v in range(16)) * 2,
                bytes((e << 3 | e >> 5) & 255 for e in table[256:320])),
        }
        with open("/proc/cpuinfo") as f:
            flags = set(f.read().split())
        self.simd = "avx2" in flags
        # The AVX-512 engine reads the schedule itself; the AVX2 one keeps
        # its own round keys for K0..K7 (each key byte plus 0x80, then the
        # flipped carry thresholds).
        if self.simd and not {"avx512f", "avx512bw", "avx512vbmi", "gfni"} <= flags:
            self.secrets["byte-sliced round keys"] = b"".join(
                bytes([(w >> 8 * j) + 0x80 & 255 for j in range(4)] + [(255 - (w >> 8 * j & 255)) ^ 0x80 for j in range(4)])
                for w in words)
        self.write("secret.key", self.key)
        self.write("secret.cht", self.compact)
        self.write("src.bin", self.SOURCE)
        self.write("odd.bin", self.SOURCE[:1001])

    def image(self, args, stop):
        core = self.path("image")
        cmd = ["gdb", "-batch", "-nx", "-ex", "set confirm off", "-ex", stop, "-ex", "run",
               "-ex", "gcore " + core, "-ex", "kill", "--args", OPTS.program] + list(args)
        proc = subprocess.run(cmd, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assertTrue(os.path.exists(core), (proc.stdout + proc.stderr).decode(errors="replace"))
        with open(core, "rb") as f:
            data = f.read()
        os.remove(core)
        return data

    def last_chunk(self, mode, buffer):
        """What a decryption leaves of its plaintext: the last chunk through
        the exchange buffer, and (gamma modes) its keystream, in 32-byte
        pieces."""
        key_table = (self.key, gost.exp_cht(self.compact))
        cipher = self.SOURCE
        plain = gost.transform(cipher, mode, True, *key_table)
        start = (len(cipher) - 1) // buffer * buffer
        pieces = {"plaintext": plain[start:]}
        if mode != "s":
            pieces["keystream"] = bytes(a ^ b for a, b in zip(plain[start:], cipher[start:]))
        return {"%s at %d" % (what, start + i): data[i:i + 32]
                for what, data in pieces.items() for i in range(0, len(data) - 31, 32)}

    def test_nothing_secret_in_the_image_at_exit(self):
        keys = ["/ksecret.key", "/csecret.cht"]
        # Once the run is prepared and the first chunk read: every form of
        # the key and the table is there (the byte-sliced ones where the
        # CPU has AVX2), and so is the chunk.
        while_running = self.image(["d", "src.bin", "out.bin", "/i"] + keys, "break blockcore::fixed::gamma")
        for name, secret in self.secrets.items():
            if name.startswith("parallel") and not self.simd:
                continue
            forms = secret if isinstance(secret, tuple) else (secret,)
            self.assertTrue(any(f in while_running for f in forms), name + " must be found while the run works")
        self.assertIn(self.SOURCE[:512], while_running, "the exchange buffer must be found while the run works")
        for args in (["e", "src.bin", "out.bin", "/i"], ["eb", "src.bin"], ["ds", "src.bin", "back.bin"],
                     ["d", "src.bin", "back.bin", "/i"], ["db", "src.bin", "back.bin"], ["d", "src.bin", "/z4096"],
                     ["e", "src.bin", "nodir/out.bin"],  # message 17
                     ["es", "odd.bin", "odd.enc"]):      # message 16
            with self.subTest(args=args):
                self.write("src.bin", self.SOURCE)  # a run in place changed it
                image = self.image(args + keys, "catch syscall exit_group")
                for name, secret in self.secrets.items():
                    for form in secret if isinstance(secret, tuple) else (secret,):
                        self.assertFalse(form in image, name + " is still in memory at exit")
                if args[0].startswith("d"):
                    buffer = 4096 if "/z4096" in args else 512
                    for name, piece in self.last_chunk(args[0][1:] or "g", buffer).items():
                        self.assertFalse(piece in image, name + " of the decrypted file is still in memory at exit")


class NamesAsTyped(RunTest):
    """The file named is the file changed.  On Windows (under Wine, in the
    locale whose ANSI code page --acp names) a name reaches the program in
    UTF-16 whole: a character the ANSI code page lacks is neither mapped
    to a look-alike (which named another file) nor lost, a fullwidth
    solidus or quote stays part of a name, and a path past the classic
    limit works.  Into a pipe the name is written in the ANSI code page,
    with "?" for what it lacks.  On POSIX systems the same names work as
    bytes."""

    KEY = pattern(32, 15)

    def setUp(self):
        super().setUp()
        if OPTS.runner and not OPTS.acp:
            self.skipTest("Windows names run in a locale of their own (--acp)")

    def operation_line(self, name):
        shown = name.encode(OPTS.acp, errors="replace") if OPTS.runner else os.fsencode(name)
        eol = b"\r\n" if OPTS.crlf else b"\n"
        return "Зашифрование файла ".encode("cp866") + shown + eol

    def round_trip(self, name, key="k.key", typed=None):
        """Encrypts and decrypts name in place; typed is how the command
        line names it, when not as name."""
        typed = typed or name
        plain = pattern(333, len(name))
        self.write(name, plain)
        self.write(key, self.KEY)
        r = self.run_program("e", typed, "/k" + key)
        self.assertEqual(r.status, 0, r.text)
        self.assertIn(self.operation_line(typed), r.raw)
        self.assertEqual(self.read(name), gost.transform(plain, "g", False, self.KEY))
        r = self.run_program("d", typed, "/k" + key)
        self.assertEqual(r.status, 0, r.text)
        self.assertEqual(self.read(name), plain)
        self.assertNotIn(TEMP, self.files())

    def test_a_look_alike_is_never_changed(self):
        self.write("Cafe.txt", b"the other file")
        self.round_trip("Café.txt")
        self.assertEqual(self.read("Cafe.txt"), b"the other file")

    def test_names_outside_the_code_pages(self):
        for name, key in (("日本語-ħ.txt", "k.key"), ("данные.bin", "ключ-鍵.key"), ("／slash.txt", "k.key"),
                          ("a＂ b＂.txt", "k.key")):
            with self.subTest(name=name, key=key):
                self.clear()
                self.round_trip(name, key)
                self.assertEqual(sorted(self.files()), sorted([name, key]))

    def test_a_path_past_260_characters_in_replace_mode(self):
        folder = os.path.join("d" * 100, "e" * 100)
        os.makedirs(self.path(folder))
        name = os.path.join(folder, "f" * 70 + ".txt")
        self.assertGreater(len(name), 260)
        self.round_trip(name, typed=name.replace("/", "\\") if OPTS.runner else name)


class NamesAsBytes(RunTest):
    """On POSIX systems a name is bytes, passed through as they are: not
    UTF-8, or in another encoding, it names the file it names."""

    @posix_only
    def test_names_that_are_not_utf8(self):
        for name in (b"\xff\xfe-not-utf8.bin", "данные.bin".encode("utf-8"), "данные.bin".encode("cp1251")):
            with self.subTest(name=name):
                self.clear()
                plain = pattern(100, 3)
                with open(os.path.join(os.fsencode(self.dir), name), "wb") as f:
                    f.write(plain)
                cmd, e = self.command([b"e", name])
                proc = subprocess.run(cmd, cwd=self.dir, env=e, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=600)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                self.assertIn("Зашифрование файла ".encode("cp866") + name + b"\n", proc.stdout)
                with open(os.path.join(os.fsencode(self.dir), name), "rb") as f:
                    self.assertEqual(f.read(), gost.transform(plain, "g", False))


class OtherBuild(RunTest):
    """Files move between builds: what this build encrypts, with its MAC,
    another build (of another byte order or word size) decrypts and
    checks, and the other way round."""

    def setUp(self):
        super().setUp()
        if not OPTS.other:
            self.skipTest("no other build named (--other)")

    def test_files_and_macs_cross_between_builds(self):
        plain = pattern(5003, 12)
        self.write("p.bin", plain)
        self.write("k.key", pattern(32, 13))
        self.write("t.cht", bytes(b & 15 for b in pattern(128, 14)))
        common = ["/kk.key", "/ct.cht", "/s0123456789abcdef"]
        ours, other = OPTS.program, OPTS.other
        for mode in ("", "b", "s"):
            size = 5000 if mode == "s" else 5003
            self.write("p.bin", plain[:size])
            for writer, reader in ((ours, other), (other, ours)):
                with self.subTest(mode=mode, writer=writer):
                    r = self.run_program("e" + mode, "p.bin", "c.bin", "/i", *common, program=writer)
                    self.assertEqual(r.status, 0, r.text)
                    mac = self.mac_of(r)
                    r = self.run_program("d" + mode, "c.bin", "back.bin", "/i" + mac, *common, program=reader)
                    self.assertEqual(r.status, 0, r.text)
                    self.assertTrue(r.text.endswith("Имитовставка  совпадает !\n"), r.text)
                    self.assertEqual(self.read("back.bin"), plain[:size])


@unittest.skipUnless(os.environ.get("FILECIPHER_LARGE") or "--large" in sys.argv, "large files only in the full run")
class LargeFiles(RunTest):
    def test_source_past_2_gib_is_processed_whole(self):
        size = (1 << 31) + 11
        # The source is sparse; each result takes its whole length.
        needed = size * (2 if OPTS.other else 1)
        st = os.statvfs(self.dir)
        if st.f_bavail * st.f_frsize < needed:
            self.skipTest("%s has less than the %.1f GiB free that the results take" % (self.dir, needed / (1 << 30)))
        tail = pattern(27, 5)
        with open(self.path("big.bin"), "wb") as f:
            f.truncate(size)
            f.seek(size - len(tail))
            f.write(tail)
        synchro = (0x11111111, 0xFEFEFEFB)
        r = self.run_program("e", "big.bin", "big.enc", "/z", synchro_switch(synchro))
        self.assertEqual(r.status, 0, r.text)
        self.assertIn("Размер обменного буфера - 1048576 байтов", r.text)
        self.assertEqual(os.path.getsize(self.path("big.enc")), size)
        # The blocks around 2 GiB and at the end, from the model's counter.
        first = (1 << 31) // 8 - 3
        sched = gost.schedule([0] * 8)
        gamma = gost.gamma_at(first, sched, gost.IDENTITY, synchro, 5)
        with open(self.path("big.bin"), "rb") as f:
            f.seek(first * 8)
            plain = f.read()
        with open(self.path("big.enc"), "rb") as f:
            f.seek(first * 8)
            got = f.read()
        self.assertEqual(len(got), len(plain))
        self.assertEqual(got, bytes(a ^ b for a, b in zip(plain, gamma)))
        if OPTS.other:
            # Another build's whole result is the same, and decrypts back.
            r = self.run_program("e", "big.bin", "other.enc", "/z", synchro_switch(synchro), program=OPTS.other)
            self.assertEqual(r.status, 0, r.text)
            self.assertTrue(self.same_files("big.enc", "other.enc"), "the two builds' results differ")
            os.remove(self.path("other.enc"))
            r = self.run_program("d", "big.enc", "/z", synchro_switch(synchro))
            self.assertEqual(r.status, 0, r.text)
            self.assertTrue(self.same_files("big.enc", "big.bin"), "decrypting in place does not give the source")

    def same_files(self, a, b):
        with open(self.path(a), "rb") as f, open(self.path(b), "rb") as g:
            while True:
                x, y = f.read(1 << 20), g.read(1 << 20)
                if x != y:
                    return False
                if not x:
                    return True


def main():
    global OPTS
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--faults", required=True)
    ap.add_argument("--vectors", required=True)
    ap.add_argument("--runner", default="")
    ap.add_argument("--wrap", default="", help="a command the program runs under, such as valgrind")
    ap.add_argument("--crlf", action="store_true")
    ap.add_argument("--large", action="store_true")
    ap.add_argument("--quick", action="store_true", help="two buffer sizes per round trip instead of five")
    ap.add_argument("--sanitized", action="store_true", help="the program is built with the sanitizers")
    ap.add_argument("--acp", default="", help="under Wine: the Python codec of the locale's ANSI code page, "
                    "which runs the Windows name tests")
    ap.add_argument("--tool", default="", help="under Wine: tests/windows/file_tool.exe, another Windows program")
    ap.add_argument("--other", default="", help="another build of the program (run without --wrap), whose files "
                    "this one must read and write")
    OPTS, rest = ap.parse_known_args()
    OPTS.program = os.path.abspath(OPTS.program)
    OPTS.faults = os.path.abspath(OPTS.faults)
    OPTS.other = OPTS.other and os.path.abspath(OPTS.other)
    OPTS.tool = OPTS.tool and os.path.abspath(OPTS.tool)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
