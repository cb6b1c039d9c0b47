// String tables of an opened .doc.
#include "word/doc/testing/DocStringTables.h"

#include "foundation/text/VString.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/lists/DSttbfffn.h"

namespace scribon {

namespace {

std::u16string DocTablesUtf16(VString& text) {
    if (text.ConvertTo(kVStringUtf16LE) != kQelOk)
        return u"<error>";
    const WCHAR* units = text.GetWideText();
    return std::u16string(units, units + text.GetByteLength() / 2);
}

} // namespace

QelError DocReadStringTables(DocTestWorld* world, std::vector<DocFontEntry>* fonts,
                             std::vector<std::u16string>* bookmarks) {
    auto* fontTable = new DSttbfffn();
    auto* names = new DSttbfBkmk();
    world->AddObject(fontTable);
    world->AddObject(names);
    QelError e = fontTable->Init(&world->context);
    if (e == kQelOk)
        e = names->Init(&world->context, kListKindBookmarks);
    for (uint32_t i = 0; e == kQelOk && i < fontTable->GetCount(); ++i) {
        FontDesc font;
        e = fontTable->GetFont(i, &font);
        if (e == kQelOk)
            fonts->push_back(DocFontEntry{font.family, DocTablesUtf16(font.name)});
    }
    for (uint32_t i = 0; e == kQelOk && i < names->GetCount(); ++i) {
        VString name;
        e = names->GetString(i, &name);
        if (e == kQelOk)
            bookmarks->push_back(DocTablesUtf16(name));
    }
    return e;
}

}  // namespace scribon
