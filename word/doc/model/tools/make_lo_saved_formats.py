#!/usr/bin/python3
# Makes, once, what LibreOffice (python-uno) reads of the formats of .doc files our model edited and
# saved: DWordModelLibreOfficeTest.SavedFormatsReadBackAsLibreOfficeReadsThem writes its saved files into
# a folder when TESSARY_SAVED_FORMATS_DIR names one; this script runs it so and reads every saved file as
# make_lo_paragraphs.py reads the corpus (per paragraph outside tables its alignment, list label and
# style, per text portion its length, bold, italic, font and size), one table per document under
# word/doc/model/tests/data/lo-saved-formats/. The tests never need LibreOffice.
#
#   make_lo_saved_formats.py BUILD_FOLDER
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from make_lo_paragraphs import read_with_own_office  # noqa: E402

root = os.path.normpath(os.path.join(here, "..", "..", "..", ".."))
out_dir = os.path.join(root, "word", "doc", "model", "tests", "data", "lo-saved-formats")


def main():
    build = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as saved:
        env = dict(os.environ, TESSARY_SAVED_FORMATS_DIR=saved)
        subprocess.run([os.path.join(build, "tests", "WordDocModelTests"),
                        "--gtest_filter=DWordModelLibreOfficeTest.SavedFormatsReadBackAsLibreOfficeReadsThem"],
                       env=env, check=True)
        for name in sorted(n for n in os.listdir(saved) if n.endswith(".doc")):
            rows = read_with_own_office(os.path.join(saved, name))
            if rows is None:
                print("LibreOffice did not open %s" % name, file=sys.stderr)
                continue
            with open(os.path.join(out_dir, name + ".tsv"), "w", encoding="utf-8") as f:
                f.write("\n".join(rows) + "\n")


main()
