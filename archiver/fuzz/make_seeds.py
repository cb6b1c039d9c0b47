#!/usr/bin/python3
"""Writes the zip fuzz target's seeds: a small tree of stored and deflated entries, an archive
encrypted with the traditional zip cipher, and an archive of an end record alone."""
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'seeds')
os.makedirs(out, exist_ok=True)
fixed = (1990, 1, 1, 0, 0, 0)


def entry(name, compress=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, fixed)
    info.compress_type = compress
    return info


with zipfile.ZipFile(os.path.join(out, 'tree.zip'), 'w') as z:
    z.writestr(entry('a/b/c.txt'), bytes((i * 7) % 251 for i in range(600)))
    z.writestr(entry('docs/x', zipfile.ZIP_STORED), b'x-stored')
    z.writestr(entry('empty/', zipfile.ZIP_STORED), b'')
    z.writestr(entry('caf\u00e9/\u20ac.txt'), b'utf8')


def crc_update(crc, byte):
    return zlib.crc32(bytes([byte]), crc ^ 0xffffffff) ^ 0xffffffff


def encrypt(password, plain, check):
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(c):
        keys[0] = crc_update(keys[0], c)
        keys[1] = (keys[1] + (keys[0] & 0xff)) & 0xffffffff
        keys[1] = (keys[1] * 134775813 + 1) & 0xffffffff
        keys[2] = crc_update(keys[2], keys[1] >> 24)

    for c in password:
        update(c)
    result = bytearray()
    for c in bytes(11) + bytes([check]) + plain:
        t = (keys[2] | 2) & 0xffff
        result.append(c ^ (((t * (t ^ 1)) >> 8) & 0xff))
        update(c)
    return bytes(result)


def encrypted_archive(password, name, body):
    crc = zlib.crc32(body)
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    data = encrypt(password, packer.compress(body) + packer.flush(), crc >> 24)
    fields = (20, 1, 8, 0, 0x2100, crc, len(data), len(body), len(name), 0)
    local = b'PK\x03\x04' + struct.pack('<HHHHHIIIHH', *fields) + name + data
    central = b'PK\x01\x02' + struct.pack('<HHHHHHIIIHHHHHII', 20, *fields, 0, 0, 0, 0, 0) + name
    end = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


with open(os.path.join(out, 'encrypted.zip'), 'wb') as f:
    f.write(encrypted_archive(b'secret', b'locked.txt', b'locked text ' * 20))
with open(os.path.join(out, 'empty.zip'), 'wb') as f:
    f.write(b'PK\x05\x06' + bytes(18))
