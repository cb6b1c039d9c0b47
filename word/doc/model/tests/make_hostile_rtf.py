#!/usr/bin/python3
# Makes the damaged and hostile RTF files that the paste tests feed to the model (run once; the files
# are committed in data/hostile-rtf). Each starts from a slice of the committed RTF that LibreOffice and
# the model wrote (data/rtf-peers) and is cut, flipped, stuffed with control words whose numbers and
# indexes run past every table and every 32-bit limit, unbalanced, nested, or given a bad binary run.
# The same seed always makes the same files. Usage: make_hostile_rtf.py [count]
import glob
import os
import random

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "data", "hostile-rtf")
count = int(os.sys.argv[1]) if len(os.sys.argv) > 1 else 60
rng = random.Random(20261215)

seeds = []
for path in sorted(glob.glob(os.path.join(here, "data", "rtf-peers", "*.rtf"))):
    with open(path, "rb") as f:
        data = f.read()
    seeds.append(data[:6000])

words = [b"\\par", b"\\pard", b"\\plain", b"\\b", b"\\i", b"\\ul", b"\\f", b"\\fs", b"\\cf", b"\\cb", b"\\li",
         b"\\ri", b"\\fi", b"\\sb", b"\\sa", b"\\sl", b"\\slmult", b"\\simult", b"\\qc", b"\\qj", b"\\tab",
         b"\\line", b"\\page", b"\\fonttbl", b"\\colortbl", b"\\red", b"\\green", b"\\blue", b"\\u", b"\\uc",
         b"\\bin", b"\\*", b"\\'", b"\\startbrace", b"\\endbrace", b"\\cell", b"\\stylesheet", b"\\pict"]
numbers = [b"", b"0", b"-1", b"1", b"65535", b"-32768", b"2147483647", b"-2147483648", b"4294967296",
           b"99999999999999999999", b"-99999999999999999999", b"12", b"9999"]


def control_word():
    word = rng.choice(words)
    if word == b"\\'":
        return word + bytes(rng.choice(b"0123456789abcdefXYZ{}\\") for _ in range(rng.randint(0, 2)))
    return word + rng.choice(numbers) + rng.choice([b"", b" ", b"x"])


def mutate(data):
    data = bytearray(data)
    kind = rng.randrange(8)
    if kind == 0:  # cut anywhere
        return bytes(data[:rng.randint(0, len(data))])
    if kind == 1:  # flipped bytes
        for _ in range(rng.randint(1, 40)):
            if data:
                data[rng.randrange(len(data))] = rng.randrange(256)
        return bytes(data)
    if kind == 2:  # control words with numbers past the limits, anywhere
        for _ in range(rng.randint(1, 30)):
            at = rng.randint(0, len(data))
            data[at:at] = control_word()
        return bytes(data)
    if kind == 3:  # braces taken out or put in
        for _ in range(rng.randint(1, 20)):
            at = rng.randint(0, len(data))
            if rng.random() < 0.5 and at < len(data) and data[at] in b"{}":
                del data[at]
            else:
                data[at:at] = rng.choice([b"{", b"}", b"}}}", b"{{{"])
        return bytes(data)
    if kind == 4:  # deep nesting with formats at every level
        depth = rng.randint(200, 3000)
        return b"{\\rtf1" + b"{\\b\\fs40 x" * depth + b"deep" + b"}" * rng.randint(0, depth) + bytes(data[:200])
    if kind == 5:  # tables with missing, extra and garbage entries
        fonts = b"".join(b"{\\f" + rng.choice(numbers) + b" " + bytes(rng.randrange(32, 127) for _ in
                         range(rng.randint(0, 30))) + rng.choice([b";}", b"}", b""]) for _ in range(rng.randint(0, 40)))
        colours = b"".join(rng.choice([b"\\red", b"\\green", b"\\blue", b";"]) + rng.choice(numbers)
                           for _ in range(rng.randint(0, 60)))
        return (b"{\\rtf1{\\fonttbl" + fonts + b"}{\\colortbl" + colours + b"}" +
                b"".join(control_word() + b" t" for _ in range(30)) + b"}")
    if kind == 6:  # a binary run longer or shorter than what follows
        at = rng.randint(0, len(data))
        data[at:at] = b"\\bin" + rng.choice(numbers) + b" " + bytes(rng.randrange(256) for _ in range(rng.randint(0, 64)))
        return bytes(data)
    # \u with fallbacks cut, lone surrogates and odd skip counts
    pieces = [b"{\\rtf1\\uc" + rng.choice(numbers) + b" "]
    for _ in range(rng.randint(10, 80)):
        pieces.append(b"\\u" + rng.choice(numbers + [b"-10179", b"-8704", b"55357", b"56832"]) +
                      rng.choice([b"?", b"", b"\\'3f", b" ", b"{", b"}"]))
    return b"".join(pieces) + rng.choice([b"}", b""])


os.makedirs(out, exist_ok=True)
for old in glob.glob(os.path.join(out, "*.rtf")):
    os.remove(old)
for i in range(count):
    data = rng.choice(seeds)
    start = rng.randint(0, max(0, len(data) - 1))
    data = data if rng.random() < 0.4 else data[:60] + data[start:start + rng.randint(0, 3000)]
    for _ in range(rng.randint(1, 3)):
        data = mutate(data)
    with open(os.path.join(out, "%03d.rtf" % i), "wb") as f:
        f.write(data)

# Thousands of runs whose looks differ from the next, in one paragraph: by groups, and by control
# words switched on and off over a few paragraphs.
alternating = {
    count: b"{\\rtf1" + b"{\\b x}{\\i y}" * 1500 + b"}",
    count + 1: b"{\\rtf1" + (b"\\b x\\b0 y" * 600 + b"\\par ") * 3 + b"}",
}
for i, data in alternating.items():
    with open(os.path.join(out, "%03d.rtf" % i), "wb") as f:
        f.write(data)
