#!/usr/bin/python3
"""The size PIL reports for every picture a .ppt serves, for the picture decoding test.

The served bytes are found as ppt_pictures_fonts.py finds them (olefile, the blip store's offsets into
"Pictures", zlib for compressed metafiles); PIL opens them from memory and reports width and height in
pixels (metafiles at PIL's 72 dots per inch). A picture PIL cannot open prints "unreadable" with the
reason's class name.

Run with /usr/bin/python3 (PIL and olefile import only there) from the project root:
    slides/ppt/tests/ppt_picture_sizes.py > slides/ppt/tests/data/ppt_picture_sizes.txt
"""
import io
import os
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ppt_pictures_fonts  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE)))), "shared",
                      "corpus", "ole2", "ppt")
DECKS = ["pictures.ppt", "ppt_with_png.ppt", "54541_cropped_bitmap.ppt"]


def main():
    for name in DECKS:
        print("== %s" % name)
        d, pictures, at, length = ppt_pictures_fonts.document(os.path.join(CORPUS, name))
        if pictures is None:
            continue
        for i, kind, data in ppt_pictures_fonts.served_pictures(d, pictures, at, length):
            if kind is None:
                continue
            try:
                with Image.open(io.BytesIO(data)) as image:
                    print("picture %d kind=%d size=%dx%d" % (i, kind, image.size[0], image.size[1]))
            except Exception as e:  # a kind PIL has no reader for
                print("picture %d kind=%d unreadable %s" % (i, kind, type(e).__name__))


if __name__ == "__main__":
    main()
