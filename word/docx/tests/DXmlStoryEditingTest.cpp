// Editing story parts: the bytes an edit writes, and a long run of random edits after which the story
// read through the edited indexes, the story read by a fresh open of the edited part and a plain
// reference string all agree.
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/plex/DLvc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace scribon {

namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
const std::string kTail = "<w:sectPr/></w:body></w:document>";

// One story part opened on a test device, its main story active.
struct EditWorld {
    TestDevice device;
    std::unique_ptr<DocxStoryHarness> harness;

    explicit EditWorld(const std::string& document) {
        WinceSetDeviceRoot(device.Root());
        harness = std::make_unique<DocxStoryHarness>(device.Root());
        opened = harness->OpenParts({{"word/document.xml", document}});
        if (opened == kQelOk)
            opened = harness->LoadStories();
        if (opened == kQelOk)
            harness->mapper->SetStory(kStoryMain, nullptr);
    }
    ~EditWorld() {
        harness.reset();
        WinceSetDeviceRoot("");
    }
    DXmlDomainPart* part() { return harness->mainPart; }
    std::string Xml() {
        uint32_t size = 0;
        std::string bytes;
        if (part()->GetPartSize(&size) || part()->ReadPartBytes(0, size, &bytes))
            return "<error>";
        return bytes;
    }
    // The body's XML between the head and the final section properties.
    std::string Body() {
        const std::string xml = Xml();
        const size_t from = xml.find("<w:body>");
        const size_t to = xml.rfind("<w:sectPr/></w:body>");
        if (from == std::string::npos || to == std::string::npos)
            return xml;
        return xml.substr(from + 8, to - from - 8);
    }
    std::u16string Text() {
        std::u16string units;
        if (harness->StoryText(kStoryMain, &units))
            return u"<error>";
        return units;
    }
    template <typename Edit> QelError Change(Edit edit) {
        if (QelError e = part()->StartChange())
            return e;
        const QelError e = edit(part());
        const QelError ended = part()->EndChange();
        return e ? e : ended;
    }
    QelError opened = kQelOk;
};

// The story a fresh open of these part bytes reads.
std::u16string FreshText(const std::string& xml, QelError* error) {
    TestDevice device;
    WinceSetDeviceRoot(device.Root());
    std::u16string units;
    {
        DocxStoryHarness fresh(device.Root());
        *error = fresh.OpenParts({{"word/document.xml", xml}});
        if (*error == kQelOk)
            *error = fresh.LoadStories();
        if (*error == kQelOk)
            *error = fresh.StoryText(kStoryMain, &units);
    }
    WinceSetDeviceRoot("");
    return units;
}

std::string Readable(const std::u16string& text) {
    return DocxStoryReadable(text, true);
}

// What the edited indexes read equals what a fresh open of the edited bytes reads.
void ExpectReadsAsAFreshOpen(EditWorld& world) {
    QelError fresh = kQelOk;
    const std::u16string reread = FreshText(world.Xml(), &fresh);
    ASSERT_EQ(fresh, kQelOk);
    world.part()->ClearCaches();
    EXPECT_EQ(Readable(world.Text()), Readable(reread));
}

QelError Type(DXmlDomainPart* part, uint32_t cp, const std::u16string& text) {
    return part->InsertText(cp, reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()));
}

// The bytes each edit writes, against the body before and after.
TEST(DXmlStoryEditingTest, EditsWriteExactlyTheirBytes) {
    const std::string t = "<w:t xml:space=\"preserve\">";
    const std::string picture = "<w:drawing><wp:inline><a:blip r:embed=\"rId1\"/></wp:inline></w:drawing>";
    struct Case {
        const char* what;
        std::string body;
        std::function<QelError(DXmlDomainPart*)> edit;
        std::string expected; // the body after the edit
        bool cachesKept;
    } cases[] = {
        {"a one-byte character inside a w:t", "<w:p><w:r><w:t>abcd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"x"); }, "<w:p><w:r><w:t>abxcd</w:t></w:r></w:p>", true},
        {"a two-byte character inside a w:t", "<w:p><w:r><w:t>abcd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 1, u"\u00e9"); },
         "<w:p><w:r><w:t>a\xC3\xA9"
         "bcd</w:t></w:r></w:p>",
         true},
        {"an escaped character empties the caches", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 1, u"&"); }, "<w:p><w:r><w:t>a&amp;b</w:t></w:r></w:p>",
         false},
        {"a trailing space gets its own preserved w:t", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"c "); },
         "<w:p><w:r><w:t>ab</w:t>" + t + "c </w:t></w:r></w:p>", false},
        {"typing into an empty w:p", "<w:p/><w:p><w:r><w:t>z</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 0, u"hi"); },
         "<w:p><w:r>" + t + "hi</w:t></w:r></w:p><w:p><w:r><w:t>z</w:t></w:r></w:p>", false},
        {"typing into a paragraph with properties and no run",
         "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 0, u"x"); },
         "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:rPr><w:b/></w:rPr>" + t +
             "x</w:t></w:r></w:p>",
         false},
        {"a tab splits the w:t", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 1, u"\t"); },
         "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t><w:tab/>" + t + "b</w:t></w:r></w:p>", false},
        {"a new run before a picture takes its properties without the hidden flag",
         "<w:p><w:r><w:rPr><w:i/><w:vanish/></w:rPr>" + picture + "</w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 0, u"x"); },
         "<w:p><w:r><w:rPr><w:i/></w:rPr>" + t + "x</w:t></w:r><w:r><w:rPr><w:i/><w:vanish/></w:rPr>" +
             picture + "</w:r></w:p>",
         false},
        {"typing right after a field begin is refused",
         "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
         [](DXmlDomainPart* p) {
             const QelError e = Type(p, 1, u"x");
             return e == wpdmErrSelectionRange ? kQelOk : generalErrInvalidParameter;
         },
         "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
         true},
        {"a paragraph mark at a paragraph's start",
         "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->InsertParagraphMark(0); },
         "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:p><w:p><w:pPr><w:jc "
         "w:val=\"right\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>",
         false},
        {"a paragraph mark inside a run",
         "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>abcd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->InsertParagraphMark(2); },
         "<w:p><w:pPr><w:jc w:val=\"right\"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t "
         "xml:space=\"preserve\">ab</w:t></w:r></w:p>"
         "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>" +
             t + "cd</w:t></w:r></w:p>",
         false},
        {"a paragraph mark inside a link makes two links to the same target",
         "<w:p><w:hyperlink r:id=\"rId9\" w:history=\"1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/>"
         "<w:b/></w:rPr><w:t>link</w:t></w:r></w:hyperlink><w:r><w:t>x</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->InsertParagraphMark(4); },
         "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr><w:hyperlink r:id=\"rId9\" w:history=\"1\"><w:r><w:rPr>"
         "<w:rStyle w:val=\"Hyperlink\"/><w:b/></w:rPr><w:t "
         "xml:space=\"preserve\">li</w:t></w:r></w:hyperlink>"
         "</w:p><w:p><w:hyperlink r:id=\"rId9\" w:history=\"1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/>"
         "<w:b/></w:rPr>" +
             t + "nk</w:t></w:r></w:hyperlink><w:r><w:t>x</w:t></w:r></w:p>",
         false},
        {"a paragraph mark before a link's first letter leaves the first link empty",
         "<w:p><w:r><w:t>a</w:t></w:r><w:hyperlink "
         "w:anchor=\"here\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>",
         [](DXmlDomainPart* p) { return p->InsertParagraphMark(3); },
         "<w:p><w:r><w:t>a</w:t></w:r><w:hyperlink w:anchor=\"here\"></w:hyperlink></w:p><w:p><w:hyperlink "
         "w:anchor=\"here\"><w:r>" +
             t + "link</w:t></w:r></w:hyperlink></w:p>",
         false},
        {"a deletion from a paragraph into a table cell is refused before anything changes",
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p/><w:p><w:r>"
         "<w:t>cd</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>",
         [](DXmlDomainPart* p) {
             const QelError e = p->DeleteRange(1, 5);
             return e == wpdmErrSelectionRange ? kQelOk : generalErrInvalidParameter;
         },
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p/><w:p><w:r>"
         "<w:t>cd</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>",
         false},
        {"a deletion over a link's field end and the space after it is refused before anything changes",
         "<w:p><w:hyperlink w:anchor=\"here\"><w:r><w:t>old link</w:t></w:r></w:hyperlink><w:r>" + t +
             " after</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) {
             // \x13 \x14 old link \x15 " after": the link's end alone cannot go.
             const QelError e = p->DeleteRange(10, 12);
             return e == wpdmErrSelectionRange ? kQelOk : generalErrInvalidParameter;
         },
         "<w:p><w:hyperlink w:anchor=\"here\"><w:r><w:t>old link</w:t></w:r></w:hyperlink><w:r>" + t +
             " after</w:t></w:r></w:p>",
         false},
        {"a deletion over a whole table into the next paragraph takes the table and joins the paragraphs",
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>c</w:t>"
         "</w:r></w:p></w:tc></w:tr><w:tr><w:tc><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/></w:tc>"
         "</w:tr></w:tbl><w:p><w:r><w:t>de</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(1, 11); },
         "<w:p><w:pPr></w:pPr><w:r>" + t + "a</w:t></w:r><w:r>" + t + "e</w:t></w:r></w:p>", false},
        {"the rows of a whole table take its w:tbl with them, and the bookmark holding just the table",
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:bookmarkStart w:id=\"0\" w:name=\"m\"/><w:tbl><w:tblPr/>"
         "<w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr><w:tr><w:tc><w:p/></w:tc></"
         "w:tr>"
         "</w:tbl><w:bookmarkEnd w:id=\"0\"/><w:p><w:r><w:t>de</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(3, 8); },
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:p><w:r><w:t>de</w:t></w:r></w:p>", false},
        {"a paragraph mark inside a simple field is refused",
         "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>12</w:t></w:r></w:fldSimple></w:p>",
         [](DXmlDomainPart* p) {
             const QelError e = p->InsertParagraphMark(3);
             return e == wpdmErrSelectionRange ? kQelOk : generalErrInvalidParameter;
         },
         "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>12</w:t></w:r></w:fldSimple></w:p>", true},
        {"Enter in a section's last paragraph leaves one section break, with the second half",
         "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"100\"/></w:sectPr></w:pPr><w:r><w:t>abcd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->InsertParagraphMark(2); },
         "<w:p><w:pPr></w:pPr><w:r><w:t xml:space=\"preserve\">ab</w:t></w:r></w:p>"
         "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"100\"/></w:sectPr></w:pPr><w:r>" +
             t + "cd</w:t></w:r></w:p>",
         false},
        {"revision records are not copied into a new paragraph",
         "<w:p><w:pPr><w:jc w:val=\"left\"/><w:pPrChange w:id=\"1\"><w:pPr/></w:pPrChange></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->InsertParagraphMark(0); },
         "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:p><w:p><w:pPr><w:jc w:val=\"left\"/>"
         "<w:pPrChange w:id=\"1\"><w:pPr/></w:pPrChange></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>",
         false},
        {"deleting a run's whole text removes the run",
         "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:t>cd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(2, 4); },
         "<w:p><w:r><w:t xml:space=\"preserve\">ab</w:t></w:r></w:p>", false},
        {"deleting across runs", "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:b/><w:t>cd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(1, 3); },
         "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r><w:r><w:b/><w:t "
         "xml:space=\"preserve\">d</w:t></w:r></w:p>",
         false},
        {"a table row goes whole",
         "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc></w:tr>"
         "<w:tr><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>",
         [](DXmlDomainPart* p) { return p->DeleteRange(0, 3); },
         "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></"
         "w:tbl><w:p/>",
         false},
        {"a bookmark between two paragraphs moves into the first on a join",
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:bookmarkStart w:id=\"0\" "
         "w:name=\"m\"/><w:p><w:r><w:t>cd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(2, 3); },
         "<w:p><w:pPr></w:pPr><w:r><w:t>ab</w:t></w:r><w:bookmarkStart w:id=\"0\" w:name=\"m\"/>"
         "<w:r><w:t>cd</w:t></w:r></w:p>",
         false},
        {"a join keeps the second paragraph's section properties and mark",
         "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"
         "<w:p><w:pPr><w:rPr><w:i/></w:rPr><w:sectPr><w:cols/></w:sectPr></w:pPr><w:r><w:t>cd</w:t></w:r></"
         "w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(2, 3); },
         "<w:p><w:pPr><w:jc w:val=\"left\"/><w:rPr><w:i/></w:rPr><w:sectPr><w:cols/></w:sectPr></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r><w:r><w:t>cd</w:t></w:r></w:p>",
         false},
        {"a bookmark start in deleted text goes back where the deletion was",
         "<w:p><w:r><w:t>ab</w:t></w:r><w:bookmarkStart w:id=\"3\" w:name=\"x\"/><w:r><w:t>cd</w:t></w:r>"
         "<w:bookmarkEnd w:id=\"3\"/></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(1, 3); },
         "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r><w:bookmarkStart w:id=\"3\" w:name=\"x\"/>"
         "<w:r><w:t xml:space=\"preserve\">d</w:t></w:r><w:bookmarkEnd w:id=\"3\"/></w:p>",
         false},
        {"a bookmark wholly inside deleted text goes with it",
         "<w:p><w:r><w:t>ab</w:t></w:r><w:bookmarkStart w:id=\"3\" w:name=\"x\"/><w:r><w:t>c</w:t></w:r>"
         "<w:bookmarkEnd w:id=\"3\"/><w:r><w:t>de</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(1, 4); },
         "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r><w:r><w:t "
         "xml:space=\"preserve\">e</w:t></w:r></w:p>",
         false},
        {"a comment range's end in a deleted paragraph stays in the story",
         "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>ab</w:t></w:r></w:p><w:p><w:r><w:t>cd</w:t></w:r>"
         "<w:commentRangeEnd w:id=\"0\"/></w:p><w:p><w:r><w:t>ef</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(3, 6); },
         "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>ab</w:t></w:r></w:p><w:p><w:commentRangeEnd "
         "w:id=\"0\"/>"
         "<w:r><w:t>ef</w:t></w:r></w:p>",
         false},
        {"typing right after a comment range's start stays outside it",
         "<w:p><w:r><w:t>ab</w:t></w:r><w:commentRangeStart w:id=\"0\"/><w:r><w:t>cd</w:t></w:r>"
         "<w:commentRangeEnd w:id=\"0\"/></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"x"); },
         "<w:p><w:r><w:t>abx</w:t></w:r><w:commentRangeStart w:id=\"0\"/><w:r><w:t>cd</w:t></w:r>"
         "<w:commentRangeEnd w:id=\"0\"/></w:p>",
         true},
        {"typing at a paragraph's start before a comment range's start stays outside it",
         "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>ab</w:t></w:r><w:commentRangeEnd "
         "w:id=\"0\"/></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 0, u"x"); },
         "<w:p><w:r>" + t + "x</w:t></w:r><w:commentRangeStart w:id=\"0\"/><w:r>" + t +
             "ab</w:t></w:r><w:commentRangeEnd w:id=\"0\"/></w:p>",
         false},
        {"typing right after a bookmark's start goes inside it",
         "<w:p><w:r><w:t>ab</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:r><w:t>cd</w:t></w:r>"
         "<w:bookmarkEnd w:id=\"1\"/></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"x"); },
         "<w:p><w:r>" + t + "ab</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:r>" + t +
             "x</w:t></w:r><w:r><w:t>cd</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>",
         false},
        {"typing at a bookmark's end leaves it as it was",
         "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:r><w:t>ab</w:t></w:r><w:bookmarkEnd w:id=\"1\"/>"
         "<w:r><w:t>cd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"x"); },
         "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:r>" + t +
             "ab</w:t></w:r><w:bookmarkEnd w:id=\"1\"/>"
             "<w:r>" +
             t + "x</w:t></w:r><w:r><w:t>cd</w:t></w:r></w:p>",
         false},
        {"an empty bookmark beside typed text stays whole, before it",
         "<w:p><w:r><w:t>ab</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:bookmarkEnd w:id=\"1\"/>"
         "</w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"x"); },
         "<w:p><w:r>" + t +
             "ab</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:bookmarkEnd w:id=\"1\"/>"
             "<w:r>" +
             t + "x</w:t></w:r></w:p>",
         false},
        {"ignored white space stays out of the text when a w:t is preserved",
         "<w:p><w:r><w:t> a\tb </w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->PreserveTextSpaces(0, true); },
         "<w:p><w:r><w:t xml:space=\"preserve\">a b</w:t></w:r></w:p>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditWorld world(kHead + c.body + kTail);
        ASSERT_EQ(world.opened, kQelOk);
        const std::u16string before = world.Text();
        // Fill the caches the way reading does.
        ASSERT_NE(before, u"<error>");
        ASSERT_EQ(world.Change(c.edit), kQelOk);
        EXPECT_EQ(world.Body(), c.expected);
        EXPECT_EQ(world.part()->textCacheEnd > world.part()->textCacheStart, c.cachesKept);
        ExpectReadsAsAFreshOpen(world);
    }
}

// The custom XML revision ranges are range markers like a comment's: typed text stays out of them at
// both edges, a deletion keeps the end it cuts off and removes a range whose whole text it takes, and a
// join moves them into the first paragraph.
TEST(DXmlStoryEditingTest, CustomXmlRevisionRangesAreKeptLikeOtherRanges) {
    const std::string t = "<w:t xml:space=\"preserve\">";
    const struct Kind {
        const char* start;
        const char* end;
    } kinds[] = {
        {"<w:customXmlInsRangeStart w:id=\"5\" w:author=\"A\" w:date=\"2024-01-02T00:00:00Z\"/>",
         "<w:customXmlInsRangeEnd w:id=\"5\"/>"},
        {"<w:customXmlDelRangeStart w:id=\"5\" w:author=\"A\"/>", "<w:customXmlDelRangeEnd w:id=\"5\"/>"},
        {"<w:customXmlDeleteRangeStart w:id=\"5\" w:author=\"A\"/>",
         "<w:customXmlDeleteRangeEnd w:id=\"5\"/>"},
        {"<w:customXmlMoveFromRangeStart w:id=\"5\" w:author=\"A\"/>",
         "<w:customXmlMoveFromRangeEnd w:id=\"5\"/>"},
        {"<w:customXmlMoveToRangeStart w:id=\"5\" w:author=\"A\"/>",
         "<w:customXmlMoveToRangeEnd w:id=\"5\"/>"},
    };
    // Bodies and expected bodies with S and E standing for the range's start and end elements.
    const struct Case {
        const char* what;
        std::string body;
        std::function<QelError(DXmlDomainPart*)> edit;
        std::string expected;
    } cases[] = {
        {"typing at a paragraph's start before the range's start", "<w:p>S<w:r><w:t>ab</w:t></w:r>E</w:p>",
         [](DXmlDomainPart* p) { return Type(p, 0, u"x"); },
         "<w:p><w:r>" + t + "x</w:t></w:r>S<w:r>" + t + "ab</w:t></w:r>E</w:p>"},
        {"typing right after the range's start",
         "<w:p><w:r><w:t>ab</w:t></w:r>S<w:r><w:t>cd</w:t></w:r>E</w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"x"); },
         "<w:p><w:r><w:t>abx</w:t></w:r>S<w:r><w:t>cd</w:t></w:r>E</w:p>"},
        {"typing at the range's end", "<w:p>S<w:r><w:t>ab</w:t></w:r>E<w:r><w:t>cd</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return Type(p, 2, u"x"); },
         "<w:p>S<w:r>" + t + "ab</w:t></w:r>E<w:r>" + t + "x</w:t></w:r><w:r><w:t>cd</w:t></w:r></w:p>"},
        {"a deletion taking the whole range",
         "<w:p><w:r><w:t>ab</w:t></w:r>S<w:r><w:t>cd</w:t></w:r>E<w:r><w:t>ef</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(1, 5); },
         "<w:p><w:r>" + t + "a</w:t></w:r><w:r>" + t + "f</w:t></w:r></w:p>"},
        {"a deletion across the range's start",
         "<w:p><w:r><w:t>ab</w:t></w:r>S<w:r><w:t>cd</w:t></w:r>E<w:r><w:t>ef</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(1, 3); },
         "<w:p><w:r>" + t + "a</w:t></w:r>S<w:r>" + t + "d</w:t></w:r>E<w:r><w:t>ef</w:t></w:r></w:p>"},
        {"a deletion across the range's end",
         "<w:p><w:r><w:t>ab</w:t></w:r>S<w:r><w:t>cd</w:t></w:r>E<w:r><w:t>ef</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(3, 5); },
         "<w:p><w:r><w:t>ab</w:t></w:r>S<w:r>" + t + "c</w:t></w:r>E<w:r>" + t + "f</w:t></w:r></w:p>"},
        {"a deletion of exactly the range's text",
         "<w:p><w:r><w:t>ab</w:t></w:r>S<w:r><w:t>cd</w:t></w:r>E<w:r><w:t>ef</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(2, 4); },
         "<w:p><w:r>" + t + "ab</w:t></w:r><w:r>" + t + "ef</w:t></w:r></w:p>"},
        {"a join with the range's start between the paragraphs",
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p>S<w:p><w:r><w:t>cd</w:t></w:r>E</w:p>",
         [](DXmlDomainPart* p) { return p->DeleteRange(2, 3); },
         "<w:p><w:pPr></w:pPr><w:r><w:t>ab</w:t></w:r>S<w:r><w:t>cd</w:t></w:r>E</w:p>"},
    };
    auto fill = [](std::string text, const Kind& kind) {
        for (size_t at = text.find_first_of("SE"); at != std::string::npos;
             at = text.find_first_of("SE", at)) {
            const std::string marker = text[at] == 'S' ? kind.start : kind.end;
            text.replace(at, 1, marker);
            at += marker.size();
        }
        return text;
    };
    for (const Kind& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.start) + ": " + c.what);
            EditWorld world(kHead + fill(c.body, kind) + kTail);
            ASSERT_EQ(world.opened, kQelOk);
            ASSERT_NE(world.Text(), u"<error>");
            ASSERT_EQ(world.Change(c.edit), kQelOk);
            EXPECT_EQ(world.Body(), fill(c.expected, kind));
            ExpectReadsAsAFreshOpen(world);
        }
    }
}

// A deletion takes a range whose whole text it takes, wherever its markers stand (in the gap before the
// deleted text, in it, in the gap after it), as the bookmark list drops such a bookmark; a range going on
// past the deletion stays, and an empty range before the deletion stays unless the deletion starts the story.
TEST(DXmlStoryEditingTest, ADeletionTakesTheRangesWhoseWholeTextItTakes) {
    const std::string t = "<w:t xml:space=\"preserve\">";
    const std::string s = "<w:bookmarkStart w:id=\"1\" w:name=\"m\"/>", e = "<w:bookmarkEnd w:id=\"1\"/>";
    const std::string ab = "<w:r><w:t>ab</w:t></w:r>", cd = "<w:r><w:t>cd</w:t></w:r>",
                      ef = "<w:r><w:t>ef</w:t></w:r>";
    struct Case {
        const char* what;
        std::string body;
        uint32_t from, to;
        std::string expected;
    } cases[] = {
        {"start before the text, end after it", "<w:p>" + ab + s + cd + e + ef + "</w:p>", 2, 4,
         "<w:p><w:r>" + t + "ab</w:t></w:r><w:r>" + t + "ef</w:t></w:r></w:p>"},
        {"start before the text, end inside it", "<w:p>" + ab + s + cd + e + ef + "</w:p>", 2, 5,
         "<w:p><w:r>" + t + "ab</w:t></w:r><w:r>" + t + "f</w:t></w:r></w:p>"},
        {"start inside the text, end after it", "<w:p>" + ab + s + cd + e + ef + "</w:p>", 1, 4,
         "<w:p><w:r>" + t + "a</w:t></w:r><w:r>" + t + "ef</w:t></w:r></w:p>"},
        {"a range going on past the deletion stays", "<w:p>" + ab + s + cd + ef + e + "</w:p>", 2, 4,
         "<w:p><w:r>" + t + "ab</w:t></w:r>" + s + "<w:r>" + t + "ef</w:t></w:r>" + e + "</w:p>"},
        {"an empty range before the deletion stays", "<w:p>" + ab + s + e + cd + "</w:p>", 2, 3,
         "<w:p><w:r>" + t + "ab</w:t></w:r>" + s + e + "<w:r>" + t + "d</w:t></w:r></w:p>"},
        {"an empty range at the story's start goes", "<w:p>" + s + e + ab + "</w:p>", 0, 1,
         "<w:p><w:r>" + t + "b</w:t></w:r></w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditWorld world(kHead + c.body + kTail);
        ASSERT_EQ(world.opened, kQelOk);
        ASSERT_NE(world.Text(), u"<error>");
        ASSERT_EQ(world.Change([&](DXmlDomainPart* p) { return p->DeleteRange(c.from, c.to); }), kQelOk);
        EXPECT_EQ(world.Body(), c.expected);
        ExpectReadsAsAFreshOpen(world);
    }
}

// Keys typed one after another into a w:t: after the first, no paragraph is parsed again, and the part
// holds exactly the typed bytes where they belong, as a fresh open reads them.
TEST(DXmlStoryEditingTest, TypingKeyByKeyParsesNothingAfterTheFirstKey) {
    EditWorld world(
        kHead + "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>cd</w:t></w:r></w:p>" + kTail);
    ASSERT_EQ(world.opened, kQelOk);
    ASSERT_EQ(Readable(world.Text()), "abcd\\r\n");
    ASSERT_EQ(world.part()->StartChange(), kQelOk);
    const std::u16string keys = u"x\u00e9 y";
    uint64_t parsesAfterFirst = 0;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        const uint16_t key = keys[i];
        ASSERT_EQ(world.part()->InsertText(1 + i, &key, 1), kQelOk);
        if (i == 0)
            parsesAfterFirst = world.part()->paragraphParses;
    }
    EXPECT_EQ(world.part()->paragraphParses, parsesAfterFirst);
    ASSERT_EQ(world.part()->EndChange(), kQelOk);
    EXPECT_EQ(Readable(world.Text()), "ax\xC3\xA9 ybcd\\r\n");
    EXPECT_EQ(world.Body(),
              "<w:p><w:r><w:t>ax\xC3\xA9 yb</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>cd</w:t></w:r></w:p>");
    QelError fresh = kQelOk;
    EXPECT_EQ(Readable(FreshText(world.Xml(), &fresh)), "ax\xC3\xA9 ybcd\\r\n");
    EXPECT_EQ(fresh, kQelOk);
}

// Character formats merged into the runs of a range: the end runs split, elements rewritten in place,
// new ones in the schema's order, revision records and other scripts' fonts kept.
TEST(DXmlStoryEditingTest, CharacterFormatsMergeIntoTheRunsOfARange) {
    struct Case {
        const char* what;
        std::string body;
        uint32_t start, end;
        std::function<void(DCharFormat*)> set;
        std::string expected;
    } cases[] = {
        {"bold over the middle of a run", "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>abcd</w:t></w:r></w:p>", 1, 3,
         [](DCharFormat* f) { f->bold = 1, f->SetValid(kCharPropBold, true); },
         "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">a</w:t></w:r>"
         "<w:r><w:rPr><w:b w:val=\"true\"/><w:i/></w:rPr><w:t xml:space=\"preserve\">bc</w:t></w:r>"
         "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">d</w:t></w:r></w:p>"},
        {"a whole run without properties", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>", 0, 2,
         [](DCharFormat* f) {
             f->italic = 1, f->SetValid(kCharPropItalic, true);
             f->size = 24, f->SetValid(kCharPropSize, true);
         },
         "<w:p><w:r><w:rPr><w:i w:val=\"true\"/><w:sz w:val=\"24\"/></w:rPr><w:t>ab</w:t></w:r></w:p>"},
        {"a font name replaces the theme fonts of its scripts only",
         "<w:p><w:r><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" w:eastAsia=\"SimSun\" "
         "w:hAnsiTheme=\"minorHAnsi\"/>"
         "<w:sz w:val=\"20\"/></w:rPr><w:t>ab</w:t></w:r></w:p>",
         0, 2,
         [](DCharFormat* f) {
             (void)f->fontName.SetBytes("Arial", 5, kVStringUtf8);
             f->SetValid(kCharPropFontName, true);
         },
         "<w:p><w:r><w:rPr><w:rFonts w:eastAsia=\"SimSun\" w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz "
         "w:val=\"20\"/>"
         "</w:rPr><w:t>ab</w:t></w:r></w:p>"},
        {"a revision record's own run properties are left alone",
         "<w:p><w:r><w:rPr><w:i/><w:rPrChange "
         "w:id=\"1\"><w:rPr><w:b/></w:rPr></w:rPrChange></w:rPr><w:t>ab</w:t>"
         "</w:r></w:p>",
         0, 2, [](DCharFormat* f) { f->bold = 0, f->SetValid(kCharPropBold, true); },
         "<w:p><w:r><w:rPr><w:b w:val=\"false\"/><w:i/><w:rPrChange "
         "w:id=\"1\"><w:rPr><w:b/></w:rPr></w:rPrChange>"
         "</w:rPr><w:t>ab</w:t></w:r></w:p>"},
        {"an empty w:rPr element", "<w:p><w:r><w:rPr/><w:t>ab</w:t></w:r></w:p>", 0, 2,
         [](DCharFormat* f) { f->bold = 1, f->SetValid(kCharPropBold, true); },
         "<w:p><w:r><w:rPr><w:b w:val=\"true\"/></w:rPr><w:t>ab</w:t></w:r></w:p>"},
        {"a paragraph mark", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>", 2, 3,
         [](DCharFormat* f) { f->bold = 1, f->SetValid(kCharPropBold, true); },
         "<w:p><w:pPr><w:rPr><w:b w:val=\"true\"/></w:rPr></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditWorld world(kHead + c.body + kTail);
        ASSERT_EQ(world.opened, kQelOk);
        const std::u16string before = world.Text();
        DCharFormat format;
        c.set(&format);
        ASSERT_EQ(
            world.Change([&](DXmlDomainPart* p) { return p->ApplyCharacterFormat(c.start, c.end, &format); }),
            kQelOk);
        EXPECT_EQ(world.Body(), c.expected);
        EXPECT_EQ(world.Text(), before);
        QelError fresh = kQelOk;
        EXPECT_EQ(Readable(FreshText(world.Xml(), &fresh)), Readable(before));
        EXPECT_EQ(fresh, kQelOk);
    }
}

// Paragraph formats merged into w:pPr: the exact body after each, the text unchanged, and the
// paragraph read back with the format's indents, alignment and spacing.
TEST(DXmlStoryEditingTest, ParagraphFormatsMergeIntoTheParagraphsOfARange) {
    struct Case {
        const char* what;
        std::string body;
        uint32_t start, end;
        std::function<void(DParaFormat*)> set;
        std::string expected;
    } cases[] = {
        {"centred, no w:pPr yet", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>", 0, 3,
         [](DParaFormat* f) { f->alignment = 1, f->SetValid(kParaPropAlignment, true); },
         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"an alignment replaced where it stands",
         "<w:p><w:pPr><w:pStyle w:val=\"X\"/><w:jc w:val=\"left\"/><w:rPr><w:b/></w:rPr></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>",
         1, 1, [](DParaFormat* f) { f->alignment = 2, f->SetValid(kParaPropAlignment, true); },
         "<w:p><w:pPr><w:pStyle w:val=\"X\"/><w:jc w:val=\"right\"/><w:rPr><w:b/></w:rPr></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>"},
        {"a left indent keeps the hanging amount",
         "<w:p><w:pPr><w:ind w:left=\"1440\" w:hanging=\"360\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>", 0, 3,
         [](DParaFormat* f) { f->leftIndent = 720, f->SetValid(kParaPropLeftIndent, true); },
         "<w:p><w:pPr><w:ind w:left=\"1080\" w:hanging=\"360\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"a first-line indent replaces a hanging one",
         "<w:p><w:pPr><w:ind w:left=\"1440\" w:hanging=\"360\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>", 0, 3,
         [](DParaFormat* f) { f->firstLineIndent = 360, f->SetValid(kParaPropFirstLineIndent, true); },
         "<w:p><w:pPr><w:ind w:left=\"1080\" w:firstLine=\"360\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"a new w:ind goes where the schema puts it; hanging wins over first line",
         "<w:p><w:pPr><w:pStyle w:val=\"X\"/><w:jc w:val=\"both\"/><w:rPr><w:i/></w:rPr></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>",
         0, 3,
         [](DParaFormat* f) {
             f->leftIndent = 720, f->SetValid(kParaPropLeftIndent, true);
             f->firstLineIndent = 100, f->SetValid(kParaPropFirstLineIndent, true);
             f->hangingIndent = 360, f->SetValid(kParaPropHangingIndent, true);
         },
         "<w:p><w:pPr><w:pStyle w:val=\"X\"/><w:ind w:left=\"1080\" w:hanging=\"360\"/><w:jc "
         "w:val=\"both\"/><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"going into a list drops the paragraph's own indent",
         "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>", 0, 3,
         [](DParaFormat* f) { f->listLevel = 1, f->SetValid(kParaPropListLevel, true); },
         "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"list off removes a w:numPr of level and id whole",
         "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr><w:jc w:val=\"center\"/>"
         "</w:pPr><w:r><w:t>ab</w:t></w:r></w:p>",
         0, 3,
         [](DParaFormat* f) {
             f->listOverride = 0, f->SetValid(kParaPropListOverride, true);
             f->SetValid(kParaPropListLevel, true);
         },
         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"list off keeps a w:numPr's other children",
         "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/><w:ins w:id=\"4\" w:author=\"A\"/>"
         "</w:numPr></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>",
         0, 3, [](DParaFormat* f) { f->listOverride = 0, f->SetValid(kParaPropListOverride, true); },
         "<w:p><w:pPr><w:numPr><w:ins w:id=\"4\" "
         "w:author=\"A\"/></w:numPr></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"another list and level rewritten in place",
         "<w:p><w:pPr><w:pStyle w:val=\"X\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr>"
         "</w:pPr><w:r><w:t>ab</w:t></w:r></w:p>",
         0, 3,
         [](DParaFormat* f) {
             f->listOverride = 7, f->SetValid(kParaPropListOverride, true);
             f->listLevel = 3, f->SetValid(kParaPropListLevel, true);
         },
         "<w:p><w:pPr><w:pStyle w:val=\"X\"/><w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"7\"/></w:numPr>"
         "</w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"multiple line spacing drops an exact rule",
         "<w:p><w:pPr><w:spacing w:after=\"120\" w:line=\"300\" w:lineRule=\"exact\"/></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>",
         0, 3,
         [](DParaFormat* f) {
             f->SetLineSpacing(360, false, false), f->SetValid(kParaPropLineSpacing, true);
         },
         "<w:p><w:pPr><w:spacing w:after=\"120\" w:line=\"360\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"an empty w:p and an empty w:pPr, two paragraphs at once",
         "<w:p/><w:p><w:pPr/><w:r><w:t>ab</w:t></w:r></w:p>", 0, 4,
         [](DParaFormat* f) {
             f->spaceBefore = 240, f->SetValid(kParaPropSpaceBefore, true);
             f->rightIndent = 100, f->SetValid(kParaPropRightIndent, true);
         },
         "<w:p><w:pPr><w:spacing w:before=\"240\"/><w:ind w:right=\"100\"/></w:pPr></w:p>"
         "<w:p><w:pPr><w:spacing w:before=\"240\"/><w:ind "
         "w:right=\"100\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"section properties and a revision record kept; its own w:pPr untouched",
         "<w:p><w:pPr><w:rPr><w:b/></w:rPr><w:sectPr><w:pgSz w:w=\"100\"/></w:sectPr>"
         "<w:pPrChange w:id=\"2\"><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:pPrChange></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>",
         0, 3, [](DParaFormat* f) { f->alignment = 1, f->SetValid(kParaPropAlignment, true); },
         "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr><w:sectPr><w:pgSz w:w=\"100\"/></w:sectPr>"
         "<w:pPrChange w:id=\"2\"><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:pPrChange></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>"},
        {"a table row's end passed over",
         "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
         "<w:p><w:r><w:t>d</w:t></w:r></w:p>",
         0, 5, [](DParaFormat* f) { f->alignment = 3, f->SetValid(kParaPropAlignment, true); },
         "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:pPr><w:jc "
         "w:val=\"both\"/></w:pPr><w:r><w:t>c</w:t>"
         "</w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:t>d</w:t></w:r>"
         "</w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditWorld world(kHead + c.body + kTail);
        ASSERT_EQ(world.opened, kQelOk);
        const std::u16string before = world.Text();
        DParaFormat format;
        c.set(&format);
        ASSERT_EQ(
            world.Change([&](DXmlDomainPart* p) { return p->ApplyParagraphFormat(c.start, c.end, &format); }),
            kQelOk);
        EXPECT_EQ(world.Body(), c.expected);
        EXPECT_EQ(world.Text(), before);
        QelError fresh = kQelOk;
        EXPECT_EQ(Readable(FreshText(world.Xml(), &fresh)), Readable(before));
        EXPECT_EQ(fresh, kQelOk);
        // What the paragraph now reads as, for the properties the format set.
        ParagraphProperties pap{};
        ASSERT_EQ(world.part()->GetParagraphFormat(c.start, &pap), kQelOk);
        DParaFormat read;
        PapToParaFormat(&pap, &read, false);
        if (format.IsValid(kParaPropAlignment))
            EXPECT_EQ(read.alignment, format.alignment);
        if (format.IsValid(kParaPropLeftIndent))
            EXPECT_EQ(read.leftIndent, format.leftIndent);
        if (format.IsValid(kParaPropRightIndent))
            EXPECT_EQ(read.rightIndent, format.rightIndent);
        if (format.IsValid(kParaPropHangingIndent))
            EXPECT_EQ(read.hangingIndent, format.hangingIndent);
        else if (format.IsValid(kParaPropFirstLineIndent))
            EXPECT_EQ(read.firstLineIndent, format.firstLineIndent);
        if (format.IsValid(kParaPropSpaceBefore))
            EXPECT_EQ(read.spaceBefore, format.spaceBefore);
        if (format.IsValid(kParaPropLineSpacing))
            EXPECT_EQ(read.lineSpacing, format.lineSpacing);
        if (format.IsValid(kParaPropListOverride) && format.listOverride)
            EXPECT_EQ(read.listOverride, format.listOverride);
        if (format.IsValid(kParaPropListOverride) && !format.listOverride)
            EXPECT_EQ(read.listLevel, 0);
    }
}

// Property replacements used when paragraphs are joined, split or pasted.
TEST(DXmlStoryEditingTest, PropertyReplacementsKeepMarksAndSections) {
    struct Case {
        const char* what;
        std::string body;
        std::function<QelError(DXmlDomainPart*)> edit;
        std::string expected;
    } cases[] = {
        {"a paragraph's w:pPr replaced; its mark's run properties and section stay",
         "<w:p><w:pPr><w:ind w:left=\"5\"/><w:rPr><w:b/></w:rPr><w:sectPr><w:pgSz "
         "w:w=\"1\"/></w:sectPr></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) {
             const std::string xml = "<w:pPr><w:jc w:val=\"right\"/><w:rPr><w:i/></w:rPr></w:pPr>";
             return p->ReplaceParagraphProperties(0, 3, xml.data(), uint32_t(xml.size()));
         },
         "<w:p><w:pPr><w:jc w:val=\"right\"/><w:rPr><w:b/></w:rPr><w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr>"
         "</w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"a paragraph without properties takes the given ones", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) {
             const std::string xml = "<w:pPr><w:jc w:val=\"right\"/></w:pPr>";
             return p->ReplaceParagraphProperties(2, 3, xml.data(), uint32_t(xml.size()));
         },
         "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"run properties replaced over the middle of a run",
         "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>abc</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) {
             const std::string xml = "<w:rPr><w:i/></w:rPr>";
             return p->ReplaceRunProperties(1, 2, xml.data(), uint32_t(xml.size()));
         },
         "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">a</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
         "<w:t xml:space=\"preserve\">b</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t "
         "xml:space=\"preserve\">c</w:t>"
         "</w:r></w:p>"},
        {"run properties removed", "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->RemoveRunProperties(1); }, "<w:p><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"paragraph properties removed but for the section",
         "<w:p><w:pPr><w:jc w:val=\"right\"/><w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p><w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:p>",
         [](DXmlDomainPart* p) {
             QelError e = p->RemoveParagraphProperties(0);
             return e ? e : p->RemoveParagraphProperties(3);
         },
         "<w:p><w:pPr><w:sectPr><w:pgSz "
         "w:w=\"1\"/></w:sectPr></w:pPr><w:r><w:t>ab</w:t></w:r></w:p><w:p></w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditWorld world(kHead + c.body + kTail);
        ASSERT_EQ(world.opened, kQelOk);
        const std::u16string before = world.Text();
        ASSERT_EQ(world.Change(c.edit), kQelOk);
        EXPECT_EQ(world.Body(), c.expected);
        EXPECT_EQ(world.Text(), before);
        QelError fresh = kQelOk;
        EXPECT_EQ(Readable(FreshText(world.Xml(), &fresh)), Readable(before));
        EXPECT_EQ(fresh, kQelOk);
    }
}

// Vertical merges written into a row's cells from a row record: in place of an old w:vMerge, before
// the children the schema puts after it, into an empty w:tcPr, or as a new w:tcPr; flags 0 remove it.
TEST(DXmlStoryEditingTest, VerticalMergesAreWrittenIntoTheRowsCells) {
    const std::string cells =
        "<w:tc><w:tcPr><w:tcW w:w=\"100\" "
        "w:type=\"dxa\"/><w:vMerge/></w:tcPr><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr>"
        "<w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:tcPr/><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc>";
    const std::string table = "<w:tbl><w:tblPr/><w:tblGrid/><w:tr>" + cells + "</w:tr></w:tbl><w:p/>";
    struct Case {
        const char* what;
        uint16_t flags[4];
        std::string expected;
    } cases[] = {
        {"restart, continue, restart, continue",
         {0x60, 0x20, 0x60, 0x20},
         "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/><w:vMerge "
         "w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>a"
         "</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/><w:vMerge/><w:shd w:val=\"clear\" "
         "w:fill=\"FF0000\"/>"
         "</w:tcPr><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc>"},
        {"no merges at all",
         {0, 0, 0, 0},
         "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/><w:shd w:val=\"clear\" "
         "w:fill=\"FF0000\"/></w:tcPr>"
         "<w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:tcPr/><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditWorld world(kHead + table + kTail);
        ASSERT_EQ(world.opened, kQelOk);
        const std::u16string before = world.Text();
        TableRowProperties row{};
        ASSERT_EQ(world.part()->GetTableRowProperties(8, &row), kQelOk);
        row.itcMac = 4; // the row record counts only the cells with properties
        for (int i = 0; i < 4; ++i)
            row.cells[i].words[0] = c.flags[i];
        ASSERT_EQ(world.Change([&](DXmlDomainPart* p) { return p->WriteVerticalMerge(8, &row); }), kQelOk);
        EXPECT_EQ(world.Body(), "<w:tbl><w:tblPr/><w:tblGrid/><w:tr>" + c.expected + "</w:tr></w:tbl><w:p/>");
        EXPECT_EQ(world.Text(), before);
        QelError fresh = kQelOk;
        EXPECT_EQ(Readable(FreshText(world.Xml(), &fresh)), Readable(before));
        EXPECT_EQ(fresh, kQelOk);
        if (c.flags[0]) {
            // Every cell has properties now: the row record reads the flags back.
            TableRowProperties read{};
            ASSERT_EQ(world.part()->GetTableRowProperties(8, &read), kQelOk);
            ASSERT_EQ(read.itcMac, 4);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(read.cells[i].words[0] & 0x60, c.flags[i]) << i;
        }
    }
}

// Random typing, Enter, Backspace and range deletions over a document with runs, a hyperlink, a field,
// a bookmark, a table and empty paragraphs: after every edit the story through the edited indexes,
// the story of a fresh open of the bytes and the reference agree.
// A long part reads through a larger window that takes many edits before the rest of the part moves:
// runs of Enter keys, typing and deletions at its start, middle and end read back as a fresh open reads
// the bytes, and as the text they should give.
TEST(DXmlStoryEditingTest, RunsOfEditsInALongPartReadBackAsAFreshOpen) {
    std::string body;
    for (int i = 0; body.size() < (700u << 10); ++i)
        body += "<w:p><w:r><w:t>Paragraph " + std::to_string(i) + " of a long document.</w:t></w:r></w:p>";
    EditWorld world(kHead + body + kTail);
    ASSERT_EQ(world.opened, kQelOk);
    std::u16string reference = world.Text();
    ASSERT_NE(reference, u"<error>");
    struct Run {
        const char* what;
        double where; // place in the text
        uint32_t keys;
        int kind; // 0: Enter, 1: a letter, 2: Backspace
    } runs[] = {
        {"Enter keys in the middle", 0.5, 700, 0}, {"typing near the start", 0.01, 3000, 1},
        {"Enter keys near the end", 0.99, 300, 0}, {"Backspaces in the middle", 0.5, 400, 2},
        {"typing after them", 0.5, 500, 1},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        uint32_t at = uint32_t(double(reference.size()) * run.where);
        while (at > 0 && (reference[at - 1] == u'\r' || reference[at] == u'\r'))
            --at;
        for (uint32_t key = 0; key < run.keys; key += 100) {
            const QelError e = world.Change([&](DXmlDomainPart* p) {
                for (uint32_t k = key; k < key + 100 && k < run.keys; ++k) {
                    if (run.kind == 2) {
                        if (QelError d = p->DeleteRange(at - 1, at))
                            return d;
                        reference.erase(at - 1, 1);
                        --at;
                        continue;
                    }
                    const std::u16string text = run.kind == 0 ? u"\r" : std::u16string(1, char16_t(u'a' + k % 26));
                    if (QelError t = Type(p, at, text))
                        return t;
                    reference.insert(at, text);
                    ++at;
                }
                return QelError(kQelOk);
            });
            ASSERT_EQ(e, kQelOk) << key;
        }
        ASSERT_TRUE(world.Text() == reference);
        QelError fresh = kQelOk;
        ASSERT_TRUE(FreshText(world.Xml(), &fresh) == reference);
        ASSERT_EQ(fresh, kQelOk);
    }
}

TEST(DXmlStoryEditingTest, RandomEditsKeepIndexesPartAndReferenceInStep) {
    const std::string body =
        "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> plain "
        "</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>italic</w:t></w:r></w:p>"
        "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"here\"/><w:r><w:t>mark</w:t></w:r><w:bookmarkEnd "
        "w:id=\"1\"/>"
        "<w:hyperlink r:id=\"rId9\"><w:r><w:t>link</w:t></w:r></w:hyperlink><w:r><w:t>after</w:t></w:r></w:p>"
        "<w:p/>"
        "<w:p><w:r><w:t>x</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
        "<w:r><w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t>y</w:t><w:tab/><w:t>z</w:t></w:r></w:p>"
        "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>c1</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t>c2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>last words</w:t></w:r></w:p>";
    const std::u16string pieces[] = {u"a",  u"bc", u" ",          u"d ", u" e",   u"&",     u"<",
                                     u"\t", u"\v", u"\U0001F600", u"\r", u"f\rg", u"\u00e9"};
    for (uint32_t seed : {20261215u, 7u, 99u, 4242u, 31337u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        EditWorld world(kHead + body + kTail);
        ASSERT_EQ(world.opened, kQelOk);
        std::u16string reference = world.Text();
        ASSERT_NE(reference, u"<error>");
        auto special = [](char16_t c) { return c == 19 || c == 20 || c == 21 || c == 7 || c == 13; };
        auto splitsPair = [&](uint32_t cp) {
            return cp > 0 && cp < reference.size() && (reference[cp] & 0xFC00) == 0xDC00;
        };
        auto inCell = [&](uint32_t cp) {
            LvcElement element{};
            if (world.part()->LocateElement(cp, nullptr, nullptr, nullptr, nullptr, &element))
                return true;
            return element.level > 0;
        };
        // Links a paragraph mark typed at cp splits (fields whose begin stands right before its
        // separator are links): each half keeps the link, the first with a new end, the second with a
        // new begin and separator.
        auto linksOpen = [&](uint32_t cp) {
            std::vector<bool> open;
            for (uint32_t i = 0; i < cp; ++i)
                if (reference[i] == 19)
                    open.push_back(i + 1 < reference.size() && reference[i + 1] == 20);
                else if (reference[i] == 21 && !open.empty())
                    open.pop_back();
            return uint32_t(std::count(open.begin(), open.end(), true));
        };
        uint32_t applied = 0, refused = 0;
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const uint32_t length = uint32_t(reference.size());
            const int kind = int(random() % 3);
            QelError e = kQelOk;
            std::u16string expected = reference;
            std::string what;
            const std::string bodyBefore = world.Body();
            if (kind == 0) {
                const uint32_t cp = uint32_t(random() % (length - 1));
                const std::u16string& text = pieces[random() % (sizeof pieces / sizeof pieces[0])];
                if (splitsPair(cp) || (inCell(cp) && text.find(u'\r') != std::u16string::npos))
                    continue;
                what =
                    "typing " + Readable(text) + " at " + std::to_string(cp) + " into " + Readable(reference);
                e = world.Change([&](DXmlDomainPart* p) { return Type(p, cp, text); });
                const uint32_t links = linksOpen(cp);
                std::u16string inserted;
                for (char16_t c : text) {
                    if (c != u'\r' || links == 0) {
                        inserted += c;
                        continue;
                    }
                    inserted += std::u16string(links, char16_t(21)) + u"\r";
                    for (uint32_t k = 0; k < links; ++k)
                        inserted += u"\x13\x14";
                }
                expected.insert(cp, inserted);
            } else {
                // Backspace or a short range, never the story's last mark, a field character or a table's.
                const uint32_t a = uint32_t(random() % (length - 1));
                const uint32_t b = std::min(length - 1, a + 1 + uint32_t(random() % (kind == 1 ? 1 : 6)));
                bool allowed = !splitsPair(a) && !splitsPair(b);
                for (uint32_t i = a; i < b && allowed; ++i)
                    allowed =
                        !(special(reference[i]) && reference[i] != 13) && !(reference[i] == 13 && inCell(i));
                if (a > 0 && reference[a - 1] == 19)
                    allowed = false;
                if (!allowed || inCell(a) != inCell(b))
                    continue;
                what =
                    "deleting " + std::to_string(a) + ".." + std::to_string(b) + " of " + Readable(reference);
                e = world.Change([&](DXmlDomainPart* p) { return p->DeleteRange(a, b); });
                expected.erase(a, b - a);
            }
            const std::u16string now = world.Text();
            SCOPED_TRACE(what + "\nbefore: " + bodyBefore + "\nafter: " + world.Body());
            if (e == wpdmErrSelectionRange) {
                // A refusal changes nothing.
                ++refused;
                ASSERT_EQ(Readable(now), Readable(reference));
                continue;
            }
            ASSERT_EQ(e, kQelOk);
            ++applied;
            ASSERT_EQ(Readable(now), Readable(expected));
            reference = expected;
            if (step % 10 == 0) {
                QelError fresh = kQelOk;
                const std::u16string reread = FreshText(world.Xml(), &fresh);
                ASSERT_EQ(fresh, kQelOk);
                ASSERT_EQ(Readable(reread), Readable(reference));
            }
        }
        EXPECT_GT(applied, 150u);
        QelError fresh = kQelOk;
        EXPECT_EQ(Readable(FreshText(world.Xml(), &fresh)), Readable(reference));
        EXPECT_EQ(fresh, kQelOk);
    }
}

} // namespace

}  // namespace scribon
