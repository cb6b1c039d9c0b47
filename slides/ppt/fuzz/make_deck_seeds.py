#!/usr/bin/env python3
"""Copies the seeds of the whole-deck fuzz targets (committed): PptModelFuzz's small .ppt files into
slides/ppt/fuzz/deck-seeds and PptxDeckFuzz's small .pptx packages into slides/pptx/fuzz/deck-seeds, from
the tree's own fixtures and blank presentations and from small decks of the shared corpus (Apache-2.0, from
Apache POI's test data). Run once from anywhere, with the corpus beside the project."""
import os
import shutil

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
SEEDS = {
    "slides/ppt/fuzz/deck-seeds": [
        "slides/ppt/tests/data/numbered_lists.ppt", "slides/app/blank/blank.ppt",
        "corpus:ole2/ppt/Single_Coloured_Page.ppt", "corpus:ole2/ppt/with_textbox.ppt",
        "corpus:ole2/ppt/text_shapes.ppt", "corpus:ole2/ppt/WithComments.ppt",
    ],
    "slides/pptx/fuzz/deck-seeds": [
        "slides/pptx/tests/data/by_paragraph_builds.pptx", "slides/app/blank/blank.pptx",
        "corpus:ooxml/pptx/49386-null_dates.pptx", "corpus:ooxml/pptx/table_test.pptx",
    ],
}

for folder, sources in SEEDS.items():
    target = os.path.join(ROOT, folder)
    os.makedirs(target, exist_ok=True)
    for source in sources:
        path = os.path.join(CORPUS, source[7:]) if source.startswith("corpus:") else os.path.join(ROOT, source)
        shutil.copyfile(path, os.path.join(target, os.path.basename(path)))
