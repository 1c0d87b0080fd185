#!/usr/bin/env python3
"""The library as a client gets it: install into a temporary prefix, build
the example client once through pkg-config and once through find_package,
run both on the published vectors, and render the manual pages.

    test_install.py BUILD_DIR SOURCE_DIR VECTORS_DIR"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import vectors  # noqa: E402

build, source, vectors_dir = (os.path.abspath(a) for a in sys.argv[1:4])
failures = []
passed = 0


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise SystemExit("FAILED: %s\n%s%s" % (" ".join(cmd), r.stdout, r.stderr))
    return r.stdout


def check(ok, what):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(what)
        print("FAIL", what)


with tempfile.TemporaryDirectory() as tmp:
    prefix = os.path.join(tmp, "prefix")
    run(["cmake", "--install", build, "--prefix", prefix])
    for path in ("bin/filecipher", "lib/libblockcore.so", "include/blockcore.h", "lib/pkgconfig/blockcore.pc",
                 "lib/cmake/blockcore/blockcoreConfig.cmake", "share/man/man1/filecipher.1",
                 "share/man/man3/blockcore.3"):
        check(os.path.exists(os.path.join(prefix, path)), "installed " + path)
    soname = os.path.realpath(os.path.join(prefix, "lib/libblockcore.so"))
    check(os.path.basename(soname).startswith("libblockcore.so.3."), "libblockcore.so links to the versioned file")
    check(os.path.islink(os.path.join(prefix, "lib/libblockcore.so.3")), "SONAME link libblockcore.so.3")

    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib/pkgconfig"))
    flags = run(["pkg-config", "--cflags", "--libs", "blockcore"], env=env).split()
    pc_client = os.path.join(tmp, "client-pc")
    run(["cc", "-Wall", "-Wextra", "-Werror", os.path.join(source, "examples/client.c"), *flags,
         "-Wl,-rpath," + os.path.join(prefix, "lib"), "-o", pc_client])
    run(["cmake", "-S", os.path.join(source, "examples"), "-B", os.path.join(tmp, "example"),
         "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_BUILD_TYPE=Release"])
    run(["cmake", "--build", os.path.join(tmp, "example")])
    cmake_client = os.path.join(tmp, "example", "client")

    checked = 0
    for c in vectors.cases(vectors_dir):
        mode = c["mode"]
        if mode not in ("simple", "gamma", "gammaLE", "imito") or "key" not in c:
            continue
        synchro = c.get("synchro", "00" * 8)
        for client in (pc_client, cmake_client):
            args = [c["cht"], c["key"], synchro]
            if mode == "imito":
                out = run([client, "imito", *args, c["macinput"]]).strip()
                check(out == c["mac"], "%s %s" % (c["case"], client))
            else:
                out = run([client, mode, *args, c["plain"]]).strip()
                check(out == c["cipher"], "%s %s" % (c["case"], client))
                back = {"simple": "simple-decrypt", "gamma": "gamma", "gammaLE": "gammaLD"}[mode]
                out = run([client, back, *args, c["cipher"]]).strip()
                check(out == (c["plain"] if c["plain"] != "-" else ""), "%s back %s" % (c["case"], client))
        checked += 1
    check(checked > 50, "vectors checked: %d" % checked)

    for page in ("share/man/man1/filecipher.1", "share/man/man3/blockcore.3"):
        r = subprocess.run(["groff", "-man", "-k", "-wall", "-Tutf8", os.path.join(prefix, page)],
                           capture_output=True, text=True)
        check(r.returncode == 0 and not r.stderr and len(r.stdout) > 1000, "%s renders without warnings: %s" % (page, r.stderr))
        r = subprocess.run(["man", "-l", os.path.join(prefix, page)], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
        check(r.returncode == 0 and not r.stderr, "man -l %s: %s" % (page, r.stderr))

print("%d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
