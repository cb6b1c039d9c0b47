# Makes the expected bold and italic words of every Word 97-2003 file of the corpus from LibreOffice's
# HTML export, once; the files are committed under word/doc/tests/data/lo-emphasis/ and the tests never
# need LibreOffice. A word is a run of word characters (the rule DocPropertyCorpusTest uses); it is bold
# (italic) when every character of it is. Bold and italic come from <b>/<strong> (<i>/<em>), from the
# style sheet's rules for the element's tag and class, and from inline styles. Footnotes, endnotes,
# headers and footers are left out: the comparison is of the main text.
import html.parser
import os
import re
import subprocess
import tempfile


def is_word_char(c):
    o = ord(c)
    if o < 128:
        return c.isalnum()
    if o < 0xC0 or o in (0xD7, 0xF7):
        return False
    if 0x2000 <= o <= 0x2BFF or 0x3000 <= o <= 0x303F or 0xE000 <= o <= 0xF8FF or o >= 0xFE00:
        return False
    return True


def parse_css(text):
    rules = []
    for selectors, body in re.findall(r"([^{}]+)\{([^}]*)\}", text):
        decls = {}
        for decl in body.split(";"):
            if ":" in decl:
                k, v = decl.split(":", 1)
                decls[k.strip().lower()] = v.strip().lower()
        for sel in selectors.split(","):
            rules.append((sel.strip().lower(), decls))
    return rules


def weight(decls, current):
    v = decls.get("font-weight")
    if v is None:
        return current
    return v in ("bold", "bolder") or (v.isdigit() and int(v) >= 600)


def posture(decls, current):
    v = decls.get("font-style")
    if v is None:
        return current
    return v in ("italic", "oblique")


def inline(style):
    decls = {}
    for decl in (style or "").split(";"):
        if ":" in decl:
            k, v = decl.split(":", 1)
            decls[k.strip().lower()] = v.strip().lower()
    return decls


VOID = {"br", "img", "meta", "link", "hr", "col", "input", "li"}
# Elements that end a line: an inline element's end does not cut a word.
BLOCK = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "td", "th", "tr", "div", "table", "ul", "ol", "li", "body"}


class Emphasis(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rules = []
        self.stack = [(False, False, False)]  # bold, italic, skipped
        self.in_style = False
        self.chars = []  # (char, bold, italic)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "style":
            self.in_style = True
            return
        if tag in VOID:
            if tag == "br":
                self.chars.append(("\n", False, False))
            return
        bold, italic, skipped = self.stack[-1]
        if tag in ("head", "title", "script"):
            skipped = True
        ident = (a.get("id") or "").lower()
        title = (a.get("title") or "").lower()
        cls = (a.get("class") or "").lower()
        if ident.startswith(("sdfootnote", "sdendnote")) or title in ("header", "footer") or \
                cls.startswith(("sdfootnoteanc", "sdendnoteanc")):
            skipped = True
        if tag in ("b", "strong", "h1", "h2", "h3", "h4", "h5", "h6"):
            bold = True  # headings are bold unless their rules say otherwise, as in any HTML reader
        if tag in ("i", "em"):
            italic = True
        for sel, decls in self.rules:
            if sel == tag or (cls and (sel == tag + "." + cls or sel == "." + cls)):
                bold, italic = weight(decls, bold), posture(decls, italic)
        decls = inline(a.get("style"))
        bold, italic = weight(decls, bold), posture(decls, italic)
        self.stack.append((bold, italic, skipped))
        if tag in BLOCK:
            self.chars.append(("\n", False, False))

    def handle_endtag(self, tag):
        if tag == "style":
            self.in_style = False
            return
        if tag in VOID:
            return
        if len(self.stack) > 1:
            self.stack.pop()
        if tag in BLOCK:
            self.chars.append(("\n", False, False))

    def handle_data(self, data):
        if self.in_style:
            self.rules += parse_css(data)
            return
        bold, italic, skipped = self.stack[-1]
        if skipped:
            return
        for c in data:
            self.chars.append((c, bold, italic))


def words(chars):
    bold, italic = set(), set()
    word, all_bold, all_italic = [], True, True
    for c, b, i in chars + [(" ", False, False)]:
        if is_word_char(c):
            word.append(c)
            all_bold &= b
            all_italic &= i
            continue
        if word:
            w = "".join(word)
            if all_bold:
                bold.add(w)
            if all_italic:
                italic.add(w)
        word, all_bold, all_italic = [], True, True
    return bold, italic


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
    corpus = os.path.join(root, "..", "shared", "corpus", "ole2", "doc")
    out = os.path.join(root, "word", "doc", "tests", "data", "lo-emphasis")
    os.makedirs(out, exist_ok=True)
    files = sorted(f for f in os.listdir(corpus) if f.lower().endswith(".doc"))
    with tempfile.TemporaryDirectory() as tmp, tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                        "-env:UserInstallation=file://" + profile, "--convert-to", "html", "--outdir", tmp] +
                       [os.path.join(corpus, f) for f in files], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=1800)
        for f in files:
            page = os.path.join(tmp, os.path.splitext(f)[0] + ".html")
            if not os.path.exists(page):
                continue
            parser = Emphasis()
            with open(page, encoding="utf-8", errors="replace") as h:
                parser.feed(h.read())
            bold, italic = words(parser.chars)
            with open(os.path.join(out, f + ".txt"), "w", encoding="utf-8") as o:
                for w in sorted(bold):
                    o.write("bold " + w + "\n")
                for w in sorted(italic):
                    o.write("italic " + w + "\n")


main()
