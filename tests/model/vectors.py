"""The known-answer vector files: blocks of "key: value" lines."""

import os


def cases(directory):
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".vec"):
            continue
        block = {}
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            lines = f.read().splitlines()
        for line in lines + [""]:
            if line.startswith("#"):
                continue
            if not line.strip():
                if block:
                    yield block
                block = {}
            elif ":" in line:
                k, v = line.split(":", 1)
                block[k] = v.strip()
