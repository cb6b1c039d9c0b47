#!/usr/bin/python3
"""Makes tests/data/sums.tsv: lists of doubles and their exactly rounded sum by math.fsum.

Each line is: a case name<TAB>the list, comma-separated<TAB>the sum; every number is written as a
C hexadecimal float so that the test reads back exactly the doubles written here. The lists are
fixed or drawn from a seeded generator, so the file comes out the same on every run.

Usage: make_sum_table.py
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "sums.tsv")


def cases():
    rng = random.Random(32)
    yield "cancelling magnitudes leave the small term", [1e16, -1e16, 3.0]
    yield "cancelling magnitudes keep a tenth", [1e10, -1e10, 0.3]
    yield "one lost below the big term", [1e16, 1.0, -1e16]
    yield "eleven integers stay integral", [float(v) for v in (761438, 414531, 940129, 711133, 373861, 33658,
                                                                996341, 494122, 382731, 186211, 650595)]
    yield "eleven more integers", [float(v) for v in (281764, 213051, 736161, 644534, 371004, 478952, 857842,
                                                      992537, 768254, 376497, 392348)]
    yield "tenths", [0.1, 0.2, 0.3]
    yield "a thousand small integers", [float(i) for i in range(1, 1001)]
    yield "integers past 2^53 in between", [2.0 ** 53, 1.0, 1.0, -2.0 ** 53, 5.0]
    yield "half-way across several parts", [1e-16, 1.0, 1e16]
    yield "hundreds of orders of magnitude", [1e100, 1.0, -1e100, 1e-100, 1e50, -1e50]
    yield "near the top of the range", [1e308, -1e308, 1.0, 1e307, -1e307]
    yield "mixed signs", [rng.choice((-1, 1)) * rng.uniform(0, 1000) for _ in range(500)]
    yield "mixed magnitudes", [rng.choice((-1, 1)) * 10.0 ** rng.uniform(-20, 20) for _ in range(300)]
    yield "a tenth a thousand times", [0.1] * 1000
    yield "harmonic terms", [1.0 / i for i in range(1, 2001)]
    yield "money amounts", [round(rng.uniform(-5000, 5000), 2) for _ in range(400)]


def main():
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("# Made by tools/make_sum_table.py with math.fsum; do not edit.\n")
        for name, values in cases():
            f.write("%s\t%s\t%s\n" % (name, ",".join(v.hex() for v in values), math.fsum(values).hex()))


if __name__ == "__main__":
    main()
