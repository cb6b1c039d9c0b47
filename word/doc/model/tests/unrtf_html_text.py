#!/usr/bin/python3
# The text of unrtf's HTML (its text mode writes every character above 127 as "?"): tags dropped,
# entities read, <br> as a line end, and a pair of surrogate entities joined into one character.
# Usage: unrtf_html_text.py IN.html > OUT.txt
import html
import re
import sys

with open(sys.argv[1], encoding="utf-8", errors="replace") as source:
    page = source.read()
body = page[page.find("<body"):]
body = body[body.find(">") + 1:]
body = body.replace("\n", "")
body = re.sub(r"<br\s*/?>", "\n", body, flags=re.I)
body = re.sub(r"<[^>]*>", "", body)


def pair(m):
    high, low = int(m.group(1)), int(m.group(2))
    if 0xD800 <= high <= 0xDBFF and 0xDC00 <= low <= 0xDFFF:
        return "&#%d;" % (0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00))
    return m.group(0)


body = re.sub(r"&#(\d+);&#(\d+);", pair, body)
sys.stdout.buffer.write(html.unescape(body).encode("utf-8", "replace"))
