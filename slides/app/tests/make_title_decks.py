#!/usr/bin/python3
"""Makes the decks of Vistrel's title test (VistrelTitleRunTest): slides without a title shape, typed on in
the outline, whose design gives a title placeholder to make or none at all.

  outlinetitle.ppt        the slide's title (empty) and subtitle live in the outline only, no shape shows
                          them; the master has no title placeholder, only a body placeholder
  outlinetitle-bare.ppt   the same slide on a master without any placeholder
  outlinebody-bare.ppt    a slide with only its subtitle in the outline, on the bare master
  notitle-bare.pptx       a slide with only a text box, whose layout and master have no title placeholder
                          and whose master has no title style

The .ppt decks are LibreOffice's save of a title slide (make_fault_decks.py's), its records rewritten here:
the slide's placeholder shapes go and their texts move into the slides' list, and the master's title
placeholder becomes a body placeholder or goes. Every record length, persist directory entry, user edit and
the current user follow the moved records. The .pptx deck is written with zipfile over the parts of the
built-in blank presentation.

Run once from the project root with /usr/bin/python3 (olefile, LibreOffice); the decks are committed:
    slides/app/tests/make_title_decks.py
"""
import os
import struct
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "slides", "app", "tests"))
sys.path.insert(0, os.path.join(ROOT, "slides", "app", "blank"))
import make_blank as blank  # noqa: E402
import make_fault_decks as fault  # noqa: E402

OUT = fault.OUT

SLIDE, MAIN_MASTER, DRAWING, SLIDE_LIST = 1006, 1016, 1036, 4080
PERSIST_ATOM, TEXT_HEADER, TEXT_BYTES, TEXT_CHARS = 1011, 3999, 4008, 4000
DIRECTORY, USER_EDIT = 6002, 4085
GROUP, SHAPE, CLIENT_DATA, CLIENT_TEXTBOX, PLACEHOLDER = 0xF003, 0xF004, 0xF011, 0xF00D, 3011


class Record:
    """One record: its version, instance and type, and either its bytes or (a container) its children."""

    def __init__(self, version, instance, kind, body=b"", children=None):
        self.version, self.instance, self.kind = version, instance, kind
        self.body, self.children = body, children

    def find(self, kind):
        return [c for c in self.children or [] if c.kind == kind]

    def walk(self):
        yield self
        for c in self.children or []:
            yield from c.walk()


def parse(data, at=0, end=None):
    end = len(data) if end is None else end
    out = []
    while at + 8 <= end:
        word, kind, length = struct.unpack_from("<HHI", data, at)
        assert at + 8 + length <= end, "a record runs past its parent"
        version, instance = word & 0xF, word >> 4
        if version == 0xF:
            out.append(Record(version, instance, kind, children=parse(data, at + 8, at + 8 + length)))
        else:
            out.append(Record(version, instance, kind, data[at + 8:at + 8 + length]))
        at += 8 + length
    return out


def serialize(record):
    body = b"".join(serialize(c) for c in record.children) if record.children is not None else record.body
    return struct.pack("<HHI", record.version | record.instance << 4, record.kind, len(body)) + body


def rewrite(streams, change):
    """The document stream with change(top-level records) applied; the persist directory, the user edit and
    the current user follow the records that moved."""
    document, user = streams["PowerPoint Document"], streams["Current User"]
    top, at, offsets = parse(document), 0, []
    for record in top:
        offsets.append(at)
        at += len(serialize(record))
    assert b"".join(serialize(r) for r in top) == document, "the records read back as they were"
    change(top)
    moved, written = {}, b""
    for old, record in zip(offsets, top):
        moved[old] = len(written)
        written += serialize(record)
    out = bytearray(written)
    for record, old in zip(top, offsets):
        at = moved[old]
        if record.kind == DIRECTORY:
            p, end = at + 8, at + 8 + len(record.body)
            while p < end:
                count = struct.unpack_from("<I", out, p)[0] >> 20
                for i in range(count):
                    struct.pack_into("<I", out, p + 4 + 4 * i, moved[struct.unpack_from("<I", out, p + 4 + 4 * i)[0]])
                p += 4 + 4 * count
        elif record.kind == USER_EDIT:
            last, directory = struct.unpack_from("<II", out, at + 8 + 8)
            struct.pack_into("<II", out, at + 8 + 8, moved[last] if last else 0, moved[directory])
    user = bytearray(user)
    struct.pack_into("<I", user, 16, moved[struct.unpack_from("<I", user, 16)[0]])
    streams = dict(streams)
    streams["PowerPoint Document"], streams["Current User"] = bytes(out), bytes(user)
    return streams


def placeholder_type(shape):
    for data in shape.find(CLIENT_DATA):
        for atom in data.find(PLACEHOLDER):
            return atom.body[4]
    return None


def shapes_of(container):
    drawing = container.find(DRAWING)[0]
    return [g for g in drawing.walk() if g.kind == GROUP][0]


def text_of(shape):
    """The text type and characters of a shape's own text."""
    box = shape.find(CLIENT_TEXTBOX)[0]
    kind = struct.unpack("<I", box.find(TEXT_HEADER)[0].body)[0]
    chars = box.find(TEXT_CHARS)
    return kind, chars[0].body.decode("utf-16-le") if chars else ""


def outline_only(title, subtitle):
    """A change that takes the slide's placeholder shapes away and puts their texts into the slides' list
    (title text, else none; subtitle text, else none)."""
    def change(top):
        document = top[0]
        slide = [r for r in top if r.kind == SLIDE][0]
        group = shapes_of(slide)
        kept, texts = [], []
        for shape in group.children:
            if placeholder_type(shape) in (13, 15, 16):
                kind, _ = text_of(shape)
                texts.append(kind)
            else:
                kept.append(shape)
        group.children = kept
        lists = [r for r in document.children if r.kind == SLIDE_LIST and r.instance == 0]
        persist = lists[0].find(PERSIST_ATOM)[0]
        records, count = [], 0
        for kind, text in zip(texts, (title, subtitle)):
            if text is None:
                continue
            records.append(Record(0, count, TEXT_HEADER, struct.pack("<I", kind)))
            records.append(Record(0, 0, TEXT_BYTES, text.encode("latin-1")))
            count += 1
        persist.body = persist.body[:8] + struct.pack("<I", count) + persist.body[12:]
        lists[0].children = [persist] + records
    return change


def master_title(mode):
    """A change to the master's title placeholder: "body" makes it a body placeholder, "gone" removes it."""
    def change(top):
        master = [r for r in top if r.kind == MAIN_MASTER][0]
        group = shapes_of(master)
        kept = []
        for shape in group.children:
            if placeholder_type(shape) == 1:  # the master's title
                if mode == "gone":
                    continue
                for data in shape.find(CLIENT_DATA):
                    for atom in data.find(PLACEHOLDER):
                        atom.body = atom.body[:4] + bytes([2]) + atom.body[5:]
                for header in shape.find(CLIENT_TEXTBOX)[0].find(TEXT_HEADER):
                    header.body = struct.pack("<I", 1)
            kept.append(shape)
        group.children = kept
    return change


def both(*changes):
    def change(top):
        for c in changes:
            c(top)
    return change


def main():
    os.makedirs(OUT, exist_ok=True)
    title_ph, sub_ph = '<p:ph type="ctrTitle"/>', '<p:ph type="subTitle" idx="1"/>'
    titled = fault.slide_parts([fault.placeholder(2, "Title 1", title_ph, "T"),
                                fault.placeholder(3, "Subtitle 2", sub_ph, "Deck subtitle")])
    with tempfile.TemporaryDirectory() as work:
        streams, clsid = fault.ppt_from(work, "titled", titled)
    decks = {
        "outlinetitle.ppt": both(outline_only("", "Deck subtitle"), master_title("body")),
        "outlinetitle-bare.ppt": both(outline_only("", "Deck subtitle"), master_title("gone")),
        "outlinebody-bare.ppt": both(outline_only(None, "Deck subtitle"), master_title("gone")),
    }
    for name, change in decks.items():
        fault.write_ppt(os.path.join(OUT, name), rewrite(streams, change), clsid)

    # A slide with only a text box on a design without any title: its layout and master lose their title
    # placeholders and the master its title style.
    parts = fault.slide_parts([fault.text_box(2, "TextBox 1", 914400, 2286000, 7315200, 914400, "Only a text box")])
    for name in ("ppt/slideMasters/slideMaster1.xml", "ppt/slideLayouts/slideLayout1.xml",
                 "ppt/slideLayouts/slideLayout2.xml"):
        xml = parts[name]
        start = xml.find("<p:sp>")
        while start >= 0:
            end = xml.find("</p:sp>", start) + len("</p:sp>")
            if 'type="title"' in xml[start:end] or 'type="ctrTitle"' in xml[start:end]:
                xml = xml[:start] + xml[end:]
                start = xml.find("<p:sp>", start)
            else:
                start = xml.find("<p:sp>", end)
        parts[name] = xml
    master = parts["ppt/slideMasters/slideMaster1.xml"]
    start, end = master.find("<p:titleStyle>"), master.find("</p:titleStyle>") + len("</p:titleStyle>")
    parts["ppt/slideMasters/slideMaster1.xml"] = master[:start] + master[end:]
    fault.write_pptx(os.path.join(OUT, "notitle-bare.pptx"), parts)

    for name in list(decks) + ["notitle-bare.pptx"]:
        print(name, os.path.getsize(os.path.join(OUT, name)))


if __name__ == "__main__":
    main()
