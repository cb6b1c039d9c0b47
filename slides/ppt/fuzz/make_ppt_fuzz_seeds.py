#!/usr/bin/python3
"""Writes the fuzz seeds of PptSlideFuzz: the "PowerPoint Document" streams of small corpus decks.

Run once from the project root with /usr/bin/python3 (olefile imports only there):
    slides/ppt/fuzz/make_ppt_fuzz_seeds.py
"""
import os

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "ole2", "ppt")
OUT = os.path.join(ROOT, "slides", "ppt", "fuzz", "seeds")
DECKS = ["basic_test_ppt_file.ppt", "bullets.ppt", "with_textbox.ppt", "Single_Coloured_Page_With_Fonts_and_Alignments.ppt",
         "empty_textbox.ppt", "text_shapes.ppt", "42485.ppt", "WithLinks.ppt"]

for name in DECKS:
    with olefile.OleFileIO(os.path.join(CORPUS, name)) as ole:
        data = ole.openstream("PowerPoint Document").read()
    if len(data) > 131072:
        continue
    with open(os.path.join(OUT, os.path.splitext(name)[0] + ".bin"), "wb") as f:
        f.write(data)
