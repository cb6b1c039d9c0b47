// Saving a .pptx: what the new package holds (checked by python's zipfile and ElementTree), saves as
// and copies, the modified flag, suspending and resuming, closing, and a save that fails, runs out of
// room or is killed at any write.
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/testing/PptxEdit.h"
#include "slides/pptx/testing/PptxEditScript.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/DiskFull.h"
#include "wince/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace presentation_save_test {

namespace {

// The a, r and p prefixes for the root elements built below. ElementTree refuses a part whose
// prefixes are not declared, so each test part that uses them needs this in its root tag.
const char kNs[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Ends in a slash so that Rel can append the bare type: "slide" becomes a type ending in
// relationships/slide.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The three strings go in unescaped, so they must already be valid inside a quoted XML attribute.
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"/>";
}

// One paragraph with one run, so text index 0 is the only text there is to edit and PptxTextRuns
// gives back a single string. The text is pasted in unescaped: a caller that wants an ampersand
// has to pass it as an entity.
std::string SlideXml(const std::string& text) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld ") + kNs +
           "><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + text +
           "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// A small deck: two slides (the second under a UTF-8 name when asked), a stored entry, a picture, and any
// extra entries (an older save's placeholders, say).
std::vector<ZipItem> DeckItems(bool utf8Slide = false, const std::vector<ZipItem>& extra = {}) {
    // The bytes c3 a9 are one accented letter in UTF-8. The same string makes both the
    // relationship target and the entry name further down, so the two cannot drift apart.
    const std::string second = utf8Slide ? "slides/slide\xc3\xa9.xml" : "slides/slide2.xml";
    std::vector<ZipItem> items;
    items.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>"});
    items.push_back({"_rels/.rels", "<?xml version=\"1.0\"?><Relationships "
                                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                        Rel("rId1", "officeDocument", "ppt/presentation.xml") +
                                        "</Relationships>"});
    // The r:id values here have to match the relationship part that follows: rId1 is the master,
    // rId2 and rId3 are the slides in show order. SlideCount is expected to be 2 because of the
    // two sldId elements.
    items.push_back({"ppt/presentation.xml",
                     std::string("<?xml version=\"1.0\"?><p:presentation ") + kNs +
                         "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                         "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/>"
                         "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
                         "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"});
    items.push_back({"ppt/_rels/presentation.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                         Rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                         Rel("rId2", "slide", "slides/slide1.xml") + Rel("rId3", "slide", second) +
                         "</Relationships>"});
    items.push_back({"ppt/slides/slide1.xml", SlideXml("first slide")});
    // The trailing 0 is the ZIP method for an entry stored without compression, so the second
    // slide is the stored one. Edits to slide2.xml therefore start from a stored entry and edits
    // to slide1.xml from one written the default way.
    items.push_back({"ppt/" + second, SlideXml("second slide"), 0});
    // Filler and not a real picture; it is here to be carried over byte for byte.
    items.push_back({"ppt/media/image1.png", std::string(3000, 'i')});
    // Extras go after the deck's own seven entries, and the placeholder test counts on exactly
    // those seven being left once its extras are gone.
    for (const ZipItem& item : extra)
        items.push_back(item);
    return items;
}

// Lets unique_ptr give the model up through Release instead of delete. A test that leaves early on
// a failed ASSERT still lets its model go this way.
struct ModelRelease {
    void operator()(DXmlPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using ModelPtr = std::unique_ptr<DXmlPowerPointFile, ModelRelease>;

class ScriptedExtender : public TestModelExtender {
public:
    // Whatever id is asked for, the answer is the one scripted object. It is a member, so the
    // extender has to outlive every model that was opened with it.
    IModelResourceManager* GetResourceManager(uint32_t) override { return &scripted; }
    TestModelResources scripted;
};

// Each byte is widened on its own, with no UTF-8 decoding, so names should be plain ASCII. The
// cast through uint8_t stops sign extension: where char is signed, byte e9 would otherwise become
// ffe9 and not 00e9.
std::u16string DevicePath(const std::string& name) {
    std::u16string path = u"\\My Documents\\";
    for (char c : name)
        path += char16_t(uint8_t(c));
    return path;
}

// Runs the committed checker; its complaints, or empty.
std::string CheckSaved(const std::string& oldPath, const std::string& newPath,
                       const std::vector<std::pair<std::string, std::string>>& changed) {
    // The checker's argument order: its own path, the old package, the new one, then a part name
    // and an expected text for each changed part. With an empty list of changes there are just the
    // two packages to compare.
    std::vector<std::string> args = {SourceDir() + "/slides/pptx/tests/check_saved_package.py", oldPath,
                                     newPath};
    for (const auto& [part, text] : changed) {
        args.push_back(part);
        args.push_back(text);
    }
    std::string out;
    const int status = RunPython(args, &out);
    // Callers compare the result with an empty string, so each way of failing has to produce some
    // text. A negative status means python could not be started, and a nonzero exit that printed
    // nothing gets a message of its own. Output with exit code zero is returned too and fails the
    // caller in the same way.
    if (status < 0)
        return "python3 did not run";
    if (status != 0 && out.empty())
        out = "checker failed";
    return out;
}

class PresentationSaveTest : public ::testing::Test {
protected:
    PresentationSaveTest() {
        // Set in the constructor so that it is in place before a test opens its first model. With
        // nothrow, running out of memory gives a null stream and not an exception.
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    }
    // The disk limit belongs to the process and not to this object, so it is lifted here as well;
    // a limit left behind by one test would make the next one fail.
    ~PresentationSaveTest() override { WinceInjectDiskFull(kWinceDiskUnlimited); }

    bool Write(const std::vector<ZipItem>& items, const std::string& name = "d.pptx") {
        // The result is kept instead of returned at once, so that the package is closed even when
        // writing it failed. It has to be closed before a model opens the same file.
        const bool ok = world.WritePackage(name, items);
        world.ClosePackage();
        return ok && document.SetPath(DevicePath(name).c_str()) == kQelOk;
    }
    ModelPtr Open(VFile* file = nullptr) {
        ModelPtr m(new DXmlPowerPointFile());
        // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
        // return void. After a failed open the test therefore still gets a model and goes on with
        // it.
        EXPECT_EQ(m->OpenWithServices(file ? file : &document, &extender), kQelOk);
        return m;
    }
    std::string Host(const std::string& name = "d.pptx") const { return world.PackageHostPath(name); }
    std::string Bytes(const std::string& name = "d.pptx") const {
        std::string s;
        ReadHostFile(Host(name), s);
        return s;
    }
    // Sorted, because directory_iterator gives no particular order. The tests compare the whole
    // list, so a temporary file left beside the document shows up as an extra name.
    std::vector<std::string> Folder() const {
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(world.device.HostPath("/My Documents")))
            names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The texts of a part of the package at name, as python's zipfile reads it (a second model would
    // share the open one's work files).
    std::vector<std::string> SavedTexts(const std::string& part, const std::string& name = "d.pptx") {
        // Failures come back as a one-element list holding the reason, so a comparison with the
        // expected texts fails and prints why. The texts are as they stand in the XML, with
        // entities undecoded: an inserted ampersand reads back as &amp;.
        std::vector<std::pair<std::string, std::string>> entries;
        std::string why;
        if (!PythonZipEntries(Host(name), &entries, &why))
            return {"(does not open) " + why};
        for (const auto& [entry, bytes] : entries)
            if (entry == part)
                return PptxTextRuns(bytes);
        return {"(no part)"};
    }
    bool Modified(DXmlPowerPointFile* m) {
        bool modified = false;
        EXPECT_EQ(m->IsModified(&modified), kQelOk);
        return modified;
    }

    // Members are destroyed in reverse order, so the world with its device folders goes last,
    // after the document and the extender. The models are locals of the tests and are gone before
    // any of the three.
    PptxWorld world;
    ScriptedExtender extender;
    VFile document;
};

// ---- What a save writes ----

TEST_F(PresentationSaveTest, ASaveRewritesOnlyTheChangedPartAndForgetsTheChanges) {
    ASSERT_TRUE(Write(DeckItems()));
    const std::string before = Bytes();
    // The save replaces the document, so the checker needs a copy of the original taken
    // beforehand. Both checks in this test compare with this copy and not with the result of the
    // first save.
    std::filesystem::copy_file(Host(), ScratchDir() + "/before.pptx",
                               std::filesystem::copy_options::overwrite_existing);
    ModelPtr m = Open();
    EXPECT_FALSE(Modified(m.get()));
    // The text is passed raw and the edit does the escaping; the ampersand is there to prove it.
    // Insertions go in front of the text that is there, so "new & " and then "again " read "again
    // new & second slide".
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide2.xml", 0, "new & "), kQelOk);
    EXPECT_TRUE(Modified(m.get()));
    EXPECT_EQ(Bytes(), before) << "nothing is written before the save";
    ASSERT_EQ(m->Save(), kQelOk);
    EXPECT_FALSE(Modified(m.get()));
    EXPECT_FALSE(m->Journal()->CanUndo()) << "nothing saved can be undone";
    uint32_t ids[2] = {};
    ASSERT_EQ(m->GetTempId(ids), kQelOk);
    // The second half of the temp id is the length of the package, and after a save it has to
    // follow the new file. The kill test builds its ids by the same rule.
    EXPECT_EQ(ids[1], uint32_t(Bytes().size()));
    EXPECT_EQ(Folder(), std::vector<std::string>{"d.pptx"});
    EXPECT_EQ(CheckSaved(ScratchDir() + "/before.pptx", Host(), {{"ppt/slides/slide2.xml", "new &"}}), "");

    // The model goes on from the saved package: a second edit of the same part saves in turn, and a
    // save without a change leaves the file as it is.
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide2.xml", 0, "again "), kQelOk);
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "one "), kQelOk);
    ASSERT_EQ(m->Cache()->FlushIdleParts(), kQelOk); // parked in the archive, saved from there
    ASSERT_EQ(m->Save(), kQelOk);
    // With nothing changed since the last save, the next one must not rewrite the package.
    // Comparing bytes and not contents is what would show a rewrite.
    const std::string twice = Bytes();
    ASSERT_EQ(m->Save(), kQelOk);
    EXPECT_EQ(Bytes(), twice);
    (void)m->Close();
    EXPECT_EQ(SavedTexts("ppt/slides/slide2.xml"), std::vector<std::string>{"again new &amp; second slide"});
    EXPECT_EQ(SavedTexts("ppt/slides/slide1.xml"), std::vector<std::string>{"one first slide"});
    // Measured against the original, both slides now differ although they were saved in different
    // rounds, so both are named. Anything else that differs is a complaint.
    EXPECT_EQ(CheckSaved(ScratchDir() + "/before.pptx", Host(),
                         {{"ppt/slides/slide2.xml", "again new &"}, {"ppt/slides/slide1.xml", "one first"}}),
              "");
}

TEST_F(PresentationSaveTest, AnOlderSavesPlaceholdersGoAndUtf8NamesAreFlagged) {
    // This name is 22 bytes long, since the accented letter takes two: 11 for "ppt/slides/", 5 for
    // "slide", 2 for the letter, 4 for ".xml". The first placeholder below is 22 bytes long as
    // well.
    const std::string part = "ppt/slides/slide\xc3\xa9.xml";
    // What an interrupted in-place save left: entries named like placeholders, one as long as the part.
    ASSERT_TRUE(Write(DeckItems(true, {{"xmltmp201.qel_________", "<p:sld>stale</p:sld>"},
                                       {"~7___", "x"}})));
    const std::string before = Bytes();
    {
        ModelPtr m = Open();
        ASSERT_EQ(m->Save(), kQelOk);
        EXPECT_EQ(Bytes(), before) << "a save without a change keeps even stale entries";
        ASSERT_EQ(PptxInsertInText(m.get(), part, 0, "\xc3\xbc "), kQelOk);
        ASSERT_EQ(m->Save(), kQelOk);
        (void)m->Close();
    }
    std::vector<std::pair<std::string, std::string>> entries;
    std::string why;
    ASSERT_TRUE(PythonZipEntries(Host(), &entries, &why)) << why;
    // A multiset, because a ZIP directory may hold the same name twice. A save that added the new
    // slide but kept the old entry would give a count of 2 here, which a plain set would hide.
    std::multiset<std::string> names;
    for (const auto& e : entries)
        names.insert(e.first);
    EXPECT_EQ(names.count("xmltmp201.qel_________"), 0u);
    EXPECT_EQ(names.count("~7___"), 0u);
    EXPECT_EQ(names.count(part), 1u) << "python reads the name as UTF-8: the entry is flagged";
    // Nine entries went in: the deck's seven and two placeholders. Only the placeholders may be
    // missing, and the changed slide replaces its old entry and adds none.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(SavedTexts(part), std::vector<std::string>{"\xc3\xbc second slide"});
}

// A part made since the opening is added beside the others; nothing is removed for it.
TEST_F(PresentationSaveTest, ANewPartIsAddedWithoutRemovingAnEntry) {
    ASSERT_TRUE(Write(DeckItems()));
    ModelPtr m = Open();
    DXmlStream* stream = nullptr;
    std::string name;
    // The name passed in is already taken by a slide, so the cache has to choose another and hand
    // it back in name. The counts below would show it if the existing slide had been overwritten
    // instead.
    ASSERT_EQ(m->Cache()->CreatePart("ppt/slides/slide1.xml", &stream, &name), kQelOk);
    const std::string bytes = SlideXml("made here");
    ASSERT_EQ(stream->Write(uint32_t(bytes.size()), bytes.data(), nullptr), kQelOk);
    // The stream is handed back to the cache before the save. The test adds no relationship to the
    // new part, so the save has to write it because it was made, not because something points to
    // it.
    m->Cache()->ReleasePart(stream);
    ASSERT_EQ(m->Save(), kQelOk);
    (void)m->Close();
    std::vector<std::pair<std::string, std::string>> entries;
    ASSERT_TRUE(PythonZipEntries(Host(), &entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.first);
    EXPECT_EQ(names.size(), DeckItems().size() + 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1);
    EXPECT_EQ(SavedTexts(name), std::vector<std::string>{"made here"});
}

// A document the save may not replace: the error, the document as it was, no sibling, the changes kept.
TEST_F(PresentationSaveTest, AReadOnlyDocumentIsNotSavedAndKeepsTheChanges) {
    ASSERT_TRUE(Write(DeckItems()));
    const std::string before = Bytes();
    ModelPtr m = Open();
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "R"), kQelOk);
    // Write permission is taken away only after the model is open and edited, so it is the save
    // that meets it and not the open.
    std::filesystem::permissions(Host(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    EXPECT_NE(m->Save(), kQelOk);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(Folder(), std::vector<std::string>{"d.pptx"});
    EXPECT_TRUE(Modified(m.get()));
    // The same model saves again once the file is writable. That it succeeds, and that the text is
    // there, shows the failed save did not drop the edit.
    std::filesystem::permissions(Host(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    ASSERT_EQ(m->Save(), kQelOk);
    (void)m->Close();
    EXPECT_EQ(SavedTexts("ppt/slides/slide1.xml"), std::vector<std::string>{"Rfirst slide"});
}

// ---- Save as and copy ----

TEST_F(PresentationSaveTest, SaveAsMovesTheDocumentAndACopyLeavesItModified) {
    struct Case {
        const char* name;
        int kind; // 0 save as, 1 save as removing the old file, 2 copy
    };
    // The three cases share one body. What differs is which file is the document afterwards:
    // t.pptx after either save as, still d.pptx after a copy. The expected flag, folder and target
    // of the next save all follow from that.
    for (const Case& c : {Case{"save as", 0}, Case{"save as, old removed", 1}, Case{"copy", 2}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write(DeckItems()));
        // The last case may have left its target behind. Removing a file that is not there is no
        // error, so the first pass goes through here too.
        std::filesystem::remove(Host("t.pptx"));
        const std::string before = Bytes();
        ModelPtr m = Open();
        ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "X"), kQelOk);
        VFile target;
        ASSERT_EQ(target.SetPath(DevicePath("t.pptx").c_str()), kQelOk);
        ASSERT_EQ(c.kind == 2 ? m->SaveCopy(&target) : m->SaveAs(&target, c.kind == 1), kQelOk);
        EXPECT_EQ(SavedTexts("ppt/slides/slide1.xml", "t.pptx"), std::vector<std::string>{"Xfirst slide"});
        // After a save as, the model's work is in its own document, so the flag drops. A copy puts
        // the work in another file while d.pptx still lacks it, so the flag has to stay set.
        EXPECT_EQ(Modified(m.get()), c.kind == 2);
        if (c.kind == 1) {
            EXPECT_EQ(Folder(), std::vector<std::string>{"t.pptx"});
        } else {
            EXPECT_EQ(Folder(), (std::vector<std::string>{"d.pptx", "t.pptx"}));
            EXPECT_EQ(Bytes(), before);
        }
        // The next save goes to the document as it now is.
        ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "Y"), kQelOk);
        ASSERT_EQ(m->Save(), kQelOk);
        const std::string saved = c.kind == 2 ? "d.pptx" : "t.pptx";
        (void)m->Close();
        // In the copy case X was never saved to d.pptx before, so this one save has to bring both
        // edits: X, then Y in front of it. The copy keeps its single X, which the next check
        // confirms.
        EXPECT_EQ(SavedTexts("ppt/slides/slide1.xml", saved), std::vector<std::string>{"YXfirst slide"});
        if (c.kind == 2)
            EXPECT_EQ(SavedTexts("ppt/slides/slide1.xml", "t.pptx"), std::vector<std::string>{"Xfirst slide"});
        std::filesystem::remove(Host("d.pptx"));
    }
}

// ---- The modified flag, suspending, closing ----

TEST_F(PresentationSaveTest, AnUndoneEditStillCountsAsModified) {
    ASSERT_TRUE(Write(DeckItems()));
    ModelPtr m = Open();
    // The slide is deleted inside one edit group so that a single UndoGroup brings it back. The
    // flag then records that changes were made, not that the content differs: there are two slides
    // again, yet the model counts as modified until it is saved.
    ASSERT_EQ(m->BeginEdit(3), kQelOk);
    ASSERT_EQ(m->GetPresentationPart()->DeleteSlide(0), kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    ASSERT_EQ(m->UndoGroup(), kQelOk);
    EXPECT_EQ(m->GetPresentationPart()->SlideCount(), 2u);
    EXPECT_TRUE(Modified(m.get()));
    ASSERT_EQ(m->Save(), kQelOk);
    EXPECT_FALSE(Modified(m.get()));
    (void)m->Close();
}

TEST_F(PresentationSaveTest, SuspendAndResumeKeepTheTextsAndTheTempIdIsCleared) {
    ASSERT_TRUE(Write(DeckItems()));
    ModelPtr m = Open();
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "kept "), kQelOk);
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide2.xml", 0, "open "), kQelOk);
    ASSERT_EQ(m->Cache()->FlushIdleParts(), kQelOk); // one parked, one open when suspended
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide2.xml", 0, "last "), kQelOk);
    // The bytes of both parts are taken before the suspension and compared with what the resumed
    // model gives. This covers the whole part and not just its texts.
    std::string one, two;
    ASSERT_EQ(PptxPartBytes(m.get(), "ppt/slides/slide1.xml", &one), kQelOk);
    ASSERT_EQ(PptxPartBytes(m.get(), "ppt/slides/slide2.xml", &two), kQelOk);
    // The temp id has to be read before SaveState, which clears it; it is the key the next model
    // needs to find the suspended work. The second array starts at 9 so that the zeros must have
    // been written by GetTempId and are not just what was there before.
    uint32_t ids[2] = {};
    ASSERT_EQ(m->GetTempId(ids), kQelOk);
    ASSERT_EQ(m->SaveState(nullptr), kQelOk);
    uint32_t after[2] = {9, 9};
    ASSERT_EQ(m->GetTempId(after), kQelOk);
    EXPECT_EQ(after[0], 0u);
    EXPECT_EQ(after[1], 0u);
    // The first model is let go before the second opens, since both would use the same work files.
    // Close is not called here: it discards the work that the second model is about to resume.
    m.reset();

    ModelPtr r(new DXmlPowerPointFile());
    bool handled = false;
    ASSERT_EQ(r->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled), kQelOk);
    EXPECT_EQ(r->OpenedMode(), kOpenResume);
    std::string resumedOne, resumedTwo;
    ASSERT_EQ(PptxPartBytes(r.get(), "ppt/slides/slide1.xml", &resumedOne), kQelOk);
    ASSERT_EQ(PptxPartBytes(r.get(), "ppt/slides/slide2.xml", &resumedTwo), kQelOk);
    EXPECT_EQ(resumedOne, one);
    EXPECT_EQ(resumedTwo, two);
    // Resuming is not saving: the edits are still only in the work files, so the resumed model
    // must say it is modified.
    EXPECT_TRUE(Modified(r.get()));
    ASSERT_EQ(r->Save(), kQelOk);
    (void)r->Close();
    // "open " was parked by the flush and "last " came after it, so a result of "last open second
    // slide" shows that the parked state and the later edit both survived, in order.
    EXPECT_EQ(SavedTexts("ppt/slides/slide2.xml"), std::vector<std::string>{"last open second slide"});
}

// Slide objects the model keeps hold part streams: a suspension lets them go before the part cache
// closes, and a save and the resumed work go on without them.
TEST_F(PresentationSaveTest, KeptSlideObjectsDoNotOutliveASuspension) {
    const std::string corpus = SourceDir() + "/../shared/corpus/ooxml/pptx/sample.pptx";
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no corpus";
    std::filesystem::copy_file(corpus, Host(), std::filesystem::copy_options::overwrite_existing);
    // copy_file carries the permissions over, so a read-only corpus file would give a document
    // that cannot be saved.
    std::filesystem::permissions(Host(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    ASSERT_EQ(document.SetPath(DevicePath("d.pptx").c_str()), kQelOk);
    ModelPtr m = Open();
    uint32_t first = 0;
    ASSERT_EQ(m->GetSlideId(0, &first, 0), kQelOk);
    ISlide* slide = nullptr;
    ASSERT_EQ(m->GetSlide(first, &slide), kQelOk);
    // After this the test holds no reference of its own, and the cache size of 1 shows that the
    // model still does. That is the state the suspension has to deal with.
    slide->Release(); // the model's cache keeps it
    ASSERT_EQ(m->SlideCache().size(), 1u);
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide2.xml", 0, "two "), kQelOk);
    ASSERT_EQ(m->Save(), kQelOk);
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide2.xml", 0, "more "), kQelOk);
    uint32_t ids[2] = {};
    ASSERT_EQ(m->GetTempId(ids), kQelOk);
    ASSERT_EQ(m->SaveState(nullptr), kQelOk);
    // The kept slides must be gone as soon as SaveState returns, not only when the model is
    // destroyed.
    EXPECT_TRUE(m->SlideCache().empty());
    m.reset();
    ModelPtr r(new DXmlPowerPointFile());
    bool handled = false;
    ASSERT_EQ(r->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled), kQelOk);
    // The slide id read from the first model has to name a slide in the resumed one too. The slide
    // object is made anew, since the first model's cache is gone.
    ASSERT_EQ(r->GetSlide(first, &slide), kQelOk);
    slide->Release();
    ASSERT_EQ(r->Save(), kQelOk);
    ASSERT_EQ(r->Close(), kQelOk);
    const std::vector<std::string> texts = SavedTexts("ppt/slides/slide2.xml");
    ASSERT_FALSE(texts.empty());
    // "two " came from the saved package and "more " from the work resumed after it, so the text
    // must start with "more two ". The search is pinned to position 0, which makes it a
    // starts-with test that does not depend on the rest of the corpus text.
    EXPECT_EQ(texts[0].rfind("more two ", 0), 0u) << texts[0];
}

TEST_F(PresentationSaveTest, CloseDiscardsTheWorkAndLeavesTheDocument) {
    ASSERT_TRUE(Write(DeckItems()));
    const std::string before = Bytes();
    ModelPtr m = Open();
    ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "gone "), kQelOk);
    // Parks the edit so that there is work on file for Close to remove, not just an open stream in
    // memory.
    ASSERT_EQ(m->Cache()->FlushIdleParts(), kQelOk);
    ASSERT_EQ(m->Close(), kQelOk);
    m.reset();
    EXPECT_EQ(Bytes(), before);
    // Files whose name starts with "1" are taken for this document's work files; other files in
    // the folder are ignored. Comparing lists and not counts makes a failure print the names left
    // behind.
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(world.device.HostPath("/Temp")))
        if (f.path().filename().string().rfind("1", 0) == 0)
            left.push_back(f.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "every work file of the document went";
}

// pptdump's script: edits kept across a suspension and a killed run, a copy, a save, and the document
// as the script left it.
TEST_F(PresentationSaveTest, TheEditScriptSuspendsRecoversAndSaves) {
    ASSERT_TRUE(Write(DeckItems()));
    const std::string script = ScratchDir() + "/edit.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script runs. The space before the line break in the edit lines is part of the
    // inserted text: "one " gives "one first slide".
    std::ofstream(script) << "edit ppt/slides/slide1.xml 0 one \n"
                             "suspend\n"
                             "texts ppt/slides/slide1.xml\n"
                             "resume\n"
                             "texts ppt/slides/slide1.xml\n"
                             "edit ppt/slides/slide2.xml 0 two \n"
                             "kill\n"
                             "resume\n"
                             "texts ppt/slides/slide2.xml\n"
                             "modified\n"
                             "savecopy " + Host("copy.pptx") + "\n"
                             "save\n"
                             "modified\n"
                             "edit ppt/slides/slide1.xml 5 nowhere\n"
                             "close\n";
    std::string out;
    // The output holds two error answers, one for texts while suspended and one for the edit of
    // text 5, and the result is still 1. It should not be read as a count of the error lines.
    EXPECT_EQ(PptxRunEditScript(&extender, script, Host(), &out), 1) << out; // one line fails on purpose
    // Each script line is echoed with its outcome. Lines that report something, such as texts and
    // modified, print the report first and the echo after it.
    const std::string expected = "open: ok\n"
                                 "edit ppt/slides/slide1.xml 0 one : ok\n"
                                 "suspend: ok\n"
                                 "texts ppt/slides/slide1.xml: error 0x07372C01\n"
                                 "resume: ok\n"
                                 "texts ppt/slides/slide1.xml \"one first slide\"\n"
                                 "texts ppt/slides/slide1.xml: ok\n"
                                 "edit ppt/slides/slide2.xml 0 two : ok\n"
                                 "kill: ok\n"
                                 "resume: ok\n"
                                 "texts ppt/slides/slide2.xml \"two second slide\"\n"
                                 "texts ppt/slides/slide2.xml: ok\n"
                                 "modified 1\n"
                                 "modified: ok\n"
                                 "savecopy " + Host("copy.pptx") + ": ok\n"
                                 "save: ok\n"
                                 "modified 0\n"
                                 "modified: ok\n";
    // Only the beginning is compared exactly. The failing edit and the dump after the close are
    // looked for separately, so the exact error code of that edit is not fixed here.
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_NE(out.find("edit ppt/slides/slide1.xml 5 nowhere: error"), std::string::npos);
    EXPECT_NE(out.find("texts ppt/slides/slide1.xml \"one first slide\"\ntexts ppt/slides/slide2.xml \"two second slide\"\n"),
              std::string::npos) << "the dump of the saved document";
    EXPECT_EQ(SavedTexts("ppt/slides/slide2.xml", "copy.pptx"), std::vector<std::string>{"two second slide"});
}

// ---- Failures ----

TEST_F(PresentationSaveTest, AFullDiskAnswersOutOfStorageAndLeavesNoSibling) {
    ASSERT_TRUE(Write(DeckItems()));
    const std::string before = Bytes();
    // From no room at all up to as many bytes as the old package has; even the last is expected to
    // be too little. Each amount stops the save at a different point, and the outcome has to be
    // the same.
    for (uint64_t room : {uint64_t(0), uint64_t(100), uint64_t(before.size() / 2), uint64_t(before.size())}) {
        SCOPED_TRACE(room);
        ModelPtr m = Open();
        ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "Z"), kQelOk);
        // The limit is set after the open and the edit, so only the save runs into it. It is
        // lifted before the checks, because the second save below needs the room.
        WinceInjectDiskFull(room);
        const QelError e = m->Save();
        WinceInjectDiskFull(kWinceDiskUnlimited);
        EXPECT_EQ(e, vfileErrOutOfStorageSpace);
        EXPECT_EQ(Bytes(), before);
        EXPECT_EQ(Folder(), std::vector<std::string>{"d.pptx"});
        EXPECT_TRUE(Modified(m.get()));
        // The edit is still there to save once there is room.
        ASSERT_EQ(m->Save(), kQelOk);
        (void)m->Close();
        EXPECT_EQ(SavedTexts("ppt/slides/slide1.xml"), std::vector<std::string>{"Zfirst slide"});
        // Puts the original package back for the next amount of room. Otherwise the next pass
        // would insert into a text that already starts with Z and read "ZZfirst slide".
        ASSERT_TRUE(WriteHostFile(Host(), before));
    }
}

// The host's writes fail from write N on, for every N up to a save that needs fewer, for a save, a save
// as and a copy onto an existing file: the target is its old bytes or the whole new package, nothing is
// left beside it, and the work is saved once the writes succeed again.
TEST_F(PresentationSaveTest, WritesFailingFromAnyPointLeaveTheOldOrTheNewPackage) {
    ASSERT_TRUE(Write(DeckItems()));
    const std::string before = Bytes();
    const std::string oldTarget = "an older file that is in the way";
    struct Case {
        const char* name;
        int kind; // 0 save, 1 save as, 2 copy
    };
    for (const Case& c : {Case{"save", 0}, Case{"save as", 1}, Case{"copy", 2}}) {
        const std::string targetName = c.kind == 0 ? "d.pptx" : "t.pptx";
        std::string saved; // the new package as an uninterrupted save writes it
        unsigned failed = 0;
        bool completed = false;
        // Each pass moves the first failing write one further, until a save finishes before
        // reaching it. The 2000 only ends the loop if that does not happen, and the check on
        // completed then fails.
        for (unsigned nth = 1; nth < 2000 && !completed; ++nth) {
            SCOPED_TRACE(testing::Message() << c.name << ", write " << nth);
            ASSERT_TRUE(WriteHostFile(Host(), before));
            if (c.kind != 0)
                ASSERT_TRUE(WriteHostFile(Host("t.pptx"), oldTarget));
            ModelPtr m = Open();
            ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "Z"), kQelOk);
            VFile target;
            ASSERT_EQ(target.SetPath(DevicePath(targetName).c_str()), kQelOk);
            // Kept as a lambda because the same operation runs twice in a pass: once with failing
            // writes and again, after an error, with working ones.
            auto save = [&]() {
                return c.kind == 0 ? m->Save() : c.kind == 1 ? m->SaveAs(&target, false) : m->SaveCopy(&target);
            };
            WinceInjectWriteFailure(nth, EIO, true);
            const QelError e = save();
            // Asked before the injection is reset in the next statement. If no failure was
            // injected, the save needed fewer than nth writes and there is no later point left to
            // try.
            if (!WinceWriteFailureInjected())
                completed = true;
            WinceInjectWriteFailure(0, 0);
            const std::string now = Bytes(targetName);
            if (completed)
                saved = now;
            std::vector<std::string> expectedFolder{"d.pptx"};
            if (c.kind != 0)
                expectedFolder.push_back("t.pptx");
            EXPECT_EQ(Folder(), expectedFolder);
            if (e != kQelOk) {
                ++failed;
                const std::string old = c.kind == 0 ? before : oldTarget;
                // An error does not tell which package stands, since the failing write may come
                // before or after the target is replaced. Old bytes are accepted, and so is a
                // package that opens and shows the edit; a truncated or mixed file is neither.
                EXPECT_TRUE(now == old || (!saved.empty() && now == saved) ||
                            SavedTexts("ppt/slides/slide1.xml", targetName) ==
                                std::vector<std::string>{"Zfirst slide"});
                if (c.kind != 0)
                    EXPECT_EQ(Bytes(), before) << "the document itself is not touched";
                // The same model tries again with writes working. This must succeed even if the
                // failed attempt had already replaced the target.
                ASSERT_EQ(save(), kQelOk);
            }
            (void)m->Close();
            m.reset();
            EXPECT_EQ(SavedTexts("ppt/slides/slide1.xml", targetName), std::vector<std::string>{"Zfirst slide"});
        }
        EXPECT_TRUE(completed) << c.name;
        // Guards against a test that passes because the injection hardly ever hit: more than five
        // of the passes must have ended in an error.
        EXPECT_GT(failed, 5u) << c.name;
    }
}

// A child opens, edits and saves, and is ended at its write number N. The document is then the old or
// the new package byte for byte, it opens, and the work comes back either way: from the change files
// when the old package stands, from the package when the new one does.
TEST_F(PresentationSaveTest, ASaveKilledAtAnyWriteLosesNothing) {
    ASSERT_TRUE(Write(DeckItems()));
    const std::string original = Bytes();
    const std::string originalCopy = ScratchDir() + "/original.pptx";
    ASSERT_TRUE(WriteHostFile(originalCopy, original));
    const std::string temp = world.device.HostPath("/Temp");
    // The new package as a save that is not cut short writes it, and its size.
    std::string saved;
    {
        ModelPtr m = Open();
        ASSERT_EQ(PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "Z"), kQelOk);
        ASSERT_EQ(m->Save(), kQelOk);
        (void)m->Close();
        saved = Bytes();
    }
    unsigned cut = 0, afterTheReplace = 0;
    for (unsigned nth = 1; nth < 2000; ++nth) {
        SCOPED_TRACE(nth);
        ASSERT_TRUE(WriteHostFile(Host(), original));
        // An emptied Temp folder gives every pass the same start. Work files from the last child
        // would otherwise be there for the recovery to pick up.
        std::filesystem::remove_all(temp);
        std::filesystem::create_directories(temp);
        // The child's exit codes tell the outcomes apart: 3 for a failed open or edit, 4 for a
        // save that answered an error, 9 for being ended at write nth, 0 for a finished save. Only
        // 9 and 0 are accepted.
        const int code = RunInChild([&] {
            ModelPtr m(new DXmlPowerPointFile());
            if (m->OpenWithServices(&document, &extender) ||
                PptxInsertInText(m.get(), "ppt/slides/slide1.xml", 0, "Z"))
                EndChild(3);
            // Armed after the edit, so that write number 1 is the first write of the save and not
            // one made while opening or editing.
            WinceInjectExitAtWrite(nth, 9);
            const QelError e = m->Save();
            WinceInjectExitAtWrite(0, 0);
            EndChild(e ? 4 : 0);
        });
        ASSERT_TRUE(code == 9 || code == 0) << "child " << code;
        const std::string now = Bytes();
        // Entries carry the time of the save: the new package is compared by what it holds.
        const bool old = now == original;
        // The time of a save takes a fixed number of bytes in a ZIP entry, so two saves of the
        // same content can differ in bytes but not in length. The size check catches a cut file,
        // and the checker then looks at the content.
        EXPECT_TRUE(old || now.size() == saved.size()) << "the old or the whole new package";
        if (!old)
            EXPECT_EQ(CheckSaved(originalCopy, Host(), {{"ppt/slides/slide1.xml", "Zfirst"}}), "");
        // Set anew for each pass, so that an answer used up or a message logged by an earlier
        // recovery does not affect this one.
        extender.scripted.answers = {1};
        extender.scripted.messages.clear();
        ModelPtr m(new DXmlPowerPointFile());
        // The ended child cannot pass on its temp id, so it is put together here: 1, and the
        // length of the package the child opened. The length stays that of the original even when
        // the new package is in place, and the open has to succeed then as well.
        const uint32_t ids[2] = {1, uint32_t(original.size())};
        bool handled = false;
        ASSERT_EQ(m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled), kQelOk);
        std::string bytes;
        ASSERT_EQ(PptxPartBytes(m.get(), "ppt/slides/slide1.xml", &bytes), kQelOk);
        EXPECT_EQ(PptxTextRuns(bytes), std::vector<std::string>{"Zfirst slide"})
            << (old ? "from the change files" : "from the new package");
        (void)m->Close();
        // The child finished its save with fewer than nth writes, so every write has had its turn.
        // This pass is not counted as cut.
        if (code == 0)
            break;
        ++cut;
        if (!old)
            ++afterTheReplace;
    }
    EXPECT_GT(cut, 5u);
    // At least one child must have been ended while the old package still stood; without that,
    // recovery from the change files would not have been tried at all.
    EXPECT_LT(afterTheReplace, cut);
}

// ---- The corpus ----

// Every corpus package: a save without a change leaves it byte for byte; a save after an insertion in
// the first slide text passes the checker (python's testzip, unique names, the other entries byte for
// byte, the part parses and shows the text). TESSARY_PPTX_SAVED_DIR keeps the saved files for the
// LibreOffice peer script.
TEST_F(PresentationSaveTest, CorpusPackagesSaveWhatChangedAndNothingElse) {
    const std::string corpus = SourceDir() + "/../shared/corpus/ooxml/pptx";
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no corpus";
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(corpus)) {
        const std::string name = f.path().filename().string();
        // Leaves out hidden files and folders, which are not packages.
        if (name[0] != '.' && f.is_regular_file())
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    const char* keep = std::getenv("TESSARY_PPTX_SAVED_DIR");
    unsigned edited = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        // The extension is kept, while the rest of the name becomes "c": DevicePath does not
        // decode UTF-8, and a corpus file may have any name. Every corpus file needs an extension,
        // since substr throws when no dot is found.
        const std::string ext = name.substr(name.rfind('.'));
        const std::string local = "c" + ext;
        std::filesystem::copy_file(corpus + "/" + name, Host(local), std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(Host(local), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        VFile file;
        ASSERT_EQ(file.SetPath(DevicePath(local).c_str()), kQelOk);
        ModelPtr m(new DXmlPowerPointFile());
        if (m->OpenWithServices(&file, &extender) != kQelOk)
            continue; // packages the model refuses are the open tests' business
        // The save without a change runs on the same model that is edited next, so it also shows
        // that such a save leaves the model usable.
        ASSERT_EQ(m->Save(), kQelOk);
        const std::string original = corpus + "/" + name;
        EXPECT_EQ(CheckSaved(original, Host(local), {}), "");
        // An empty name means that no slide has a text to insert into. Such a package has passed
        // the unchanged save and does not count as edited.
        const std::string part = PptxFirstSlideWithText(m.get());
        if (part.empty()) {
            (void)m->Close();
            continue;
        }
        // The three bytes are a check mark in UTF-8, so each package also proves that text beyond
        // ASCII comes through the edit, the save and the checker.
        ASSERT_EQ(PptxInsertInText(m.get(), part, 0, "Saved \xe2\x9c\x93 "), kQelOk);
        ASSERT_EQ(m->Save(), kQelOk);
        (void)m->Close();
        ++edited;
        EXPECT_EQ(CheckSaved(original, Host(local), {{part, "Saved \xe2\x9c\x93 "}}), "");
        if (keep) {
            // With an error_code the copy does not throw. Keeping the files is a side service, and
            // a missing folder should not fail the test.
            std::error_code ec;
            std::filesystem::copy_file(Host(local), std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
    // Packages that are refused or have no text are skipped without a failure, so this floor is
    // what stops the test from passing with almost nothing tested.
    EXPECT_GT(edited, 20u);
}

} // namespace

}  // namespace presentation_save_test

}  // namespace vistrel
