// Small .ppt working streams built record by record for the slide tests: a document container with its
// atom and the master, slide and notes lists, one main master, the slides and notes pages, a persist
// directory, a user edit and the current user. Persist ids: 1 the document, 2 the master, then the
// slides, then the notes pages.
#pragma once

#include "slides/ppt/PptStructure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

namespace pptdeck {

inline void Put16(std::string* s, uint32_t v) {
    s->append({char(v), char(v >> 8)});
}
inline void Put32(std::string* s, uint32_t v) {
    s->append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
}
inline std::string U16(uint32_t v) {
    std::string s;
    Put16(&s, v);
    return s;
}
inline std::string U32(uint32_t v) {
    std::string s;
    Put32(&s, v);
    return s;
}
inline std::string Rec(uint16_t versionInstance, uint16_t type, const std::string& body) {
    std::string r;
    Put16(&r, versionInstance);
    Put16(&r, type);
    Put32(&r, uint32_t(body.size()));
    return r + body;
}
inline std::string Container(uint16_t type, const std::string& body, uint16_t instance = 0) {
    return Rec(uint16_t(0xF | instance << 4), type, body);
}
inline std::string TextHeader(uint32_t type, uint16_t instance = 0) {
    return Rec(uint16_t(instance << 4), 3999, U32(type));
}
inline std::string Chars(const std::u16string& text) {
    std::string body;
    for (char16_t c : text)
        Put16(&body, c);
    return Rec(0, 4000, body);
}
inline std::string Bytes(const std::string& text) {
    return Rec(0, 4008, text);
}
// A paragraph run: count, level, masks and the field bytes that follow (already laid out).
inline std::string ParagraphRun(uint32_t count, uint16_t level, uint32_t masks, const std::string& fields = "") {
    return U32(count) + U16(level) + U32(masks) + fields;
}
inline std::string CharacterRun(uint32_t count, uint32_t masks, const std::string& fields = "") {
    return U32(count) + U32(masks) + fields;
}
inline std::string Style(const std::string& runs) {
    return Rec(0, 4001, runs);
}
// SlideAtom: layout, eight placeholder bytes, master id, notes id, flags.
inline std::string SlideAtom(uint32_t masterId, uint16_t flags, uint32_t notesId = 0) {
    return Rec(2 << 4, 1007, U32(0) + std::string(8, '\0') + U32(masterId) + U32(notesId) + U16(flags) + U16(0));
}
inline std::string ColorScheme(const uint32_t colours[8], uint16_t instance = 1) {
    std::string body;
    for (int i = 0; i < 8; ++i)
        Put32(&body, colours[i]);
    return Rec(uint16_t(instance << 4), 2032, body);
}
// One shape container: the shape record (type as instance, id, flags), an anchor, optional extras.
inline std::string Shape(uint16_t shapeType, uint32_t id, uint32_t flags, const std::string& extra = "",
                         int16_t top = 0, int16_t left = 0, int16_t right = 0, int16_t bottom = 0) {
    const std::string shape = Rec(uint16_t(2 | shapeType << 4), 0xF00A, U32(id) + U32(flags));
    const std::string anchor = Rec(0, 0xF010, U16(uint16_t(top)) + U16(uint16_t(left)) + U16(uint16_t(right)) +
                                                  U16(uint16_t(bottom)));
    return Container(0xF004, shape + anchor + extra);
}
inline std::string TextBox(const std::string& records) {
    return Container(0xF00D, records);
}
// The drawing of a slide: a drawing container holding the patriarch group (whose first shape is the
// group itself) with the shapes, then loose shapes (a background).
inline std::string Drawing(const std::string& groupShapes, const std::string& looseShapes = "") {
    const std::string patriarch = Shape(0, 1, 0x5);
    return Container(1036, Container(0xF002, Container(0xF003, patriarch + groupShapes) + looseShapes));
}

struct Slide {
    uint32_t id = 256;
    std::string listRecords;   // what follows the slide's persist atom in the slide list
    std::string containerBody; // children of the slide container
    std::string notesBody;     // children of a notes container; empty: no notes page
};

struct Deck {
    std::string masterBody; // children of the main master container
    std::vector<Slide> slides;
    std::string afterMasters; // children of the document between the masters' list and the slides' (List ...)
    std::string documentTail; // children of the document after the lists (ProgTags ...)
    bool slidesList = true;   // false: a deck without slides has no slides' list at all
    // Out: the two streams and where things went.
    std::string document, user;
    std::vector<uint32_t> slideOffsets, notesOffsets;
    uint32_t masterOffset = 0;

    void Build() {
        const uint32_t slideCount = uint32_t(slides.size());
        std::string docAtom;
        for (uint32_t v : {5760u, 4320u, 4320u, 5760u, 1u, 2u, 0u, 0u})
            Put32(&docAtom, v);
        Put16(&docAtom, 1);
        Put16(&docAtom, 0);
        Put32(&docAtom, 0);
        auto persistAtom = [](uint32_t persistId, uint32_t slideId) {
            return Rec(0, 1011, U32(persistId) + U32(0) + U32(0) + U32(slideId) + U32(0));
        };
        const std::string masters = Container(4080, persistAtom(2, 0x80000000), 1);
        std::string slideList, notesList;
        uint32_t notesCount = 0;
        for (uint32_t i = 0; i < slideCount; ++i) {
            slideList += persistAtom(3 + i, slides[i].id) + slides[i].listRecords;
            if (!slides[i].notesBody.empty())
                notesList += persistAtom(3 + slideCount + notesCount++, 0x100 + i);
        }
        std::string docBody = Rec(1, 1001, docAtom) + masters + afterMasters;
        if (slidesList || slideCount)
            docBody += Container(4080, slideList);
        if (notesCount)
            docBody += Container(4080, notesList, 2);
        docBody += documentTail;
        document = Container(1000, docBody);
        masterOffset = uint32_t(document.size());
        document += Container(1016, SlideAtom(0, 0) + masterBody);
        slideOffsets.clear();
        notesOffsets.clear();
        for (uint32_t i = 0; i < slideCount; ++i) {
            slideOffsets.push_back(uint32_t(document.size()));
            document += Container(1006, slides[i].containerBody);
        }
        for (uint32_t i = 0; i < slideCount; ++i) {
            if (slides[i].notesBody.empty())
                continue;
            notesOffsets.push_back(uint32_t(document.size()));
            document += Container(1008, Rec(1, 1009, U32(slides[i].id) + U32(0)) + slides[i].notesBody);
        }
        const uint32_t dirAt = uint32_t(document.size());
        std::string dir;
        const uint32_t ids = 2 + slideCount + uint32_t(notesOffsets.size());
        Put32(&dir, 1 | ids << 20);
        Put32(&dir, 0);
        Put32(&dir, masterOffset);
        for (uint32_t o : slideOffsets)
            Put32(&dir, o);
        for (uint32_t o : notesOffsets)
            Put32(&dir, o);
        document += Rec(0, 6002, dir);
        const uint32_t editAt = uint32_t(document.size());
        std::string edit = U32(256) + U16(0) + std::string{char(0), char(3)};
        for (uint32_t v : {0u, dirAt, 1u, ids})
            Put32(&edit, v);
        Put16(&edit, 1);
        Put16(&edit, 0);
        document += Rec(0, 4085, edit);
        std::string cu;
        for (uint32_t v : {20u, kPptPlainToken, editAt})
            Put32(&cu, v);
        Put16(&cu, 0);
        Put16(&cu, 1012);
        cu += std::string{char(3), char(0), char(0), char(0)};
        user = Rec(0, 0x0FF6, cu);
    }
};

} // namespace pptdeck

}  // namespace vistrel
