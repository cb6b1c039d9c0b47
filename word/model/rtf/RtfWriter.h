// The RTF writer: formatted text of a word model as a small RTF dialect (a font table, a colour table and
// one group per run of uniformly formatted text). Copy fills the RTF exchange file with it; other programs
// read that file from the clipboard, so text is written in plain RTF: characters above 127 as \uN? and
// braces as \{ and \}.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/LinkedList.h"

#include <cstdint>
#include <string>

class VFile;
class VString;

namespace scribon {

class IModel;
class DCharFormat;
class DParaFormat;

struct RtfWriter {
    VFile* file;        // borrowed, open for writing
    IModel* model;      // borrowed: the font names come from it
    LinkedList colours; // 0x00RRGGBB, in order of first use
    LinkedList fonts;   // the model's font indexes, in order of first use; entry 0 is font 0
    uint32_t colourCount;
    uint32_t fontCount;
    QelError error;      // the first failure; nothing is written after it
    std::string pending; // body bytes not yet handed to the file
    uint8_t defaultSize; // the last character format left out \fs for the default size
};

void RtfWriterInit(RtfWriter* writer);
// Keeps file and model, seeks the file to 0 and puts font 0 into the font list.
[[nodiscard]] QelError RtfWriterAttach(RtfWriter* writer, VFile* file, IModel* model);
[[nodiscard]] QelError RtfWriterBeginGroup(RtfWriter* writer);
[[nodiscard]] QelError RtfWriterEndGroup(RtfWriter* writer);
[[nodiscard]] QelError RtfWriterWriteParagraph(RtfWriter* writer, const DParaFormat* format);
[[nodiscard]] QelError RtfWriterWriteCharFormat(RtfWriter* writer, const DCharFormat* format);
[[nodiscard]] QelError RtfWriterWriteText(RtfWriter* writer, const VString* text);
// Puts the header (font and colour tables) in front of the body and closes the outer group; the file
// ends right after it.
[[nodiscard]] QelError RtfWriterFinish(RtfWriter* writer);
void RtfWriterFree(RtfWriter* writer);

}  // namespace scribon
