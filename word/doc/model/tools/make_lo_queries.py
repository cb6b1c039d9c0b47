#!/usr/bin/python3
# Makes, once, a small Word 97-2003 document with LibreOffice for the model's query tests: paragraphs
# whose words, characters and spaces are counted by hand (plain words, spaces only, words joined by
# hyphens and by em dashes, a numbered item, a footnote), two bookmarks (one hidden by its leading
# underscore), a hyperlink to a bookmark and one to an address, and a small table. The document is
# committed as word/doc/model/tests/data/lo-queries.doc; the tests never need LibreOffice.
#
#   make_lo_queries.py
import os
import shutil
import subprocess
import sys
import tempfile

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
out = os.path.join(root, "word", "doc", "model", "tests", "data", "lo-queries.doc")

FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <text:list-style style:name="L1">
   <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1">
    <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
     <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="1.27cm"
      fo:text-indent="-0.635cm" fo:margin-left="1.27cm"/>
    </style:list-level-properties>
   </text:list-level-style-number>
  </text:list-style>
  <style:style style:name="P1" style:family="paragraph" style:list-style-name="L1"/>
 </office:automatic-styles>
 <office:body>
  <office:text>
   <text:p>One two three.</text:p>
   <text:p><text:s text:c="3"/></text:p>
   <text:p>alpha-beta-gamma-delta</text:p>
   <text:p>alpha\u2014beta\u2014gamma\u2014delta</text:p>
   <text:list text:style-name="L1"><text:list-item><text:p text:style-name="P1">Item</text:p></text:list-item></text:list>
   <text:p>Noted<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Foot words here</text:p></text:note-body></text:note> after</text:p>
   <text:p><text:bookmark-start text:name="Target"/>Target paragraph<text:bookmark-end text:name="Target"/></text:p>
   <text:p><text:bookmark-start text:name="_Hidden"/>hidden<text:bookmark-end text:name="_Hidden"/></text:p>
   <text:p>See <text:a xlink:type="simple" xlink:href="#Target">inside</text:a> and <text:a xlink:type="simple" xlink:href="http://example.com/">outside</text:a> end</text:p>
   <table:table table:name="T1">
    <table:table-column table:number-columns-repeated="3"/>
    <table:table-row>
     <table:table-cell><text:p>a1</text:p></table:table-cell>
     <table:table-cell><text:p>b1</text:p></table:table-cell>
     <table:table-cell><text:p>c1</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell><text:p>a2</text:p></table:table-cell>
     <table:table-cell><text:p>b2</text:p><text:p>more</text:p></table:table-cell>
     <table:table-cell><text:p>c2</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <text:p>Last</text:p>
  </office:text>
 </office:body>
</office:document>
"""


def main():
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as work:
        source = os.path.join(work, "lo-queries.fodt")
        with open(source, "w", encoding="utf-8") as f:
            f.write(FODT)
        profile = os.path.join(work, "profile")
        # A first start on a fresh profile sometimes ends before converting: try again once.
        for _ in range(2):
            if os.path.exists(os.path.join(work, "lo-queries.doc")):
                break
            subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                            "-env:UserInstallation=file://" + profile, "--convert-to", "doc:MS Word 97",
                            "--outdir", work, source], check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(work, "lo-queries.doc"), out)
    print("wrote lo-queries.doc", file=sys.stderr)


main()
