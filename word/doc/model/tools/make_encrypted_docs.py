#!/usr/bin/python3
"""Makes the encrypted .doc fixtures of the password tests once, with peers that share no code with
the model: LibreOffice (through python-uno) saves documents with a password and reads the corpus's
RC4 document with its password; a test-side decryptor and encryptor (hashlib's MD5, cryptography's RC4,
olefile) decrypt LibreOffice's file and encrypt it again under a 40-character password.

    /usr/bin/python3 word/doc/model/tools/make_encrypted_docs.py CORPUS_FOLDER

Writes into word/doc/model/tests/data/encrypted/:
  lo_secret.doc       LibreOffice's save of the builder's lines50.doc with the password "secret"
  long_password.doc   the same document encrypted by this script under LONG_PASSWORD
  lo_secret.txt       LibreOffice's text of lo_secret.doc (opened with its password)
  tika.txt            LibreOffice's text of the corpus's password_tika_binaryrc4.doc with "tika"
"""
import contextlib
import hashlib
import os
import shutil
import struct
import sys
import tempfile

import olefile
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))  # the office that encrypts
OUT = os.path.join(HERE, "..", "tests", "data", "encrypted")
LONG_PASSWORD = "Forty characters of password, 1234567890"  # 40 characters
assert len(LONG_PASSWORD) == 40

BLOCK = 512
PLAIN = {"WordDocument": 68, "0Table": 52, "1Table": 52, "Data": 0}


def rc4(key, data):
    return Cipher(algorithms.ARC4(key), mode=None).encryptor().update(data)


def truncated_hash(password, salt):
    h0 = hashlib.md5(password.encode("utf-16-le")).digest()
    return hashlib.md5((h0[:5] + salt) * 16).digest()[:5]


def block_key(truncated, n):
    return hashlib.md5(truncated + struct.pack("<I", n)).digest()


def crypt_stream(data, truncated, plain):
    out = bytearray()
    for i in range(0, len(data), BLOCK):
        out += rc4(block_key(truncated, i // BLOCK), data[i:i + BLOCK])
    out[:plain] = data[:plain]
    return bytes(out)


def table_name(word):
    return "1Table" if struct.unpack_from("<H", word, 10)[0] & 0x0200 else "0Table"


def check_password(header, password):
    truncated = truncated_hash(password, header[4:20])
    plain = rc4(block_key(truncated, 0), header[20:52])
    return truncated if hashlib.md5(plain[:16]).digest() == plain[16:] else None


def read_streams(path):
    with olefile.OleFileIO(path) as ole:
        word = ole.openstream("WordDocument").read()
        names = [table_name(word)] + (["Data"] if ole.exists("Data") else [])
        return {"WordDocument": word, **{n: ole.openstream(n).read() for n in names}}


def write_streams(source, target, streams):
    shutil.copyfile(source, target)
    with olefile.OleFileIO(target, write_mode=True) as ole:
        for name, data in streams.items():
            ole.write_stream(name, data)


def decrypt_doc(source, password, target):
    """Writes a plain copy of an encrypted document (its FIB no longer marked encrypted)."""
    streams = read_streams(source)
    table = table_name(streams["WordDocument"])
    truncated = check_password(streams[table][:52], password)
    if truncated is None:
        raise ValueError("wrong password for " + source)
    plain = {n: crypt_stream(d, truncated, PLAIN[n]) for n, d in streams.items()}
    word = bytearray(plain["WordDocument"])
    struct.pack_into("<H", word, 10, struct.unpack_from("<H", word, 10)[0] & ~0x0100)
    plain["WordDocument"] = bytes(word)
    write_streams(source, target, plain)


def encrypt_doc(source, password, target):
    """Encrypts a document whose table stream starts with an encryption header under a new password."""
    streams = read_streams(source)
    table = table_name(streams["WordDocument"])
    salt = hashlib.md5(b"salt of " + password.encode("utf-8")).digest()
    verifier = hashlib.md5(b"verifier of " + password.encode("utf-8")).digest()
    truncated = truncated_hash(password, salt)
    encrypted = rc4(block_key(truncated, 0), verifier + hashlib.md5(verifier).digest())
    header = struct.pack("<HH", 1, 1) + salt + encrypted
    streams[table] = header + streams[table][52:]
    word = bytearray(streams["WordDocument"])
    struct.pack_into("<H", word, 10, struct.unpack_from("<H", word, 10)[0] | 0x0100)
    streams["WordDocument"] = bytes(word)
    out = {n: crypt_stream(d, truncated, PLAIN[n]) for n, d in streams.items()}
    # The encrypting pass keeps the plain starts, the header among them.
    write_streams(source, target, out)


class Office:
    """A headless LibreOffice driven through python-uno."""

    def __init__(self):
        import uno
        from libreoffice_peer import office
        self.uno = uno
        self.work = tempfile.mkdtemp()
        self.session = contextlib.ExitStack()
        _, self.desktop = self.session.enter_context(office())

    def props(self, **values):
        from libreoffice_peer import prop
        return tuple(prop(k, v) for k, v in values.items())

    def load(self, path, password=None):
        extra = {"Password": password} if password is not None else {}
        return self.desktop.loadComponentFromURL(self.uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                 self.props(Hidden=True, **extra))

    def save(self, doc, path, filter_name, password=None):
        extra = {"Password": password} if password is not None else {}
        doc.storeToURL(self.uno.systemPathToFileUrl(os.path.abspath(path)),
                       self.props(FilterName=filter_name, Overwrite=True, **extra))

    def text(self, path, password=None):
        doc = self.load(path, password)
        out = os.path.join(self.work, "text.txt")
        self.save(doc, out, "Text (encoded)")
        doc.close(True)
        with open(out, encoding="utf-8", errors="replace") as f:
            return f.read().lstrip("\ufeff")

    def close(self):
        self.session.close()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    corpus = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    office = Office()
    try:
        source = os.path.join(ROOT, "word", "doc", "builder", "tests", "data", "lines50.doc")
        doc = office.load(source)
        lo_secret = os.path.join(OUT, "lo_secret.doc")
        office.save(doc, lo_secret, "MS Word 97", "secret")
        doc.close(True)
        with open(os.path.join(OUT, "lo_secret.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write(office.text(lo_secret, "secret"))
        with open(os.path.join(OUT, "tika.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write(office.text(os.path.join(corpus, "encrypted", "password_tika_binaryrc4.doc"), "tika"))
    finally:
        office.close()
    work = tempfile.mkdtemp()
    try:
        plain = os.path.join(work, "plain.doc")
        decrypt_doc(lo_secret, "secret", plain)
        encrypt_doc(plain, LONG_PASSWORD, os.path.join(OUT, "long_password.doc"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
