// A .docx model in miniature for the story parts' tests and the docxdump tool: a package's story,
// formatting and relationship parts (as the model's extraction finds them) copied into work files, the
// formatting parts loaded, every story built into plexes like the model's.
#pragma once

#include "foundation/ErrorCodes.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/interface/StoryCpMapper.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

class DAndRef;
class DBkmkMgr;
class DFld;
class DFndRef;
class DLvc;
class DRangePlex;
class DStream;
class DXmlByteCache;
class DXmlEditablePlex;
class DXmlFontsPart;
class DXmlMainDocPart;
class DXmlNumbersPart;
class DXmlRefDocPart;
class DXmlRelationshipPart;
class DXmlStylesPart;
class DocxWorld;

class DocxStoryHarness {
public:
    // deviceRoot: the host folder the work files go to (its "Temp" is made).
    explicit DocxStoryHarness(const std::string& deviceRoot);
    ~DocxStoryHarness();
    DocxStoryHarness(const DocxStoryHarness&) = delete;
    DocxStoryHarness& operator=(const DocxStoryHarness&) = delete;

    // The parts by their package names ("word/document.xml", "word/styles.xml", "word/footnotes.xml",
    // "word/_rels/document.xml.rels", ...); the main document part is needed.
    [[nodiscard]] QelError OpenParts(const std::map<std::string, std::string>& parts);
    // As OpenParts, with the parts named in hostFiles copied from those host files in chunks (so that a
    // large part is never held in memory whole).
    [[nodiscard]] QelError OpenPartFiles(const std::map<std::string, std::string>& parts,
                                         const std::map<std::string, std::string>& hostFiles);
    // The same parts taken from a package on the host through the .docx model's extraction (parts found
    // by the package's relationships); the model's error when it does not open.
    [[nodiscard]] QelError OpenPackage(const std::string& hostPath);
    // The main story, then (when the package has them) footnotes, comments and endnotes, then the
    // text boxes, as the model builds them. budget goes to every index build.
    [[nodiscard]] QelError LoadStories(uint32_t budget = 0);

    // [start, end) of a story in document CPs.
    void StoryRange(uint32_t story, uint32_t* start, uint32_t* end) const;
    // The part that holds a story (null when none).
    DXmlDomainPart* PartOfStory(uint32_t story) const;
    // A story's characters.
    [[nodiscard]] QelError StoryText(uint32_t story, std::u16string* out);

    std::unique_ptr<DocxWorld> world;
    std::unique_ptr<IStoryLengths> lengths;
    std::unique_ptr<StoryCpMapper> mapper;
    StoryBuildContext build{};
    DLvc* storyPlex = nullptr;
    DXmlByteCache* byteCache = nullptr;
    DXmlEditablePlex* editable = nullptr;
    DBkmkMgr* bookmarks = nullptr;
    DFndRef* textBoxRefs = nullptr;
    DFndRef* footnoteRefs = nullptr;
    DFndRef* endnoteRefs = nullptr;
    DAndRef* commentRefs = nullptr;
    DRangePlex* textBoxTexts = nullptr;
    DRangePlex* footnoteTexts = nullptr;
    DRangePlex* endnoteTexts = nullptr;
    DRangePlex* commentTexts = nullptr;
    DFld* fields[5] = {}; // main, text boxes, footnotes, endnotes, comments
    DXmlFontsPart* fonts = nullptr;
    DXmlStylesPart* styles = nullptr;
    DXmlNumbersPart* numbers = nullptr;
    DXmlMainDocPart* mainPart = nullptr;
    DXmlRefDocPart* footnotes = nullptr;
    DXmlRefDocPart* endnotes = nullptr;
    DXmlRefDocPart* comments = nullptr;
    DXmlRelationshipPart* relationships[4] = {}; // main, footnotes, endnotes, comments

private:
    [[nodiscard]] QelError OpenPartStream(const std::string& name, DStream** out);
    void CloseAll();

    std::string root;
    DDataMessenger messenger;              // carries the table stream's shift notices to every object
    std::vector<DDataObject*> objects;
    DataObjectContext partContexts[12]{}; // each part's context and load record, kept while it lives
    PartLoadContext loads[12]{};
    std::map<std::string, std::string> partBytes;
    std::map<std::string, std::string> partFiles; // part name → host file
    std::map<std::string, DStream*> streams; // owned references
};

// A story's characters as UTF-8 for reading: paragraph and row end marks and line and page breaks as line ends,
// tabs as tabs; field instructions (between 19 and 20) are dropped with the field marks and the other
// element codes are left out. With codes every character stays, marks and codes written "\\r", "\\a",
// "\\x<n>;".
std::string DocxStoryReadable(const std::u16string& text, bool codes = false);

}  // namespace scribon
