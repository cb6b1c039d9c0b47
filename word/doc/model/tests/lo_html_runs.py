#!/usr/bin/python3
# Reduces LibreOffice's HTML of a document to its paragraphs and runs, one line each, for the tests to
# compare with the model's formats without parsing HTML themselves:
#   P <tab> alignment (left, center, right, justify)
#   R <tab> bold <tab> italic <tab> underline <tab> size in half-points or - <tab> colour as rrggbb or -
#     <tab> text (UTF-8; tabs and line ends inside it written as \t and \n, a backslash as \\)
# A paragraph's alignment and look start from its tag's and its class's rules in the style sheet
# (h1 { text-align: center }, h1.western { font-size: 10pt; font-weight: bold }); its own attributes and
# its runs' tags come on top.
# Usage: lo_html_runs.py IN.html > OUT.txt
import html.parser
import re
import sys


def switches(style):
    """Bold, italic and underline a style turns on or off (a class's italic is undone by "normal")."""
    sets = {}
    for key, prop, on, off in (("b", "font-weight", r"bold", r"normal"), ("i", "font-style", r"italic", r"normal"),
                               ("u", "text-decoration", r"underline", r"none")):
        m = re.search(prop + r":\s*([a-z]+)", style)
        if m and re.fullmatch(on, m.group(1)):
            sets[key] = 1
        elif m and re.fullmatch(off, m.group(1)):
            sets[key] = 0
    return sets


class Runs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, what it sets)
        self.out = []
        self.in_body = False
        self.in_paragraph = False
        self.in_style = False
        self.css = ""
        self.rules = {}  # selector (p, p.western) -> what its rule sets ("align" and the look's keys)

    def current(self):
        look = {"b": 0, "i": 0, "u": 0, "size": "-", "colour": "-"}
        for _, sets in self.stack:
            look.update(sets)
        return look

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "style":
            self.in_style = True
            return
        if tag == "body":
            self.in_body = True
            return
        if not self.in_body:
            return
        sets = {}
        if tag in ("p", "h1", "h2", "h3", "h4", "h5", "h6", "li"):
            ruled = dict(self.rules.get(tag, {}))
            if attrs.get("class"):
                ruled.update(self.rules.get(tag + "." + attrs["class"], {}))
            align = attrs.get("align", ruled.pop("align", "left"))
            style = attrs.get("style") or ""
            m = re.search(r"text-align:\s*([a-z]+)", style)
            if m:
                align = m.group(1)
            self.out.append("P\t" + align)
            self.in_paragraph = True
            sets.update(ruled)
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
            sets.update(switches(style))
        if tag not in ("br", "img", "meta", "link", "col"):
            self.stack.append((tag, sets))

    def handle_endtag(self, tag):
        if tag == "style":
            self.in_style = False
            for m in re.finditer(r"([a-z0-9]+(?:\.[\w-]+)?)\s*\{([^}]*)\}", self.css):
                body, sets = m.group(2), {}
                size = re.search(r"font-size:\s*([0-9.]+)pt", body)
                if size:
                    sets["size"] = str(int(round(float(size.group(1)) * 2)))
                align = re.search(r"text-align:\s*([a-z]+)", body)
                if align:
                    sets["align"] = align.group(1)
                colour = re.search(r"(?<![-a-z])color:\s*#([0-9a-fA-F]{6})", body)
                if colour:
                    sets["colour"] = colour.group(1).lower()
                sets.update(switches(body))
                self.rules[m.group(1)] = sets
            return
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
        if self.in_style:
            self.css += data
            return
        # HTML wraps long lines: a line end inside text is a space.
        self.text(data.replace("\r", "").replace("\n", " ") if data.strip() else data.replace("\n", ""))


parser = Runs()
with open(sys.argv[1], encoding="utf-8") as source:
    parser.feed(source.read())
parser.close()
sys.stdout.write("\n".join(parser.out) + "\n")
