// Stored list tables built field by field for the list tests, and a world that loads the three list
// tables of a document the way the model does (definitions, overrides, then levels).
#pragma once

#include "foundation/base/ByteOrder.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/DLst.h"
#include "word/doc/lists/DLvl.h"
#include "word/doc/testing/DocTestWorld.h"

#include <string>
#include <vector>

namespace scribon {

inline std::string ListU16(uint32_t v) {
    std::string b(2, '\0');
    WriteU16LE(reinterpret_cast<uint8_t*>(b.data()), uint16_t(v));
    return b;
}

inline std::string ListU32(uint32_t v) {
    std::string b(4, '\0');
    WriteU32LE(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
}

struct ListLevelShape {
    int32_t start = 1;
    uint8_t nfc = 0;
    uint8_t flags = 0;
    std::u16string text{u'\0', u'.'};
    std::string papx;
    std::string chpx;
    uint16_t restart = 0;
};

inline std::string ListLvlBytes(const ListLevelShape& s) {
    LvlRecord r{};
    r.start = s.start;
    r.nfc = s.nfc;
    r.flags = s.flags;
    r.cbPapx = uint8_t(s.papx.size());
    r.cbChpx = uint8_t(s.chpx.size());
    r.restart = s.restart;
    uint8_t fixed[kLvlFixedSize];
    LvlEncodeFixed(r, fixed);
    std::string b(reinterpret_cast<const char*>(fixed), kLvlFixedSize);
    b += s.papx + s.chpx + ListU16(uint32_t(s.text.size()));
    for (char16_t c : s.text)
        b += ListU16(c);
    return b;
}

struct ListDefShape {
    uint32_t lsid;
    bool simple = false;
    std::vector<ListLevelShape> levels; // 9 (1 when simple); empty: nine default-looking levels
    uint16_t style = kListNoStyle;
};

struct LfoLevelShape {
    uint8_t flags; // level | 0x10 | 0x20
    int32_t start;
    ListLevelShape level;
};

struct LfoShape {
    uint32_t lsid;
    std::vector<LfoLevelShape> levels;
};

// The LSTF array, the LVL records behind it and the LFO table.
struct ListTableImage {
    std::string lst, lvl, lfo;
};

inline ListTableImage ListBuildTables(const std::vector<ListDefShape>& defs, const std::vector<LfoShape>& lfos) {
    ListTableImage t;
    t.lst = ListU16(uint32_t(defs.size()));
    for (const ListDefShape& d : defs) {
        LstfRecord r{};
        r.lsid = d.lsid;
        for (uint16_t& s : r.styles)
            s = d.style;
        r.flags = d.simple ? kLstfSimpleList : 0;
        uint8_t b[kLstfSize];
        LstfEncode(r, b);
        t.lst.append(reinterpret_cast<const char*>(b), kLstfSize);
        const uint32_t n = d.simple ? 1 : 9;
        for (uint32_t i = 0; i < n; ++i) {
            ListLevelShape s = i < d.levels.size() ? d.levels[i] : ListLevelShape{};
            if (i >= d.levels.size()) {
                s.start = int32_t(i + 1);
                s.text = std::u16string(1, char16_t(i)) + u")";
            }
            t.lvl += ListLvlBytes(s);
        }
    }
    t.lfo = ListU32(uint32_t(lfos.size()));
    for (const LfoShape& o : lfos)
        t.lfo += ListU32(o.lsid) + ListU32(0) + ListU32(0) + char(o.levels.size()) + std::string(3, '\0');
    for (const LfoShape& o : lfos) {
        t.lfo += ListU32(0xFFFFFFFF);
        for (const LfoLevelShape& l : o.levels) {
            t.lfo += ListU32(uint32_t(l.start)) + char(l.flags) + std::string(3, '\0');
            if (l.flags & kLfoLevelWholeLevel)
                t.lfo += ListLvlBytes(l.level);
        }
    }
    return t;
}

// A world holding the list tables in its table stream (between other bytes) and loading them.
class ListWorld {
public:
    ListWorld() : world(device.Root()) {}
    ~ListWorld() { world.Close(); }

    // lst covers the LSTF array; the levels follow it and the override table follows them, as Word
    // writes them. lfoAt, when set, places the override table's fc elsewhere (its bytes stay).
    // plex, when given, is a stored paragraph plex placed after the tables (text length: its last CP - 2).
    bool Open(const ListTableImage& t, int64_t lfoFcDelta = 0, uint32_t lstLcbExtra = 0,
              const std::string& plex = std::string(), uint32_t textLength = 10) {
        std::string table(40, 'p');
        const uint32_t lstFc = uint32_t(table.size());
        table += t.lst + t.lvl;
        const uint32_t lfoFc = uint32_t(table.size());
        table += t.lfo + std::string(12, 'q');
        const uint32_t plexFc = uint32_t(table.size());
        table += plex;
        std::vector<PlexLocation> pairs;
        pairs.push_back({kListKindListDefinitions, lstFc, uint32_t(t.lst.size()) + lstLcbExtra});
        pairs.push_back({kListKindListOverrides, uint32_t(int64_t(lfoFc) + lfoFcDelta), uint32_t(t.lfo.size())});
        const uint32_t stories[7] = {textLength, 0, 0, 0, 0, 0, 0};
        if (!world.Open(MakeTestFib(stories, pairs), table, true, 0))
            return false;
        if (!plex.empty()) {
            world.fib.SetFc(kFibListPseudoPair, plexFc);
            world.fib.SetLcb(kFibListPseudoPair, uint32_t(plex.size()));
        }
        return true;
    }
    bool OpenFile(const std::string& path) { return world.OpenDocFile(path) == 0; }

    // Loads the three tables; the first failure is answered.
    QelError Load() {
        lst = new DLst();
        world.AddObject(lst);
        QelError e = lst->Load(&world.context);
        if (e)
            return e;
        lfo = new DLfo();
        world.AddObject(lfo);
        if ((e = lfo->Load(&world.context)))
            return e;
        lvl = new DLvl(lst, lfo);
        world.AddObject(lvl);
        return lvl->Load(&world.context);
    }
    std::string Table() {
        if (world.Checkpoint())
            return "<error>";
        return ReadWhole(world.table);
    }

    TestDevice device;
    DocTestWorld world;
    DLst* lst = nullptr;
    DLfo* lfo = nullptr;
    DLvl* lvl = nullptr;
};

inline std::string ListHexUnits(const std::u16string& text) {
    std::string out;
    char b[8];
    for (char16_t c : text) {
        snprintf(b, sizeof b, "%x", unsigned(c));
        if (!out.empty())
            out += ',';
        out += b;
    }
    return out;
}

inline std::string ListLevelFields(const LvlRecord& r, const std::u16string& text) {
    char b[160];
    snprintf(b, sizeof b, "start=%d nfc=%u align=%u follow=%u chpx=%u papx=%u text=", r.start, r.nfc,
             r.flags & 3u, r.follow, r.cbChpx, r.cbPapx);
    return b + ListHexUnits(text);
}

}  // namespace scribon
