#!/usr/bin/python3
# The LibreOffice reading of the documents Scribon saved in its end-to-end runs (ScribonEndToEnd): runs
# those tests once with the saved files kept, converts each to flat ODF with LibreOffice and looks for
# what each run did (formats, lists, bookmark, link, table, the replacement). Writes
# end_to_end_peers.txt beside itself; commit it. The tests never need LibreOffice.
#
#   make_end_to_end_peers.py <build folder>
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))

# What to look for in the flat ODF, and the pattern that shows it.
CHECKS = [
    ("typed words", r"Alpha beta"),
    ("bold", r'fo:font-weight="bold"'),
    ("14pt", r'fo:font-size="14pt"'),
    ("red", r'fo:color="#ff0000"'),
    ("Arial", r'style:font-name="Arial"'),
    ("superscript", r'style:text-position="super'),
    ("centred", r'fo:text-align="center"'),
    ("left indent 1.25cm", r'fo:margin-left="(0\.492\d*in|1\.25\d*cm)"'),
    ("space after 12pt", r'fo:margin-bottom="(0\.166\d*in|0\.423\d*cm|12pt)"'),
    ("line exactly 12pt", r'fo:line-height="(0\.166\d*in|0\.423\d*cm|12pt)"'),
    ("a list", r"<text:list[ >]"),
    ("bookmark Spot", r'text:bookmark(-start)? text:name="Spot"'),
    ("hyperlink", r'xlink:href="http://example\.org/?"'),
    ("pasted word", r"Pasted "),
    ("replaced", r"The cat and the cat"),
    ("no fox left", "!fox"),
    ("redone word there", r"Kept"),
    ("undone word gone", "!Dropped"),
    ("3 x 2 table (.doc runs only)", r"<table:table-column[^>]*table:number-columns-repeated=\"3\"|(<table:table-column [^>]*/>\s*){3}"),
]


def libreoffice(path, scratch):
    out = os.path.join(scratch, "lo")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(scratch, "profile"), "--headless",
                    "--convert-to", "fodt", "--outdir", out, path], check=True, capture_output=True)
    text = open(os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".fodt"), encoding="utf-8").read()
    flat = re.sub(r"<[^>]+>", "", text)
    found = []
    for label, pattern in CHECKS:
        # Words are looked for in the text without its markup; "!" marks words that must be gone.
        if pattern.startswith("!"):
            hit = pattern[1:] not in flat
        else:
            hit = re.search(pattern, flat if label in ("typed words", "pasted word", "replaced", "redone word there")
                            else text, re.S)
        found.append("%s: %s" % (label, "yes" if hit else "no"))
    return found


def main():
    build = sys.argv[1]
    scratch = tempfile.mkdtemp()
    try:
        saved = os.path.join(scratch, "saved")
        env = dict(os.environ, TESSARY_END_TO_END_OUTPUT=saved)
        subprocess.run([os.path.join(build, "tests", "ScribonSampleTest"), "--gtest_filter=ScribonEndToEnd.*"],
                       env=env, check=True, capture_output=True)
        report = []
        for name in sorted(os.listdir(saved)):
            report.append("# %s, as Scribon saved it, read by LibreOffice" % name)
            report += libreoffice(os.path.join(saved, name), scratch)
        with open(os.path.join(here, "end_to_end_peers.txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(report) + "\n")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
