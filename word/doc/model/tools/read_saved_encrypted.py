#!/usr/bin/python3
"""Reads the encrypted documents the model saved (word/doc/model/tests/data/encrypted/saved_*.doc,
written by DWordModelEncryptionTest with TESSARY_UPDATE_GOLDEN set) with the peers once: LibreOffice
opens each with its password, and the test-side decryptor's plain copy goes through antiword. The texts
go beside them as saved_*.libreoffice.txt and saved_*.antiword.txt. LibreOffice opens no document under
a 40-character password (neither the model's nor the test-side encryptor's), so that one is read by
antiword only.

    /usr/bin/python3 word/doc/model/tools/read_saved_encrypted.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_encrypted_docs as peers  # noqa: E402

# name: (password, whether LibreOffice can open it)
PASSWORDS = {"saved_secret.doc": ("secret", True), "saved_long_password.doc": (peers.LONG_PASSWORD, False)}


def main():
    office = peers.Office()
    work = tempfile.mkdtemp()
    try:
        for name, (password, by_office) in PASSWORDS.items():
            path = os.path.join(peers.OUT, name)
            stem = os.path.join(peers.OUT, name[:-4])
            if by_office:
                with open(stem + ".libreoffice.txt", "w", encoding="utf-8", newline="\n") as f:
                    f.write(office.text(path, password))
            plain = os.path.join(work, "plain.doc")
            peers.decrypt_doc(path, password, plain)
            text = subprocess.run(["antiword", "-m", "UTF-8.txt", "-w", "0", plain], check=True,
                                  capture_output=True).stdout.decode("utf-8")
            with open(stem + ".antiword.txt", "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    finally:
        office.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
