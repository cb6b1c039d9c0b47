// The slide-text sections of pptdump: per slide its text objects (type and text), the resolved paragraph
// and run properties, the bullet texts and the notes text, then the outline's and the notes view's blocks
// of the whole presentation and the titles the outline left. Texts are escaped as pptx_slide_values.py
// escapes them ('|' paragraph end, '^' line break, \uXXXX beyond printable ASCII).
#pragma once

#include <cstdint>
#include <string>

namespace vistrel {

class DXmlPowerPointFile;
class ISlide;

// "textobject K N type T text TEXT" for every text object N of slide K.
void PptxDumpTextObjects(ISlide* slide, uint32_t k, std::string* out);
// "paragraph K N P level L length N align A margin M indent I linespacing S bullet FLAGS char XXXX size Z
// number WORD" and "run K N R length N style S size Z font NAME colour RRGGBB" (font names from the model).
void PptxDumpTextProperties(DXmlPowerPointFile* m, ISlide* slide, uint32_t k, std::string* out);
// "bullet K N P char|number TEXT" for every paragraph that shows a bullet.
void PptxDumpBulletTexts(ISlide* slide, uint32_t k, std::string* out);
// "notestext K TEXT".
void PptxDumpNotesText(ISlide* slide, uint32_t k, std::string* out);
// "outlineblock INDEX ID OBJECT COLUMN LENGTH" / "notesblock ..." and "slidetitle K TEXT" per slide.
void PptxDumpOutlineBlocks(DXmlPowerPointFile* m, std::string* out);
void PptxDumpNotesBlocks(DXmlPowerPointFile* m, std::string* out);
void PptxDumpSlideTitles(DXmlPowerPointFile* m, std::string* out);
// Every section above, slide by slide, then the blocks and titles.
void PptxDumpText(DXmlPowerPointFile* m, std::string* out);

}  // namespace vistrel
