// A small .ppt built record by record for the model's tests: a document container (document atom, a
// slides list with one slide persist atom), one slide (slide atom and a text atom), a persist directory of
// ids 1 (document) and 2 (slide), one user edit, and the current user pointing at it; written into a
// compound file on the test device.
#pragma once

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "wince/testing/TestSupport.h"

#include <cstdint>
#include <string>

namespace vistrel {

namespace ppt_test {

inline void Put16(std::string* s, uint32_t v) {
    s->append({char(v), char(v >> 8)});
}
inline void Put32(std::string* s, uint32_t v) {
    s->append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
}
inline uint32_t Get32(const std::string& s, size_t at) {
    return ReadU32LE(s.data() + at);
}
inline void Set32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*s)[at + i] = char(v >> (8 * i));
}
inline std::string Record(uint16_t vi, uint16_t type, const std::string& body) {
    std::string r;
    Put16(&r, vi);
    Put16(&r, type);
    Put32(&r, uint32_t(body.size()));
    return r + body;
}

struct Deck {
    std::string document, user;
    uint32_t docAt = 0, slideListAt = 0, atomAt = 0, slideAt = 0, textAt = 0, dirAt = 0, editAt = 0;
};

inline Deck MakeDeck() {
    Deck d;
    std::string docAtom;
    for (uint32_t v : {5760u, 4320u, 4320u, 5760u, 1u, 2u, 0u, 0u})
        Put32(&docAtom, v);
    Put16(&docAtom, 1);
    Put16(&docAtom, 0);
    Put32(&docAtom, 0);
    std::string persistAtom;
    for (uint32_t v : {2u, 0u, 1u, 256u, 0u})
        Put32(&persistAtom, v);
    const std::string list = Record(0x000F, 4080, Record(0, 1011, persistAtom));
    d.docAt = 0;
    d.slideListAt = 8 + 48;
    d.atomAt = d.slideListAt + 8;
    d.document = Record(0x000F, 1000, Record(1, 1001, docAtom) + list);
    d.slideAt = uint32_t(d.document.size());
    std::string slideAtom(24, '\0');
    Set32(&slideAtom, 12, 0x80000000u); // master id
    d.textAt = d.slideAt + 8 + 32;
    d.document += Record(0x000F, 1006, Record(2, 1007, slideAtom) + Record(0, 4008, "Hello slide"));
    d.dirAt = uint32_t(d.document.size());
    std::string dir;
    Put32(&dir, 1 | 2u << 20);
    Put32(&dir, d.docAt);
    Put32(&dir, d.slideAt);
    d.document += Record(0, 6002, dir);
    d.editAt = uint32_t(d.document.size());
    std::string edit;
    Put32(&edit, 256);
    Put16(&edit, 0);
    edit += std::string{char(0), char(3)};
    for (uint32_t v : {0u, d.dirAt, 1u, 2u})
        Put32(&edit, v);
    Put16(&edit, 1);
    Put16(&edit, 0);
    d.document += Record(0, 4085, edit);
    std::string cu;
    for (uint32_t v : {20u, 0xE391C05Fu, d.editAt})
        Put32(&cu, v);
    Put16(&cu, 0);
    Put16(&cu, 1012);
    cu += std::string{char(3), char(0), char(0), char(0)};
    d.user = Record(0, 0x0FF6, cu);
    return d;
}

// Writes a compound file at devicePath (u"\\Docs\\a.ppt") holding the two streams; 0 on success.
inline QelError WriteDeck(const TestDevice& device, const char16_t* devicePath, const Deck& d) {
    WriteHostFile(device.HostPath("/Temp/deck-d.bin"), d.document);
    WriteHostFile(device.HostPath("/Temp/deck-u.bin"), d.user);
    VFile doc, user, out;
    QelError e = doc.SetPath(u"\\Temp\\deck-d.bin");
    if (e == 0)
        e = user.SetPath(u"\\Temp\\deck-u.bin");
    if (e == 0)
        e = doc.Open(kVFileReadOnly);
    if (e == 0)
        e = user.Open(kVFileReadOnly);
    if (e == 0)
        e = out.SetPath(devicePath);
    if (e == 0)
        e = out.Create();
    if (e == 0)
        e = out.Open(kVFileReadWrite);
    OleStorageState* storage = nullptr;
    if (e == 0)
        e = OleCreateCompoundFile(&out, &storage);
    if (e == 0)
        e = OleStorageAddStreamFromFile(storage, "Current User", &user);
    if (e == 0)
        e = OleStorageAddStreamFromFile(storage, "PowerPoint Document", &doc);
    if (storage) {
        const QelError closed = OleStorageClose(storage);
        if (e == 0)
            e = closed;
    }
    (void)out.Close();
    (void)doc.Close();
    (void)user.Close();
    return e;
}

// Reads a named stream of the compound file at devicePath whole; empty on failure.
inline std::string ReadStream(const char16_t* devicePath, const char* name) {
    VFile f;
    std::string out;
    if (f.SetPath(devicePath))
        return out;
    OleStorageState* storage = nullptr;
    OleStreamState* stream = nullptr;
    if (OleStorageOpen(&f, 0, &storage) == 0 && OleStorageOpenStreamForRead(storage, name, &stream) == 0) {
        out.resize(OleStreamGetSize(stream));
        uint32_t got = 0;
        if (!out.empty() && OleStreamRead(stream, uint32_t(out.size()), out.data(), &got) != 0)
            out.clear();
        (void)OleStreamClose(stream);
    }
    if (storage)
        (void)OleStorageClose(storage);
    (void)f.Close();
    return out;
}

} // namespace ppt_test

}  // namespace vistrel
