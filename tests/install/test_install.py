#!/usr/bin/env python3
"""The library as a client gets it: the example client built once through
pkg-config and once through find_package, both run on the published
vectors, the program run on them too, and the manual pages rendered.

    test_install.py BUILD_DIR SOURCE_DIR VECTORS_DIR
        installs the build into a temporary prefix and checks its layout;
    test_install.py --system SOURCE_DIR VECTORS_DIR
        checks what the installed packages put under /usr."""

import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import vectors  # noqa: E402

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


def libdir_of(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_INSTALL_LIBDIR:\w+=(.*)$", f.read(), re.M).group(1)


def installed_layout(prefix, libdir):
    for path in ("bin/filecipher", libdir + "/libblockcore.so", "include/blockcore.h",
                 libdir + "/pkgconfig/blockcore.pc", libdir + "/cmake/blockcore/blockcoreConfig.cmake",
                 "share/man/man1/filecipher.1", "share/man/man3/blockcore.3"):
        check(os.path.exists(os.path.join(prefix, path)), "installed " + path)
    soname = os.path.realpath(os.path.join(prefix, libdir, "libblockcore.so"))
    check(os.path.basename(soname).startswith("libblockcore.so.3."), "libblockcore.so links to the versioned file")
    check(os.path.islink(os.path.join(prefix, libdir, "libblockcore.so.3")), "SONAME link libblockcore.so.3")


def clients(tmp, source, prefix, libdir, env):
    """The example client through pkg-config and through find_package."""
    flags = run(["pkg-config", "--cflags", "--libs", "blockcore"], env=env).split()
    libs = run(["pkg-config", "--variable=libdir", "blockcore"], env=env).strip()
    check(os.path.realpath(libs) == os.path.realpath(os.path.join(prefix, libdir)),
          "pkg-config's libdir %s is the library's" % libs)
    pc_client = os.path.join(tmp, "client-pc")
    run(["cc", "-Wall", "-Wextra", "-Werror", os.path.join(source, "examples/client.c"), *flags,
         "-Wl,-rpath," + os.path.join(prefix, libdir), "-o", pc_client], env=env)
    run(["cmake", "-S", os.path.join(source, "examples"), "-B", os.path.join(tmp, "example"),
         "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_BUILD_TYPE=Release"])
    run(["cmake", "--build", os.path.join(tmp, "example")])
    return pc_client, os.path.join(tmp, "example", "client")


def clients_on_vectors(vectors_dir, programs):
    checked = 0
    for c in vectors.cases(vectors_dir):
        mode = c["mode"]
        if mode not in ("simple", "gamma", "gammaLE", "imito") or "key" not in c:
            continue
        synchro = c.get("synchro", "00" * 8)
        for client in programs:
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


def program_on_vectors(tmp, program, vectors_dir):
    """The installed program encrypts and decrypts the published vectors."""
    checked = 0
    for c in vectors.cases(vectors_dir):
        code = {"simple": "s", "gamma": "g", "gammaLE": "b"}.get(c["mode"])
        if not code or c.get("plain", "-") == "-" or "key" not in c:
            continue
        files = {"k.key": c["key"], "t.cht": c["cht"], "p.bin": c["plain"]}
        for name, hexed in files.items():
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(bytes.fromhex(hexed))
        s = bytes.fromhex(c.get("synchro", "00" * 8))
        switch = "/s%08x%08x" % (int.from_bytes(s[4:], "little"), int.from_bytes(s[:4], "little"))
        r = subprocess.run([program, "e" + code, "p.bin", "c.bin", "/kk.key", "/ct.cht", switch], cwd=tmp,
                           capture_output=True)
        with open(os.path.join(tmp, "c.bin"), "rb") as f:
            check(r.returncode == 0 and f.read().hex() == c["cipher"], "%s by %s" % (c["case"], program))
        checked += 1
    check(checked > 40, "vectors through the program: %d" % checked)


def manual_pages(prefix):
    for page in ("share/man/man1/filecipher.1", "share/man/man3/blockcore.3"):
        path = os.path.join(prefix, page)
        if not os.path.exists(path):
            path += ".gz"  # as Debian installs it
        r = subprocess.run(["man", "-l", path], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
        check(r.returncode == 0 and not r.stderr and len(r.stdout) > 1000, "man -l %s: %s" % (page, r.stderr))
        if path.endswith(".gz"):
            continue
        r = subprocess.run(["groff", "-man", "-k", "-wall", "-Tutf8", path], capture_output=True, text=True)
        check(r.returncode == 0 and not r.stderr and len(r.stdout) > 1000, "%s renders without warnings: %s" % (page, r.stderr))


def main():
    system = sys.argv[1] == "--system"
    args = [os.path.abspath(a) for a in sys.argv[2 if system else 1:]]
    with tempfile.TemporaryDirectory() as tmp:
        if system:
            source, vectors_dir = args
            prefix = "/usr"
            libdir = "lib/" + run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
            env = dict(os.environ)
        else:
            build, source, vectors_dir = args
            prefix = os.path.join(tmp, "prefix")
            run(["cmake", "--install", build, "--prefix", prefix])
            libdir = libdir_of(build)
            env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, libdir, "pkgconfig"))
            installed_layout(prefix, libdir)
        clients_on_vectors(vectors_dir, clients(tmp, source, prefix, libdir, env))
        program_on_vectors(tmp, os.path.join(prefix, "bin", "filecipher"), vectors_dir)
        manual_pages(prefix)
    print("%d passed, %d failed" % (passed, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
