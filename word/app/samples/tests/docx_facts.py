#!/usr/bin/python3
"""Prints what python-docx reads from a .docx, one fact a line, for the tests to look for:

  P <n> style=<style id> jc=<alignment> left=<twips> after=<twips> line=<value>/<rule> num=<level>/<list>
  R <n> <text>|b=<0/1> i=<0/1> sz=<half-points> color=<hex> va=<vertical alignment> font=<name>
  H <target>|<text>            a hyperlink and its text
  B <name>                     a bookmark
  T <rows>x<columns>           a table, followed by its cells
  C <row> <column> <text>

Attributes a paragraph or run does not set print as "-". Runs inside hyperlinks count as runs of their
paragraph (python-docx's own run list leaves them out).

usage: docx_facts.py DOCUMENT.docx
"""
import sys

import docx
from docx.oxml.ns import qn


def attr(element, child, name="w:val"):
    if element is None:
        return "-"
    found = element.find(qn(child))
    if found is None:
        return "-"
    value = found.get(qn(name))
    return "1" if value is None and name == "w:val" else (value if value is not None else "-")


def flag(props, child):
    value = attr(props, child)
    if value == "-":
        return "0"
    return "0" if value in ("0", "false", "off") else "1"


def run_fact(n, run):
    props = run.find(qn("w:rPr"))
    text = "".join(t.text or "" for t in run.iter(qn("w:t")))
    return "R %d %s|b=%s i=%s sz=%s color=%s va=%s font=%s" % (
        n, text, flag(props, "w:b"), flag(props, "w:i"), attr(props, "w:sz"), attr(props, "w:color"),
        attr(props, "w:vertAlign"), attr(props, "w:rFonts", "w:ascii"))


def paragraph_facts(n, p, rels, out):
    props = p.find(qn("w:pPr"))
    num = props.find(qn("w:numPr")) if props is not None else None
    numbering = "-" if num is None else "%s/%s" % (attr(num, "w:ilvl"), attr(num, "w:numId"))
    out.append("P %d style=%s jc=%s left=%s after=%s line=%s/%s num=%s" % (
        n, attr(props, "w:pStyle"), attr(props, "w:jc"), attr(props, "w:ind", "w:left"),
        attr(props, "w:spacing", "w:after"), attr(props, "w:spacing", "w:line"),
        attr(props, "w:spacing", "w:lineRule"), numbering))
    for child in p:
        if child.tag == qn("w:r"):
            out.append(run_fact(n, child))
        elif child.tag == qn("w:hyperlink"):
            target = rels[child.get(qn("r:id"))].target_ref if child.get(qn("r:id")) in rels else "#" + (
                child.get(qn("w:anchor")) or "")
            runs = child.findall(qn("w:r"))
            out.append("H %s|%s" % (target, "".join(t.text or "" for r in runs for t in r.iter(qn("w:t")))))
            for r in runs:
                out.append(run_fact(n, r))
    # Field-coded hyperlinks: the instruction names the target.
    instruction = "".join(t.text or "" for t in p.iter(qn("w:instrText")))
    if "HYPERLINK" in instruction:
        words = instruction.split('"')
        out.append("H %s|" % (words[1] if len(words) > 1 else instruction.strip()))


def main():
    document = docx.Document(sys.argv[1])
    rels = document.part.rels
    out = []
    n = 0
    for block in document.element.body:
        if block.tag == qn("w:p"):
            paragraph_facts(n, block, rels, out)
            n += 1
        elif block.tag == qn("w:tbl"):
            rows = block.findall(qn("w:tr"))
            columns = max((len(r.findall(qn("w:tc"))) for r in rows), default=0)
            out.append("T %dx%d" % (len(rows), columns))
            for i, row in enumerate(rows):
                for j, cell in enumerate(row.findall(qn("w:tc"))):
                    text = "\n".join("".join(t.text or "" for t in p.iter(qn("w:t")))
                                     for p in cell.findall(qn("w:p")))
                    out.append("C %d %d %s" % (i, j, text))
    for mark in document.element.body.iter(qn("w:bookmarkStart")):
        if not mark.get(qn("w:name"), "").startswith("_"):
            out.append("B %s" % mark.get(qn("w:name")))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
