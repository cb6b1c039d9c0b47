#!/usr/bin/python3
"""Encrypts the streams of a plain .doc under a password with RC4 (the binary RC4 scheme), for the tests
and benchmarks that need an encrypted document too large to commit. The reading is olefile's and the
cipher hashlib's MD5 with cryptography's RC4 (make_encrypted_docs.py), so nothing is shared with the
model. Block keys take the block number in 32 bits, as they must past block 65535 (32 MB).

    /usr/bin/python3 word/doc/model/tools/encrypt_doc_streams.py PLAIN.doc PASSWORD OUT_FOLDER

Writes OUT_FOLDER/WordDocument and OUT_FOLDER/<table stream name> (and OUT_FOLDER/Data when the document
has one): the streams to store in place of the plain ones. The table stream gets the 52-byte encryption
header in front, so every table offset of the FIB moves by 52; the FIB is marked encrypted with lKey 52.
Exits 77 when a python module it needs is missing.
"""
import os
import struct
import sys

try:
    import olefile  # noqa: F401  (make_encrypted_docs needs it)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_encrypted_docs as enc
except ImportError as missing:
    print("missing python module:", missing, file=sys.stderr)
    sys.exit(77)

HEADER = 52
FLAG_ENCRYPTED = 0x0100


def fc_lcb_pairs(word):
    """The offset of the FIB's fc/lcb array and its pair count, walking csw, cslw and cbRgFcLcb."""
    at = 32
    csw = struct.unpack_from("<H", word, at)[0]
    at += 2 + 2 * csw
    cslw = struct.unpack_from("<H", word, at)[0]
    at += 2 + 4 * cslw
    count = struct.unpack_from("<H", word, at)[0]
    at += 2
    if at + 8 * count > len(word):
        raise ValueError("the FIB's fc/lcb array runs past the stream")
    return at, count


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    plain, password, out = sys.argv[1:]
    streams = enc.read_streams(plain)
    word = bytearray(streams["WordDocument"])
    table_name = enc.table_name(word)
    if struct.unpack_from("<H", word, 10)[0] & FLAG_ENCRYPTED:
        raise ValueError(plain + " is already encrypted")

    # Every fc of the array is an offset into the table stream; empty entries are left as they are.
    first, count = fc_lcb_pairs(word)
    for i in range(count):
        fc, lcb = struct.unpack_from("<II", word, first + 8 * i)
        if lcb:
            struct.pack_into("<I", word, first + 8 * i, fc + HEADER)
    struct.pack_into("<H", word, 10, struct.unpack_from("<H", word, 10)[0] | FLAG_ENCRYPTED)
    struct.pack_into("<I", word, 14, HEADER)  # lKey: the header's size

    salt = enc.hashlib.md5(b"salt of " + password.encode("utf-8")).digest()
    verifier = enc.hashlib.md5(b"verifier of " + password.encode("utf-8")).digest()
    truncated = enc.truncated_hash(password, salt)
    sealed = enc.rc4(enc.block_key(truncated, 0), verifier + enc.hashlib.md5(verifier).digest())
    header = struct.pack("<HH", 1, 1) + salt + sealed
    assert len(header) == HEADER

    plain_streams = {"WordDocument": bytes(word), table_name: header + streams[table_name]}
    if "Data" in streams:
        plain_streams["Data"] = streams["Data"]
    os.makedirs(out, exist_ok=True)
    for name, data in plain_streams.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(enc.crypt_stream(data, truncated, enc.PLAIN[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
