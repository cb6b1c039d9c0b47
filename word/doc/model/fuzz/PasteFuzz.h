// The paste drive shared by the word models' paste fuzz targets: a small document opened fresh for
// each input, the input's bytes put in an exchange file as the clipboard's content, and the model's
// paste at a caret or over a selection the input's first byte picks. A paste that went in is taken
// back whole by one Undo; one that failed leaves the text around the selection. Nothing may crash, hang or read
// outside its input.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "word/model/interface/IModel.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace scribon {

namespace pastefuzz {

// The main story's text (at most 64 K units), or false when the model cannot give it.
template <class Model> bool MainText(Model& model, std::u16string* out) {
    out->clear();
    uint32_t start = 0, end = 0;
    if (model.GetStoryRange(0, &start, &end) != kQelOk || end < start)
        return false;
    for (uint32_t at = start; at < end && at < start + 65536; at += 1024) {
        VString text;
        const uint32_t length = end - at < 1024 ? end - at : 1024;
        if (model.GetText(0, at, length, &text) != kQelOk || text.GetLength() > length)
            return false;
        for (uint32_t i = 0; i < text.GetLength(); ++i)
            out->push_back(char16_t(text.GetCharAt(i)));
    }
    return true;
}

// Where the control byte pastes in a text whose final paragraph mark is at last: [*start, *end), inside
// the text before the mark.
inline void PasteFuzzSelection(uint8_t control, uint32_t last, uint32_t* start, uint32_t* end) {
    *start = (control >> 1 & 7) % (last + 1);
    *end = control & 16 ? *start + 2 : *start;
    if (*end > last)
        *end = last;
}

// Input: a control byte (bit 0: the exchange file's kind, 0 UTF-16LE text or 1 RTF; bits 1-3: where
// the selection starts; bit 4: a caret or two characters selected), then the exchange file's bytes.
// documentPath is the device path of the document to paste into.
template <class Model> int PasteOnce(const char16_t* documentPath, const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    VFile document;
    if (document.SetPath(documentPath))
        return 0;
    TestModelExtender extender;
    auto model = std::make_unique<Model>();
    uint32_t flags = 0;
    if (model->LoadDocument(&document, &extender, 0, 0, nullptr, &flags, 0) != kQelOk)
        abort(); // the document pasted into is our own and opens
    std::u16string before;
    if (!MainText(*model, &before) || before.empty())
        abort();
    VFile exchange;
    if (exchange.CreateTemporary() != kQelOk || exchange.SetSize(0) != kQelOk || exchange.SeekTo(0) != kQelOk ||
        (size > 1 && exchange.Write(uint32_t(size - 1), data + 1, nullptr) != kQelOk) ||
        exchange.FlushBuffer() != kQelOk) {
        (void)model->CloseDocument();
        return 0;
    }
    // Positions inside the text before its final paragraph mark.
    const uint32_t last = uint32_t(before.size() - 1);
    uint32_t start = 0, end = 0;
    PasteFuzzSelection(control, last, &start, &end);
    const CpRange range{start, end};
    if (model->SetActiveStory(0) != kQelOk || model->StoreSelection(1, &range, 1) != kQelOk)
        abort();
    ExchangeFileEntry entry{uint32_t(control & 1), &exchange};
    const QelError pasted = model->Paste(&entry);
    std::u16string after;
    if (!MainText(*model, &after))
        abort();
    if (pasted == kQelOk) {
        if (after != before && model->Undo() == kQelOk) {
            std::u16string undone;
            if (!MainText(*model, &undone) || undone != before)
                abort(); // one Undo takes the whole paste back
        }
    } else if (after.size() < start + (before.size() - end) || after.compare(0, start, before, 0, start) != 0 ||
               after.compare(after.size() - (before.size() - end), std::u16string::npos, before, end) != 0) {
        abort(); // a failed paste leaves the text around the selection
    }
    (void)model->CloseDocument();
    model.reset();
    (void)exchange.CloseAndDelete();
    return 0;
}

} // namespace pastefuzz

}  // namespace scribon
