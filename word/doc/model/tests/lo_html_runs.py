#!/usr/bin/python3
# Reduces LibreOffice's HTML of a document to its paragraphs and runs, one line each, for the tests to
# compare with the model's formats without parsing HTML themselves:
#   P <tab> alignment (left, center, right, justify)
#   R <tab> bold <tab> italic <tab> underline <tab> size in half-points or - <tab> colour as rrggbb or -
#     <tab> text (UTF-8; tabs and line ends inside it written as \t and \n, a backslash as \\)
# Usage: lo_html_runs.py IN.html > OUT.txt
import html.parser
import re
import sys


class Runs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, what it sets)
        self.out = []
        self.in_body = False
        self.in_paragraph = False

    def current(self):
        look = {"b": 0, "i": 0, "u": 0, "size": "-", "colour": "-"}
        for _, sets in self.stack:
            look.update(sets)
        return look

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "body":
            self.in_body = True
            return
        if not self.in_body:
            return
        sets = {}
        if tag in ("p", "h1", "h2", "h3", "h4", "h5", "h6", "li"):
            align = attrs.get("align", "left")
            style = attrs.get("style") or ""
            m = re.search(r"text-align:\s*([a-z]+)", style)
            if m:
                align = m.group(1)
            self.out.append("P\t" + align)
            self.in_paragraph = True
        elif tag == "b" or tag == "strong":
            sets["b"] = 1
        elif tag == "i" or tag == "em":
            sets["i"] = 1
        elif tag == "u":
            sets["u"] = 1
        elif tag == "br":
            self.text("\n")
            return
        if tag in ("font", "span"):
            style = attrs.get("style") or ""
            m = re.search(r"font-size:\s*([0-9.]+)pt", style)
            if m:
                sets["size"] = str(int(round(float(m.group(1)) * 2)))
            if "color" in attrs:
                sets["colour"] = attrs["color"].lstrip("#").lower()
            m = re.search(r"(?<![-a-z])color:\s*#([0-9a-fA-F]{6})", style)
            if m:
                sets["colour"] = m.group(1).lower()
            if re.search(r"font-weight:\s*bold", style):
                sets["b"] = 1
            if re.search(r"font-style:\s*italic", style):
                sets["i"] = 1
            if re.search(r"text-decoration:\s*underline", style):
                sets["u"] = 1
        if tag not in ("br", "img", "meta", "link", "col"):
            self.stack.append((tag, sets))

    def handle_endtag(self, tag):
        if tag == "body":
            self.in_body = False
            return
        for k in range(len(self.stack) - 1, -1, -1):
            if self.stack[k][0] == tag:
                del self.stack[k:]
                break

    def text(self, data):
        if not self.in_body or not self.in_paragraph or not data:
            return
        look = self.current()
        escaped = data.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
        self.out.append("R\t%d\t%d\t%d\t%s\t%s\t%s" % (look["b"], look["i"], look["u"], look["size"],
                                                      look["colour"], escaped))

    def handle_data(self, data):
        # HTML wraps long lines: a line end inside text is a space.
        self.text(data.replace("\r", "").replace("\n", " ") if data.strip() else data.replace("\n", ""))


parser = Runs()
with open(sys.argv[1], encoding="utf-8") as source:
    parser.feed(source.read())
parser.close()
sys.stdout.write("\n".join(parser.out) + "\n")
