#!/usr/bin/python3
# Test peer for the compound-file engine: a small reader written apart from the
# engine that reads one directory entry's stream by its own walk of the header,
# FAT, MiniFAT and mini stream. The tests hand it every stream the engine handed
# out (by entry number, with a digest of the bytes) and it reports each one it
# reads differently or cannot read at all.
#
#   ole_walk.py MANIFEST
#
# MANIFEST lines, tab-separated:
#   FILE <path>                 a compound file as stored
#   CASE <offset> <xor>         the same file with the byte at offset xored
#                               (offset -1: the file as it stands)
#   S <entry> <size> <md5>      a stream the engine read from this case
# Output: one "MISMATCH ..." line per difference, then "CHECKED <n>".
#
# The reading rules are the engine's own (the ones it documents): a stream is
# read through its whole chain or not at all, sizes below the cutoff live in the
# mini stream (the root's FAT chain), and a version-4 size with a high word is
# beyond reach.
import hashlib
import struct
import sys

END_OF_CHAIN = 0xFFFFFFFE
FREE = 0xFFFFFFFF


class Refused(Exception):
    pass


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


class Container:
    def __init__(self, data):
        self.data = data
        if len(data) < 512 or data[:8] != bytes.fromhex("d0cf11e0a1b11ae1"):
            raise Refused("no header")
        shift = u16(data, 30)
        if shift not in (9, 12) or u16(data, 32) != 6:
            raise Refused("geometry")
        self.ss = 1 << shift
        if len(data) < self.ss:
            raise Refused("short")
        self.file_sectors = (len(data) + self.ss - 1) // self.ss - 1
        self.cutoff = u32(data, 56)
        self.fat = self._load_fat()
        self.dir = self.chain(self.fat, u32(data, 48))
        mini_fat_start = u32(data, 60)
        self.mini_fat = []
        if mini_fat_start not in (END_OF_CHAIN, FREE):
            for s in self.chain(self.fat, mini_fat_start):
                self.mini_fat += self.table(self.sector(s))

    def sector(self, s):
        at = (s + 1) * self.ss
        if at + self.ss > len(self.data):
            raise Refused("sector %d beyond the file" % s)
        return self.data[at:at + self.ss]

    def table(self, raw):
        return list(struct.unpack("<%dI" % (len(raw) // 4), raw))

    def _load_fat(self):
        count = u32(self.data, 44)
        if count > self.file_sectors:
            raise Refused("FAT count")
        header = [u32(self.data, 76 + 4 * i) for i in range(109)]
        if count == 0:
            # Writers that leave the count at 0 list the FAT in the header only.
            while count < 109 and header[count] < self.file_sectors:
                count += 1
        listed = header[:count]
        difat = u32(self.data, 68)
        seen = 0
        per = self.ss // 4
        while len(listed) < count:
            if difat >= self.file_sectors or seen >= self.file_sectors:
                raise Refused("DIFAT")
            raw = self.table(self.sector(difat))
            listed += raw[:per - 1][:count - len(listed)]
            difat = raw[per - 1]
            seen += 1
        fat = []
        for s in listed:
            if s >= self.file_sectors:
                raise Refused("FAT sector")
            fat += self.table(self.sector(s))
        return fat

    def chain(self, table, start):
        out = []
        s = start
        while s != END_OF_CHAIN:
            if s >= len(table) or len(out) >= len(table):
                raise Refused("chain")
            out.append(s)
            s = table[s]
        return out

    def entry(self, index):
        per = self.ss // 128
        if index >= len(self.dir) * per:
            raise Refused("entry beyond the directory")
        at = (self.dir[index // per] + 1) * self.ss + (index % per) * 128
        raw = self.data[at:at + 128]
        if len(raw) < 128:
            raise Refused("directory beyond the file")
        size = u32(raw, 120)
        if self.ss != 512 and u32(raw, 124) != 0:
            size = 0xFFFFFFFF
        return u32(raw, 116), size

    def read(self, index):
        start, size = self.entry(index)
        if size == 0:
            return b""
        mini = index != 0 and size < self.cutoff
        unit = 64 if mini else self.ss
        links = self.chain(self.mini_fat if mini else self.fat, start)
        units = (size + unit - 1) // unit
        if len(links) < units:
            raise Refused("chain shorter than the stream")
        if mini:
            root_start, _ = self.entry(0)
            holder = self.chain(self.fat, root_start)
        out = bytearray()
        for k in range(units):
            n = min(unit, size - k * unit)
            if mini:
                at = links[k] * 64
                if at // self.ss >= len(holder):
                    raise Refused("mini sector beyond the mini stream")
                offset = (holder[at // self.ss] + 1) * self.ss + at % self.ss
            else:
                offset = (links[k] + 1) * self.ss
            if offset + n > len(self.data):
                raise Refused("stream beyond the file")
            out += self.data[offset:offset + n]
        return bytes(out)


def check(path, case, streams, report, files={}):
    if path not in files:
        with open(path, "rb") as f:
            files[path] = f.read()
    data = bytearray(files[path])
    offset, xor = case
    if offset >= 0:
        data[offset] ^= xor
    where = "%s (byte %d ^ 0x%x)" % (path, offset, xor) if offset >= 0 else path
    try:
        c = Container(bytes(data))
    except Exception as e:
        for entry, _, _ in streams:
            report("MISMATCH %s: entry %d read by the engine, the file refused: %s" % (where, entry, e))
        return
    for entry, size, digest in streams:
        try:
            theirs = c.read(entry)
        except Exception as e:
            report("MISMATCH %s: entry %d read by the engine, refused here: %s" % (where, entry, e))
            continue
        if len(theirs) != size or hashlib.md5(theirs).hexdigest() != digest:
            report("MISMATCH %s: entry %d differs (%d vs %d bytes)" % (where, entry, size, len(theirs)))


def main():
    cases = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "FILE":
                path = parts[1]
            elif parts[0] == "CASE":
                cases.append((path, (int(parts[1]), int(parts[2])), []))
            elif parts[0] == "S":
                cases[-1][2].append((int(parts[1]), int(parts[2]), parts[3]))
    checked = 0
    for path, case, streams in cases:
        check(path, case, streams, print)
        checked += len(streams)
    print("CHECKED %d" % checked)


if __name__ == "__main__":
    main()
