/*
 * Builds the stories of a .docx from its separate parts, given as strings or host files, and reads
 * their text back. Opening creates the plexes that all parts share, connects them to the stream
 * notices, and loads fonts, styles, numbering and relationships before the main and note parts
 * that use them. LoadStories then fills the shared plexes story by story through one build record,
 * and StoryText finds a story's range through the mapper and asks the owning part for its
 * characters. Each open begins by closing the last one, so a harness can be used again. A separate
 * function turns story text with its control characters into readable UTF-8.
 */
#include "word/docx/testing/DocxStoryHarness.h"

#include "wince/WideString.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/tests/DocxTestWorld.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/plex/DLvc.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace scribon {

namespace {

// The mapper's story numbers over the record's story lengths (which keep their own order).
class HarnessStoryLengths : public IStoryLengths {
public:
    explicit HarnessStoryLengths(IFib* f) : fib(f) {}
    uint32_t GetStoryLength(uint32_t story) const override
    {
        // A story number not listed counts as empty here, and AddToStoryLength ignores it, so the
        // two agree.
        switch (story) {
        case kStoryMain: return fib->GetCcpText();
        case kStoryFootnotes: return fib->GetCcpFtn();
        case kStoryHeaders: return fib->GetCcpHdd();
        case kStoryComments: return fib->GetCcpAtn();
        case kStoryEndnotes: return fib->GetCcpEdn();
        case kStoryTextBoxes: return fib->GetCcpTxbx();
        case kStoryHeaderTextBoxes: return fib->GetCcpHdrTxbx();
        default: return 0;
        }
    }
    void AddToStoryLength(int32_t delta, uint32_t story) override
    {
        // Each case must change the same count that GetStoryLength reads for that story, or the
        // ranges the mapper works out would no longer fit the text.
        switch (story) {
        case kStoryMain: fib->AddCcpText(delta); break;
        case kStoryFootnotes: fib->AddCcpFtn(delta); break;
        case kStoryHeaders: fib->AddCcpHdd(delta); break;
        case kStoryComments: fib->AddCcpAtn(delta); break;
        case kStoryEndnotes: fib->AddCcpEdn(delta); break;
        case kStoryTextBoxes: fib->AddCcpTxbx(delta); break;
        case kStoryHeaderTextBoxes: fib->AddCcpHdrTxbx(delta); break;
        default: break;
        }
    }
    // Borrowed from the world, not owned.
    IFib* fib;
};


// Works by plain text search: it finds the opening tag named by which, then the next latin
// element, and takes its typeface up to the closing quote. For majorFont followed by a latin
// typeface of Cambria it returns Cambria. The typeface must be the first attribute, written with
// double quotes. Whatever cannot be found gives an empty string, which the caller passes on as a
// null name.
std::string HarnessThemeFont(const std::string& theme, const char* which)
{
    const size_t at = theme.find(std::string("<a:") + which + ">");
    if (at == std::string::npos) return "";
    const size_t latin = theme.find("<a:latin typeface=\"", at);
    if (latin == std::string::npos) return "";
    const size_t begin = latin + strlen("<a:latin typeface=\"");
    const size_t end = theme.find('"', begin);
    return end == std::string::npos ? "" : theme.substr(begin, end - begin);
}

// Takes the pointer by reference and leaves it null, so closing twice, or closing something that
// was never made, does nothing.
template <typename T> void HarnessClose(T*& object)
{
    if (object) (void)object->CloseFiles(true);
    delete object;
    object = nullptr;
}

} // namespace

DocxStoryHarness::DocxStoryHarness(const std::string& deviceRoot) : root(deviceRoot)
{
    world = std::make_unique<DocxWorld>(deviceRoot);
}

DocxStoryHarness::~DocxStoryHarness()
{
    CloseAll();
}

void DocxStoryHarness::CloseAll()
{
    // Closing files moves no bytes, but no notice may reach an object being destroyed.
    (void)messenger.SetObjects(nullptr, 0);
    // This list holds the same pointers as the members below and owns none of them, so it is
    // emptied before they are deleted.
    objects.clear();
    // Parts go before the plexes and the byte cache they were set up with, and the main and note
    // parts go before the relationships, numbers, styles and fonts passed to their Init.
    HarnessClose(mainPart);
    HarnessClose(footnotes);
    HarnessClose(endnotes);
    HarnessClose(comments);
    for (auto*& r : relationships) HarnessClose(r);
    HarnessClose(numbers);
    HarnessClose(styles);
    HarnessClose(fonts);
    for (auto*& f : fields) HarnessClose(f);
    HarnessClose(textBoxRefs);
    HarnessClose(footnoteRefs);
    HarnessClose(endnoteRefs);
    HarnessClose(commentRefs);
    HarnessClose(textBoxTexts);
    HarnessClose(footnoteTexts);
    HarnessClose(endnoteTexts);
    HarnessClose(commentTexts);
    HarnessClose(bookmarks);
    HarnessClose(editable);
    HarnessClose(storyPlex);
    HarnessClose(byteCache);
    StoryBuildContextFree(&build);
    // The map owns the streams. They are released after the parts that read through them are gone,
    // and before the world closes.
    for (auto& [name, stream] : streams) stream->Release();
    streams.clear();
    if (world) world->Close();
}

// A part that was not supplied is no error: the result is kQelOk with a null stream, which is how
// optional parts are told apart from failures. When a name is in both maps, the string is used and
// not the host file.
QelError DocxStoryHarness::OpenPartStream(const std::string& name, DStream** out)
{
    *out = nullptr;
    auto it = partBytes.find(name);
    auto file = partFiles.find(name);
    if (it == partBytes.end() && file == partFiles.end()) return kQelOk;
    std::u16string path = u"\\Temp\\7part";
    // The letter comes from the number of streams already open, so each part has its own work
    // file: 7parta.bin, then 7partb.bin. Missing parts use up no letter. This holds as long as
    // each name is opened once per open, since a repeated name would not make the map grow.
    path += char16_t(u'a' + streams.size());
    path += u".bin";
    DStream* s = DocxOpenWorkStream(path, it != partBytes.end() ? it->second : std::string(), true);
    if (!s) return wordErrMemoryError;
    if (it == partBytes.end()) {
        FILE* host = fopen(file->second.c_str(), "rb");
        if (!host) {
            s->Release();
            return wordErrNotWordDocument;
        }
        // Host files are copied in pieces of 65536 bytes, so a large part is never held whole in
        // memory. A file of 150000 bytes takes pieces of 65536, 65536 and 18928.
        std::vector<char> chunk(1 << 16);
        size_t n = 0;
        QelError e = kQelOk;
        while (!e && (n = fread(chunk.data(), 1, chunk.size(), host)) > 0) e = s->file.Write(uint32_t(n), chunk.data(), nullptr);
        fclose(host);
        if (e) {
            s->Release();
            return e;
        }
    }
    // From here the map owns the stream and the caller just borrows it. The error paths above
    // release it themselves because it is not in the map yet.
    streams[name] = s;
    *out = s;
    return kQelOk;
}

QelError DocxStoryHarness::OpenParts(const std::map<std::string, std::string>& parts)
{
    return OpenPartFiles(parts, {});
}

QelError DocxStoryHarness::OpenPartFiles(const std::map<std::string, std::string>& parts,
                                         const std::map<std::string, std::string>& hostFiles)
{
    // Everything from the last open goes first, since the members below are overwritten with new
    // objects. After an error, what was already built stays in the members until the next CloseAll
    // or the destructor.
    CloseAll();
    partBytes = parts;
    partFiles = hostFiles;
    // The main part is the one part that must be supplied, as a string or as a host file.
    if (!partBytes.count("word/document.xml") && !partFiles.count("word/document.xml")) return wordErrNotWordDocument;
    if (!world->Open(true, 0)) return wordErrMemoryError;
    DataObjectContext& context = world->context;
    lengths = std::make_unique<HarnessStoryLengths>(&world->fib);
    mapper = std::make_unique<StoryCpMapper>(lengths.get());
    mapper->activeStory = kStoryNone;
    mapper->activeLength = 0;
    // Must be set before the plexes are given the context and before loadOf copies it for each
    // part.
    context.storyMapper = mapper.get();

    storyPlex = new DLvc();
    byteCache = new DXmlByteCache();
    editable = new DXmlEditablePlex();
    bookmarks = new DBkmkMgr();
    textBoxRefs = new DFndRef();
    footnoteRefs = new DFndRef();
    endnoteRefs = new DFndRef();
    commentRefs = new DAndRef();
    textBoxTexts = new DRangePlex();
    footnoteTexts = new DRangePlex();
    endnoteTexts = new DRangePlex();
    commentTexts = new DRangePlex();
    // The position in this array matters to LoadStories, which uses plex 0 for the main story, 1
    // for text boxes, 2 for footnotes, 3 for endnotes and 4 for comments.
    const int32_t fieldKinds[5] = {112, 113, 114, 115, 116};
    // From here on e carries the first error, and each later step runs only while it is still
    // zero.
    QelError e = storyPlex->Init(&context, 96);
    if (!e) e = byteCache->Init(&context, kXmlByteCacheKind);
    if (!e) e = editable->Init(&context, kXmlEditablePlexKind);
    if (!e) e = bookmarks->Init(&context, nullptr, true);
    if (!e) e = textBoxRefs->Init(&context, 106);
    if (!e) e = footnoteRefs->Init(&context, 98);
    if (!e) e = endnoteRefs->Init(&context, 100);
    if (!e) e = commentRefs->Init(&context, true);
    if (!e) e = textBoxTexts->Init(&context, 107);
    if (!e) e = footnoteTexts->Init(&context, 99);
    if (!e) e = endnoteTexts->Init(&context, 101);
    if (!e) e = commentTexts->Init(&context, 103);
    for (uint32_t i = 0; i < 5 && !e; ++i) {
        fields[i] = new DFld();
        e = fields[i]->Init(&context, fieldKinds[i]);
    }
    if (e) return e;
    objects = {storyPlex, byteCache, editable, bookmarks, textBoxRefs, footnoteRefs, endnoteRefs, commentRefs,
               textBoxTexts, footnoteTexts, endnoteTexts, commentTexts};
    // The list is completed before its data pointer is handed to the messenger, because a
    // push_back may move the array. It ends up with 17 objects: the twelve above and five field
    // plexes.
    for (DFld* f : fields) objects.push_back(f);
    if (messenger.SetObjects(objects.data(), uint32_t(objects.size())) ||
        ListenerMapAdd(&world->map, kStreamNoticeKey, &messenger))
        return wordErrMemoryError;
    // Each reference plex is joined to the text plex of its own kind; crossing two would pair
    // references with another story's ranges.
    footnoteRefs->textPlex = footnoteTexts;
    endnoteRefs->textPlex = endnoteTexts;
    textBoxRefs->textPlex = textBoxTexts;
    commentRefs->textPlex = commentTexts;

    // Gives each part its own copy of the context, so that setting partStream for one does not
    // redirect another. The copies and load records are kept in member arrays, as the parts are
    // given pointers to them. A missing part still gets a filled record, with a null stream.
    auto loadOf = [&](const std::string& name, DataObjectContext* partContext, PartLoadContext* load) -> QelError {
        DStream* s = nullptr;
        if (QelError pe = OpenPartStream(name, &s)) return pe;
        *partContext = context;
        partContext->partStream = s;
        *load = PartLoadContext{partContext, storyPlex, textBoxRefs, textBoxTexts};
        return kQelOk;
    };
    fonts = new DXmlFontsPart();
    styles = new DXmlStylesPart();
    numbers = new DXmlNumbersPart();
    // Just the string map is searched for the theme. The conditional yields a string by value, and
    // binding it to the const reference keeps it alive to the end of the function.
    const std::string& theme = partBytes.count("word/theme/theme1.xml") ? partBytes["word/theme/theme1.xml"] : "";
    const std::string major = HarnessThemeFont(theme, "majorFont");
    const std::string minor = HarnessThemeFont(theme, "minorFont");
    e = loadOf("word/fontTable.xml", &partContexts[0], &loads[0]);
    // Fonts come first because styles are loaded with them, and numbering is loaded with both.
    if (!e) e = fonts->LoadPart(&loads[0], major.empty() ? nullptr : major.c_str(), minor.empty() ? nullptr : minor.c_str());
    if (!e) e = loadOf("word/styles.xml", &partContexts[1], &loads[1]);
    if (!e) e = styles->LoadPart(&loads[1], fonts);
    if (!e) e = loadOf("word/numbering.xml", &partContexts[2], &loads[2]);
    if (!e) e = numbers->LoadPart(&loads[2], styles, fonts);
    const char* relsNames[4] = {"word/_rels/document.xml.rels", "word/_rels/footnotes.xml.rels",
                                "word/_rels/endnotes.xml.rels", "word/_rels/comments.xml.rels"};
    const uint32_t relsKinds[4] = {kXmlPartMainRels, kXmlPartFootnoteRels, kXmlPartEndnoteRels, kXmlPartCommentRels};
    // Relationship slots run main, footnotes, endnotes, comments. In the context and load arrays,
    // slots 0 to 2 belong to fonts, styles and numbering, 3 to 6 to these four, 7 to the main part
    // and 8 to 10 to the note and comment parts.
    for (uint32_t i = 0; i < 4 && !e; ++i) {
        relationships[i] = new DXmlRelationshipPart();
        e = loadOf(relsNames[i], &partContexts[3 + i], &loads[3 + i]);
        if (!e) e = relationships[i]->LoadPart(&loads[3 + i], "word", relsKinds[i]);
    }
    if (e) return e;
    mainPart = new DXmlMainDocPart();
    e = loadOf("word/document.xml", &partContexts[7], &loads[7]);
    if (!e) e = mainPart->Init(&loads[7], kXmlPartMainDoc, styles, fonts, numbers, relationships[0], byteCache);
    // Holds the address of the member pointer, so one loop can create all three parts, and the
    // index of the relationship slot that belongs to each.
    struct RefPart {
        const char* name;
        DXmlRefDocPart** part;
        uint32_t kind;
        uint32_t rels;
    };
    const RefPart refs[3] = {{"word/footnotes.xml", &footnotes, kXmlPartFootnotes, 1},
                             {"word/endnotes.xml", &endnotes, kXmlPartEndnotes, 2},
                             {"word/comments.xml", &comments, kXmlPartComments, 3}};
    for (uint32_t i = 0; i < 3 && !e; ++i) {
        // A note or comment part is created only when its text is in the string map. Otherwise its
        // pointer stays null and LoadStories passes over it.
        if (!partBytes.count(refs[i].name)) continue;
        *refs[i].part = new DXmlRefDocPart();
        e = loadOf(refs[i].name, &partContexts[8 + i], &loads[8 + i]);
        if (!e)
            e = (*refs[i].part)->Init(&loads[8 + i], refs[i].kind, styles, fonts, numbers, relationships[refs[i].rels],
                                      byteCache);
    }
    if (e) return e;
    // The build record borrows everything it points to. fieldPlex is not set here because it
    // changes with each story in LoadStories.
    build.storyPlex = storyPlex;
    build.byteCache = byteCache;
    build.storyMapper = mapper.get();
    build.editablePlex = editable;
    build.bookmarks = bookmarks;
    build.textBoxRefs = textBoxRefs;
    build.footnoteRefs = footnoteRefs;
    build.endnoteRefs = endnoteRefs;
    build.commentRefs = commentRefs;
    build.textBoxTexts = textBoxTexts;
    build.footnoteTexts = footnoteTexts;
    build.endnoteTexts = endnoteTexts;
    build.commentTexts = commentTexts;
    return kQelOk;
}

// Needs an open that got as far as creating the main part. The order is main, footnotes, comments,
// endnotes, text boxes, with the full budget given to each, and the first error ends the run.
QelError DocxStoryHarness::LoadStories(uint32_t budget)
{
    if (!mainPart) return generalErrInvalidParameter;
    bool endReached = false;
    build.fieldPlex = fields[0];
    if (QelError e = mainPart->LoadStory(&build, budget, &endReached, kStoryMain)) return e;
    struct Step {
        DXmlRefDocPart* part;
        uint32_t kind;
        DFld* fieldPlex;
    };
    // Comments come before endnotes here, so the plex indexes read 2, 4, 3 and must not be put in
    // counting order.
    const Step steps[3] = {{footnotes, kStoryFootnotes, fields[2]},
                           {comments, kStoryComments, fields[4]},
                           {endnotes, kStoryEndnotes, fields[3]}};
    for (const Step& step : steps) {
        if (!step.part) continue;
        build.fieldPlex = step.fieldPlex;
        if (QelError e = step.part->LoadStory(&build, budget, &endReached, step.kind, true)) return e;
    }
    // Text boxes belong to the main part, so it is loaded a second time for them, now with their
    // own field plex. The result is kept in e so that the mapper is set back to the main story
    // even if this last load fails.
    build.fieldPlex = fields[1];
    QelError e = mainPart->LoadStory(&build, budget, &endReached, kStoryTextBoxes);
    // The model's current story after a load is the main story.
    mapper->SetStory(kStoryMain, nullptr);
    return e;
}

void DocxStoryHarness::StoryRange(uint32_t story, uint32_t* start, uint32_t* end) const
{
    // A story begins where the one numbered just before it ends; story 0 is handled apart because
    // story - 1 would wrap around. If story 0 ends at 100 and story 1 has 20 characters, story 1
    // runs from 100 up to, but not including, 120.
    const uint32_t s = story == 0 ? 0 : mapper->GlobalEndOfStory(story - 1);
    *start = s;
    *end = s + lengths->GetStoryLength(story);
}

DXmlDomainPart* DocxStoryHarness::PartOfStory(uint32_t story) const
{
    switch (story) {
    case kStoryMain:
    case kStoryTextBoxes: return mainPart;
    case kStoryFootnotes: return footnotes;
    case kStoryEndnotes: return endnotes;
    case kStoryComments: return comments;
    // Header stories have no part here, so StoryText gives an empty string and kQelOk for them.
    default: return nullptr;
    }
}

QelError DocxStoryHarness::StoryText(uint32_t story, std::u16string* out)
{
    out->clear();
    DXmlDomainPart* part = PartOfStory(story);
    uint32_t start = 0, end = 0;
    StoryRange(story, &start, &end);
    if (!part || start == end) return kQelOk;
    // The part writes straight into the string, so it must have its full length beforehand. After
    // an error it keeps that length, so callers must go by the return value.
    out->resize(end - start);
    return part->GetTextUnits(start, end - start, reinterpret_cast<uint16_t*>(out->data()));
}

// With codes set, control characters are shown as escapes with decimal numbers and nothing is
// hidden: a, tab, paragraph mark gives a\x9;\r and a line break. Without it, the text reads as on
// the page, with field instructions left out.
std::string DocxStoryReadable(const std::u16string& text, bool codes)
{
    std::string out;
    // Character 19 opens a field, 20 ends its instruction and 21 closes it. A, 19, PAGE, 20, 3,
    // 21, B comes out as A3B: PAGE is hidden while the entry is true, and 3 shows once 20 has made
    // it false.
    std::vector<bool> inInstruction; // per open field: its instruction is being read
    for (size_t i = 0; i < text.size();) {
        // The call moves i forward past the unit or surrogate pair it read; the loop has no other
        // step.
        const uint32_t c = WinceNextCodePoint(text.data(), text.size(), i);
        if (codes) {
            if (c == 13 || c == 7) {
                out += c == 13 ? "\\r\n" : "\\a\n";
                continue;
            }
            if (c < 32) {
                out += "\\x" + std::to_string(c) + ";";
                continue;
            }
        } else {
            if (c == 19) {
                inInstruction.push_back(true);
                continue;
            }
            if (c == 20 || c == 21) {
                // A separator or end mark with no open field is dropped without touching the
                // stack.
                if (!inInstruction.empty()) {
                    if (c == 20) inInstruction.back() = false;
                    else inInstruction.pop_back();
                }
                continue;
            }
            bool hidden = false;
            // One open instruction at any level hides the text, so the result of a field nested in
            // another field's instruction stays hidden too.
            for (bool b : inInstruction) hidden = hidden || b;
            if (hidden) continue;
            if (c == 13 || c == 7 || c == 11 || c == 12) {
                out += '\n';
                continue;
            }
            if (c == 9) {
                out += '\t';
                continue;
            }
            // Must come after the tests for line breaks and tabs, which are also below 32.
            if (c < 32) continue;
        }
        char bytes[4];
        // Four bytes are the most one code point needs in UTF-8. The buffer has no terminator, so
        // the returned count sets how much is appended.
        out.append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
    }
    return out;
}

}  // namespace scribon
