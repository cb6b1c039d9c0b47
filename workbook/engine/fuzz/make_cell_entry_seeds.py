#!/usr/bin/env python3
"""Writes the cell entry fuzz target's seeds into cell-entry-seeds/: a format byte and a UTF-16LE entry
of each kind. Run once; the outputs are committed."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRIES = ["12", "-3.5e4", "12%", "1,234.50", "$1,000", "\u20ac 12,50", "3/14/2024", "14:30:05", "2024-03-14 8:00",
           "TRUE", "#DIV/0!", "'0012", "text\nwith a line feed", "=1+2*3", "=SUM(A1:B3)/COUNT(A:A)",
           "=IF(A1>2,\"x\",VLOOKUP(B1,Sheet2!A1:C9,3,FALSE))", "=DATE(2024,2,30)+TIME(25,0,0)",
           "=Sheet1!$A$1&\"\u00e9\"", "={1,2;3,4}", "=(", "=SUM(", "1 1/2", "0.5E+", "   42   "]
os.makedirs(os.path.join(HERE, "cell-entry-seeds"), exist_ok=True)
for i, entry in enumerate(ENTRIES):
    with open(os.path.join(HERE, "cell-entry-seeds", "entry%02d" % i), "wb") as f:
        f.write(bytes([i % 8]) + entry.encode("utf-16-le"))
