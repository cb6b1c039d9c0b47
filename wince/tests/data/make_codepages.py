#!/usr/bin/python3
# Writes codepages.tsv: sample texts in every code page the host layer converts,
# with the bytes python's codecs give for them. Run once; the output is committed.
import codecs, os

SAMPLES = {
    1252: ["Hello, world", "caf\u00e9 na\u00efve \u00c5ngstr\u00f6m \u00df \u00ff",
           "\u20ac \u201cquoted\u201d \u2018single\u2019 \u2013 \u2014 \u2026 \u2122 \u0152\u0153 \u0160\u0161 \u017d\u017e \u0178",
           "\u00a0\u00a9\u00ae\u00b0\u00b1\u00bc\u00bd\u00be\u00d7\u00f7"],
    10000: ["Hello", "caf\u00e9 \u00c4\u00d6\u00dc \u00e4\u00f6\u00fc \u00df", "\u20ac \u2020 \u00b0 \u00a9 \u2122 \u2260 \u221e \u03c0 \u2211 \u00ab\u00bb \u2026 \uf8ff",
            "\u201c\u201d\u2018\u2019 \u2013\u2014 \u00f7 \u25ca \u00ff \u0178 \u2044 \ufb01\ufb02"],
    932: ["abc 123", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", "\uff76\uff80\uff76\uff85 \u3053\u3093\u306b\u3061\u306f\u3002\u300c\u5f15\u7528\u300d",
          "\u2460\u2461\u2162 \u3231 \u337b \u8868 \u80fd \u5341", "\uff08\uff11\uff09\uff0a\u203b\u2015"],
    936: ["abc 123", "\u4e2d\u6587\u6587\u672c\uff0c\u7b80\u4f53\u5b57\u3002", "\u4f60\u597d\uff0c\u4e16\u754c\uff01 \u201c\u5f15\u53f7\u201d",
          "\u9f98\u9f99 \u00b7 \u2014 \u2026 \u3000 \u2116"],
    950: ["abc 123", "\u7e41\u9ad4\u4e2d\u6587\u6587\u5b57\u3002", "\u81fa\u7063 \u9999\u6e2f \u6fb3\u9580\uff0c\u4f60\u597d\uff01",
          "\u529f \u8a31 \u84cb \u2027 \u2014 \u2026 \u3000"],
    65001: ["plain", "caf\u00e9 \u65e5\u672c \u0416 \u20ac", "emoji \U0001F600 and \U00010348", "\uffff\ufeff end"],
    1200: ["plain", "caf\u00e9 \u65e5\u672c", "pair \U0001F600"],
    1201: ["plain", "caf\u00e9 \u65e5\u672c", "pair \U0001F600"],
}
NAMES = {1252: "cp1252", 10000: "mac_roman", 932: "cp932", 936: "cp936", 950: "cp950", 65001: "utf-8",
         1200: "utf-16-le", 1201: "utf-16-be"}

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "codepages.tsv"), "w") as f:
    f.write("# code page, UTF-16LE text (hex), bytes in the code page (hex)\n")
    for cp, texts in SAMPLES.items():
        for t in texts:
            f.write("%d\t%s\t%s\n" % (cp, t.encode("utf-16-le").hex(), codecs.encode(t, NAMES[cp]).hex()))
