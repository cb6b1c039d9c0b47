#!/usr/bin/env python3
"""Makes slides/ppt/tests/data/paragraph_builds.ppt once (not run by the tests): a flat ODF presentation of
two slides, written out below, is loaded into a headless LibreOffice and stored as a .ppt. Slide 1 has a
title and a body of four paragraphs, each shown by its own click (a build by paragraph), and a numbered
list; slide 2 has a title and a body whose whole shape flies in. The model's tests edit the body texts and
check the animation ranges that point into them.

Usage (with /usr/bin/python3, python3-uno imports only there):
    make_paragraph_builds.py slides/ppt/tests/data/paragraph_builds.ppt
"""
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

import uno  # noqa: E402

PARAGRAPHS = ["First point", "Second point", "Third point", "Fourth point"]


def click_effect(target, node):
    """One click: the paragraph (or shape) target appears."""
    return """
        <anim:par smil:begin="next">
          <anim:par smil:begin="0s">
            <anim:par smil:begin="0s" smil:fill="hold" presentation:node-type="%s"
                      presentation:preset-class="entrance" presentation:preset-id="ooo-entrance-appear">
              <anim:set smil:begin="0s" smil:dur="0.001s" smil:fill="hold" smil:targetElement="%s"
                        anim:sub-item="text" smil:attributeName="visibility" smil:to="visible"/>
            </anim:par>
          </anim:par>
        </anim:par>""" % (node, target)


def pages():
    items = "".join('<text:list-item><text:p xml:id="p%d">%s</text:p></text:list-item>' % (i, text)
                    for i, text in enumerate(PARAGRAPHS))
    builds = "".join(click_effect("p%d" % i, "on-click") for i in range(len(PARAGRAPHS)))
    whole = """
        <anim:par smil:begin="next">
          <anim:par smil:begin="0s">
            <anim:par smil:begin="0s" smil:fill="hold" presentation:node-type="on-click"
                      presentation:preset-class="entrance" presentation:preset-id="ooo-entrance-appear">
              <anim:set smil:begin="0s" smil:dur="0.001s" smil:fill="hold" smil:targetElement="body2"
                        smil:attributeName="visibility" smil:to="visible"/>
            </anim:par>
          </anim:par>
        </anim:par>"""
    return """
   <draw:page draw:name="page1" draw:master-page-name="Default" presentation:presentation-page-layout-name="AL1T1">
    <draw:frame presentation:style-name="Default-title" draw:layer="layout" presentation:class="title" svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="3cm">
     <draw:text-box><text:p>Builds by paragraph</text:p></draw:text-box>
    </draw:frame>
    <draw:frame presentation:style-name="Default-outline1" draw:layer="layout" presentation:class="outline" draw:id="body1" xml:id="body1" svg:x="2cm" svg:y="5cm"
                svg:width="24cm" svg:height="8cm">
     <draw:text-box><text:list>%s</text:list></draw:text-box>
    </draw:frame>
    <draw:frame draw:id="numbered" xml:id="numbered" svg:x="2cm" svg:y="14cm" svg:width="24cm" svg:height="4cm">
     <draw:text-box><text:list text:style-name="numbers"><text:list-item><text:p>One</text:p></text:list-item>
      <text:list-item><text:p>Two</text:p></text:list-item><text:list-item><text:p>Three</text:p></text:list-item>
     </text:list></draw:text-box>
    </draw:frame>
    <anim:par presentation:node-type="timing-root">
     <anim:seq presentation:node-type="main-sequence">%s
     </anim:seq>
    </anim:par>
   </draw:page>
   <draw:page draw:name="page2" draw:master-page-name="Default" presentation:presentation-page-layout-name="AL1T1">
    <draw:frame presentation:style-name="Default-title" draw:layer="layout" presentation:class="title" svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="3cm">
     <draw:text-box><text:p>A whole shape</text:p></draw:text-box>
    </draw:frame>
    <draw:frame presentation:style-name="Default-outline1" draw:layer="layout" presentation:class="outline" draw:id="body2" xml:id="body2" svg:x="2cm" svg:y="5cm"
                svg:width="24cm" svg:height="8cm">
     <draw:text-box><text:list><text:list-item><text:p>Shown at once</text:p></text:list-item></text:list>
     </draw:text-box>
    </draw:frame>
    <anim:par presentation:node-type="timing-root">
     <anim:seq presentation:node-type="main-sequence">%s
     </anim:seq>
    </anim:par>
   </draw:page>
""" % (items, builds, whole)


LAYOUT = """
  <style:presentation-page-layout style:name="AL1T1">
   <presentation:placeholder presentation:object="title" svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="3cm"/>
   <presentation:placeholder presentation:object="outline" svg:x="2cm" svg:y="5cm" svg:width="24cm" svg:height="8cm"/>
  </style:presentation-page-layout>
"""

LIST_STYLE = """
  <text:list-style style:name="numbers">
   <text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>
  </text:list-style>
"""


def fodp(blank):
    """The pages spliced into LibreOffice's own blank presentation (its masters, layouts and styles make the
    title and body frames placeholders), with the list style of the numbered text."""
    begin = blank.index("<office:presentation>") + len("<office:presentation>")
    end = blank.index("<presentation:settings", begin) if "<presentation:settings" in blank[begin:] else \
        blank.index("</office:presentation>")
    document = blank[:begin] + pages() + blank[end:]
    at = document.index("</office:styles>")
    layout = "" if 'style:name="AL1T1"' in document else LAYOUT
    return document[:at] + LIST_STYLE + layout + document[at:]


def no_thumbnail(context):
    """The summary stream would otherwise carry a preview picture of some 400 KB."""
    provider = context.ServiceManager.createInstanceWithContext(
        "com.sun.star.configuration.ConfigurationProvider", context)
    access = provider.createInstanceWithArguments(
        "com.sun.star.configuration.ConfigurationUpdateAccess",
        (prop("nodepath", "/org.openoffice.Office.Common/Save/Document"),))
    access.setPropertyValue("GenerateThumbnail", False)
    access.commitChanges()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    target = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="paragraph-builds-") as work:
        blank_path = os.path.join(work, "blank.fodp")
        source = os.path.join(work, "paragraph_builds.fodp")
        with office(limit=300) as (context, desktop):
            no_thumbnail(context)
            blank = desktop.loadComponentFromURL("private:factory/simpress", "_blank", 0, (prop("Hidden", True),))
            try:
                blank.storeToURL(uno.systemPathToFileUrl(blank_path),
                                 (prop("FilterName", "OpenDocument Presentation Flat XML"),))
            finally:
                blank.close(True)
            with open(blank_path, encoding="utf-8") as f:
                text = fodp(f.read())
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                               (prop("Hidden", True),))
            if doc is None:
                sys.exit("LibreOffice cannot open the flat ODF presentation")
            try:
                doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "MS PowerPoint 97"),))
            finally:
                doc.close(True)


if __name__ == "__main__":
    main()
