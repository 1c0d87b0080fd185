"""A literal model of GOST 28147-89 as this project uses it, written
independently of the C++ kernel: the oracle for end-to-end tests.

Blocks are 8 bytes, word 0 (bytes 0-3, little-endian) entering the cycle as
N1.  Every round of the cycle ends with the exchange, the last included;
the modes take the output block as (N2, N1)."""

import struct

MASK = 0xFFFFFFFF


def exp_cht(compact):
    out = bytearray(1024)
    for i in range(4):
        for h in range(16):
            for l in range(16):
                out[256 * i + 16 * h + l] = ((compact[32 * i + 16 + h] << 4) & 0xFF) | compact[32 * i + l]
    return bytes(out)


IDENTITY = bytes(k % 256 for k in range(1024))


def key_words(key):
    return list(struct.unpack("<8I", key)) if key else [0] * 8


def schedule(words, decrypt_simple=False):
    fwd, rev = words, words[::-1]
    return fwd + (rev + rev + rev if decrypt_simple else fwd + fwd + rev)


def cycle(n1, n2, sched, table, rounds):
    for i in range(rounds):
        t = (n1 + sched[i]) & MASK
        s = 0
        for j in range(4):
            s |= table[256 * j + ((t >> (8 * j)) & 0xFF)] << (8 * j)
        s = ((s << 11) | (s >> 21)) & MASK
        n1, n2 = s ^ n2, n1
    return n1, n2


def _blocks(data):
    data = bytes(data) + b"\0" * (-len(data) % 8)
    return [struct.unpack_from("<2I", data, i) for i in range(0, len(data), 8)]


def _pack(words, length):
    return b"".join(struct.pack("<2I", a, b) for a, b in words)[:length]


def simple(data, sched, table):
    out = []
    for a, b in _blocks(data):
        n1, n2 = cycle(a, b, sched, table, 32)
        out.append((n2, n1))
    return _pack(out, len(data))


def gamma(data, sched, table, synchro):
    n1, n2 = cycle(synchro[0], synchro[1], sched, table, 32)
    c0, c1 = n2, n1  # the encrypted synchro-message, as simple stores it
    out = []
    for a, b in _blocks(data):
        c0 = (c0 + 0x01010101) & MASK
        s = c1 + 0x01010104
        c1 = s - 0xFFFFFFFF if s > MASK else s
        g1, g2 = cycle(c0, c1, sched, table, 32)
        out.append((a ^ g2, b ^ g1))
    return _pack(out, len(data))


def gamma_feedback(data, sched, table, synchro, decrypt):
    a_, b_ = synchro
    out = []
    for a, b in _blocks(data):
        g1, g2 = cycle(a_, b_, sched, table, 32)
        x = (a ^ g2, b ^ g1)
        out.append(x)
        a_, b_ = (a, b) if decrypt else x
    return _pack(out, len(data))


def imito(plain, mac_key, table):
    a, b = 0, 0
    for x, y in _blocks(plain):  # a partial last block is filled with zeros
        a, b = cycle(a ^ x, b ^ y, mac_key, table, 16)
    return a, b


def transform(data, mode, decrypt, key=None, table=IDENTITY, synchro=(0, 0)):
    """What the utility writes for a whole file: mode is 'g', 'b' or 's'."""
    words = key_words(key)
    if mode == "s":
        return simple(data, schedule(words, decrypt), table)
    sched = schedule(words)
    if mode == "g":
        return gamma(data, sched, table, synchro)
    return gamma_feedback(data, sched, table, synchro, decrypt)


def mac(plain, key=None, table=IDENTITY):
    words = key_words(key)
    return imito(plain, words + words, table)[1]


def gamma_at(index, sched, table, synchro, count=1):
    """The gamma of blocks index .. index+count-1 of a counter-mode message,
    without stepping through the blocks before: C0 advances modulo 2^32,
    and after its first step C1 stays in 1 .. 2^32-1, where adding modulo
    2^32 - 1 is plain modular arithmetic shifted by one."""
    n1, n2 = cycle(synchro[0], synchro[1], sched, table, 32)
    c0, c1 = n2, n1
    s = c1 + 0x01010104
    first = s - 0xFFFFFFFF if s > MASK else s
    out = []
    for i in range(index, index + count):
        g0 = (c0 + (i + 1) * 0x01010101) & MASK
        g1 = (first - 1 + i * 0x01010104) % 0xFFFFFFFF + 1
        a, b = cycle(g0, g1, sched, table, 32)
        out.append(struct.pack("<2I", b, a))
    return b"".join(out)
