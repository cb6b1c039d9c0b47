#!/usr/bin/python3
# Makes Rc4Vectors.inc: the key streams of the published RC4 test keys (the 0x01 0x02 ... keys and the
# fixed 24-byte key, cut to 40 to 256 bits) at the published offsets, from python3-cryptography's ARC4.
import warnings
warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms

OFFSETS = [0, 16, 240, 256, 496, 512, 752, 768, 1008, 1024, 1520, 1536, 2032, 2048, 3056, 3072, 4080, 4096]
LENGTHS = [5, 7, 8, 10, 16, 24, 32]
FIXED = bytes.fromhex("c109163908ebe51debb46227c6cc8b37641910833222772a")

def stream(key, n):
    enc = Cipher(algorithms.ARC4(key), mode=None).encryptor()
    return enc.update(bytes(n))

keys = [bytes(range(1, n + 1)) for n in LENGTHS] + [FIXED[:n] for n in LENGTHS if n <= len(FIXED)]
with open("Rc4Vectors.inc", "w") as out:
    out.write("// Made by make_rc4_vectors.py: {key, offset, 16 key-stream bytes}.\n")
    for key in keys:
        ks = stream(key, 4096 + 16)
        for off in OFFSETS:
            out.write('{"%s", %d, "%s"},\n' % (key.hex(), off, ks[off:off + 16].hex()))
