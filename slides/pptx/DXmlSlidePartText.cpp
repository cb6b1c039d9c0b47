// The text index of a slide part's shapes: the decoded text of a text body with its paragraph and run
// starts and the positions of their property elements, built on demand.
#include "slides/pptx/DXmlSlidePart.h"

#include <cstring>
#include <new>

namespace vistrel {

namespace {

// Decodes text in pieces of about this many bytes, so that a huge a:t never has a second copy of itself
// in UTF-16 besides the shape's own.
constexpr uint32_t kTextPieceBytes = 64 * 1024;

// Where a piece of text may end before `end` without cutting a UTF-8 sequence or an entity in two.
uint32_t TextPieceEnd(const char* text, uint32_t begin, uint32_t end) {
    // Reads text[end], so the caller must have text beyond end; ReadText asks only when more than
    // a full piece remains. Stepping back over continuation bytes puts the cut on a lead byte: if
    // end falls on the second byte of C3 A9, the cut moves to C3 and the next piece starts with
    // the whole character.
    uint32_t cut = end;
    while (cut > begin && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    // An entity is at most a few dozen bytes: one begun shortly before the cut and not closed goes whole
    // into the next piece.
    for (uint32_t i = cut; i > begin && cut - i < 40; --i) {
        // Looking backwards, a semicolon met first means that no entity is open at the cut. An
        // ampersand met first means one may be, as in "&am" before "p;", so the cut moves to the
        // ampersand.
        if (text[i - 1] == ';')
            break;
        if (text[i - 1] == '&') {
            cut = i - 1;
            break;
        }
    }
    // A cut at begin would give an empty piece and ReadText would never advance, so the full
    // length is returned instead.
    return cut > begin ? cut : end;
}

// Whether every multi-byte sequence of the text has its continuation bytes (the decoder would take a
// damaged sequence's length whatever its bytes, swallowing the characters behind it).
bool TextSequencesWhole(const char* text, uint32_t length) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    for (uint32_t i = 0; i < length;) {
        uint64_t eight;
        // Tests eight bytes at once for a set top bit, which no ASCII byte has. The copy through
        // memcpy avoids a misaligned read, and the length test before it keeps the read inside the
        // text.
        if (length - i >= 8 && (std::memcpy(&eight, s + i, 8), !(eight & 0x8080808080808080ull))) {
            i += 8; // ASCII only
            continue;
        }
        const uint8_t b = s[i];
        // The lead byte gives the sequence length. A continuation byte in this place, or a byte
        // from FC up, gives 0 and fails. Only the structure is checked here; ReadText also tests
        // the decoder's own verdict.
        uint32_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4
                                 : (b & 0xFC) == 0xF8 ? 5 : 0;
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // text is not read past it.
        if (!need || need > length - i)
            return false;
        for (uint32_t k = 1; k < need; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += need;
    }
    return true;
}

} // namespace

// ---- The index held by the shape ----

QelError SlideShapeAppendText(SlideShape* shape, const uint16_t* characters, uint32_t count) {
    // Adding nothing leaves the record untouched, so an unset length stays unset.
    if (!count)
        return kQelOk;
    uint32_t length = shape->textLength == kSlideShapeUnset ? 0 : shape->textLength;
    // The limit counts the closing zero as well, and the sum is taken in 64 bits so that it cannot
    // wrap.
    if (uint64_t(length) + count + 1 > 0x7FFE0000u)
        return ssdmErrMemoryError;
    try {
        // The vector holds a closing zero that textLength does not count. Cutting to length
        // removes it before the new characters go in: "ab" and its zero plus "c" become "abc" and
        // one zero, with length 3.
        shape->text.resize(length);
        shape->text.insert(shape->text.end(), characters, characters + count);
        shape->text.push_back(0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    shape->textLength = length + count;
    return kQelOk;
}

QelError SlideShapeAddParagraph(SlideShape* shape, uint32_t start, uint32_t level, uint32_t position) {
    // Paragraph starts stay distinct: a second paragraph at the same start is ignored and the
    // first keeps its level and position.
    if (!shape->paragraphs.empty() && shape->paragraphs.back().start == start)
        return kQelOk;
    try {
        shape->paragraphs.push_back({start, level, position});
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    shape->paragraphCount = uint32_t(shape->paragraphs.size());
    return kQelOk;
}

QelError SlideShapeAddRun(SlideShape* shape, uint32_t start, uint32_t position) {
    // Unlike for paragraphs, the later call wins. SlideShapeEndParagraphRuns leaves a run without
    // properties at the end of the text, and the first run of the next paragraph starts at that
    // same place and takes the entry over.
    if (!shape->runs.empty() && shape->runs.back().start == start) {
        shape->runs.back().position = position;
        return kQelOk;
    }
    try {
        // The middle field is the paragraph level, which has no use in a run.
        shape->runs.push_back({start, 0, position});
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    shape->runCount = uint32_t(shape->runs.size());
    return kQelOk;
}

QelError SlideShapeEndParagraphRuns(SlideShape* shape) {
    // If the text has no run yet, as after an empty first paragraph, one is put at 0 so that the
    // paragraph mark lies inside a run.
    if (shape->runs.empty())
        if (QelError e = SlideShapeAddRun(shape, 0, kSlideShapeUnset))
            return e;
    const uint32_t length = shape->textLength == kSlideShapeUnset ? 0 : shape->textLength;
    // Runs store only their starts, so this entry is what ends the run before it. After "ab" and
    // its mark, the runs start at 0 and 3, and the first covers the mark too.
    return SlideShapeAddRun(shape, length, kSlideShapeUnset);
}

void SlideShapeTrimLastRun(SlideShape* shape) {
    // A run starting at the very end of the text holds no character. It is the closing entry of
    // the last paragraph, which no later run took over.
    if (!shape->runs.empty() && shape->runs.back().start == shape->textLength) {
        shape->runs.pop_back();
        shape->runCount = uint32_t(shape->runs.size());
    }
}

void SlideShapeClearTextIndex(SlideShape* shape) {
    // Swapping with an empty vector gives the memory back, which clear() need not do. The unset
    // length set below is the sign by which EnsureIndexed knows that the index must be built
    // again.
    std::vector<uint16_t>().swap(shape->text);
    std::vector<SlideTextIndexEntry>().swap(shape->paragraphs);
    std::vector<SlideTextIndexEntry>().swap(shape->runs);
    shape->textLength = kSlideShapeUnset;
    shape->paragraphCount = kSlideShapeUnset;
    shape->runCount = kSlideShapeUnset;
}

QelError SlideShapeCopyText(const SlideShape* shape, std::vector<uint16_t>* copy, uint32_t* length) {
    const uint32_t n = shape->textLength == kSlideShapeUnset ? 0 : shape->textLength;
    if (length)
        *length = n;
    if (!copy)
        return kQelOk;
    // An empty text gives an empty vector without a closing zero. Any other copy ends in a zero
    // that the reported length leaves out.
    copy->clear();
    if (!n)
        return kQelOk;
    try {
        copy->assign(shape->text.begin(), shape->text.begin() + n);
        copy->push_back(0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

// Looks for the paragraph holding p, then for the run within it. Ends are not stored: each is the
// start of the next entry, or the text length for the last. A position equal to the text length
// lies in no paragraph and is out of range.
QelError SlideShapeFindPosition(const SlideShape* shape, uint32_t p, bool endInclusive, SlideTextPosition* out) {
    if (shape->textLength == kSlideShapeUnset)
        return ssdmErrSelectionOutOfRange;
    const auto& paragraphs = shape->paragraphs;
    const auto& runs = shape->runs;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const uint32_t start = paragraphs[i].start;
        const uint32_t end = i + 1 < paragraphs.size() ? paragraphs[i + 1].start : shape->textLength;
        if (!(start <= p && p < end))
            continue;
        bool haveFirst = false;
        for (size_t r = 0; r < runs.size(); ++r) {
            const uint32_t runStart = runs[r].start;
            // Runs of other paragraphs are left out, so even with endInclusive a position at a
            // paragraph's start does not fall to the run ending the paragraph before.
            if (runStart < start || runStart >= end)
                continue;
            const uint32_t runEnd = r + 1 < runs.size() ? runs[r + 1].start : shape->textLength;
            if (!haveFirst) {
                out->firstRun = uint32_t(r);
                haveFirst = true;
            }
            // With endInclusive, a position between two runs goes to the earlier one. For runs
            // starting at 0 and 2 in one paragraph, p = 2 gives the run from 0 if it is set and
            // the run from 2 if not.
            if (runStart <= p && (endInclusive ? p <= runEnd : p < runEnd)) {
                out->paragraph = uint32_t(i);
                out->paragraphStart = start;
                out->paragraphEnd = end;
                out->run = uint32_t(r);
                out->runStart = runStart;
                out->runEnd = runEnd;
                return kQelOk;
            }
        }
        return ssdmErrSelectionOutOfRange;
    }
    return ssdmErrSelectionOutOfRange;
}

QelError SlideShapeInsertChars(SlideShape* shape, uint32_t p, const uint16_t* characters, int32_t count,
                               bool runsAtPositionMove) {
    // Inserting right at the end is allowed, but a shape without an index is refused, since there
    // would be no starts to move.
    if (count < 0 || shape->textLength == kSlideShapeUnset || p > shape->textLength)
        return generalErrInvalidParameter;
    if (!count)
        return kQelOk;
    const uint32_t n = uint32_t(count);
    try {
        // As in SlideShapeAppendText, the closing zero is dropped first and put back behind the
        // new text.
        shape->text.resize(shape->textLength);
        shape->text.insert(shape->text.begin() + p, characters, characters + n);
        shape->text.push_back(0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    // A paragraph starting exactly at p stays where it is, so the new characters become its first
    // ones.
    for (SlideTextIndexEntry& para : shape->paragraphs)
        if (para.start > p)
            para.start += n;
    // The flag decides which run receives text inserted at a boundary. With runs at 0 and 3 and
    // two characters inserted at 3, the second run moves to 5 and the first takes them if it is
    // set; otherwise the second stays at 3 and takes them itself.
    for (SlideTextIndexEntry& run : shape->runs)
        if (run.start > p || (runsAtPositionMove && run.start == p))
            run.start += n;
    shape->textLength += n;
    return kQelOk;
}

// ---- Building the index from the part ----

QelError DXmlSlidePart::StartAt(uint32_t position, XmlToken* token) {
    // Moves the part's one tokenizer, so a caller in the middle of another read loses its place.
    // Tokens that are not elements are passed over until the first element comes.
    if (QelError e = StartTokenizerAt(position))
        return e;
    do {
        if (QelError e = Next(token))
            return e;
    } while (!XmlIsElement(*token));
    return kQelOk;
}

QelError DXmlSlidePart::IndexTextBodyFromToken(const XmlToken& token, SlideShape* shape) {
    return IndexTextBody(token, shape);
}

QelError DXmlSlidePart::IndexTextBody(const XmlToken& token, SlideShape* shape) {
    // Emptied, not freed: the load pass indexes shape after shape into the same scratch record.
    shape->text.clear();
    shape->paragraphs.clear();
    shape->runs.clear();
    // The length must be 0, not unset, because IndexParagraph uses it directly as the paragraph's
    // start. It also marks a prompt text that is not indexed as done, so EnsureIndexed does not
    // come back to it.
    shape->textLength = 0;
    shape->paragraphCount = 0;
    shape->runCount = 0;
    // The prompt texts of a master's or a layout's placeholders are never shown as text.
    const bool indexed =
        !((shape->flags & kShapePlaceholder) && (kind == kSlidePartMaster || kind == kSlidePartLayout));
    QelError e = kQelOk;
    if (token.kind == kXmlTokenStartTag) {
        const int32_t depth = token.depth;
        XmlToken t{};
        for (;;) {
            if ((e = Next(&t)))
                break;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            // The list style's position is noted even when the paragraphs are passed over, since a
            // placeholder's levels are read through it.
            if (XmlTokenNamed(t, "a:lstStyle")) {
                shape->listStylePosition = PartPosition(t);
                e = SkipElement();
            } else if (XmlTokenNamed(t, "a:p") && indexed) {
                e = IndexParagraph(t, shape, indexed);
            } else {
                e = SkipElement();
            }
            if (e)
                break;
        }
    }
    if (e) {
        // A half-built index would not match the XML: none at all is kept.
        const uint32_t listStyle = shape->listStylePosition;
        SlideShapeClearTextIndex(shape);
        shape->listStylePosition = listStyle;
        return e;
    }
    if (indexed)
        SlideShapeTrimLastRun(shape);
    shape->paragraphCount = uint32_t(shape->paragraphs.size());
    shape->runCount = uint32_t(shape->runs.size());
    return kQelOk;
}

// Appends the characters first and enters the paragraph last, when its level and properties are
// known. For a run "ab", a break and a run "c", the text is "ab", 11, "c", 13. The runs start at
// 0, 2 and 3, with a closing one at 5, and the paragraph starts at 0.
QelError DXmlSlidePart::IndexParagraph(const XmlToken& token, SlideShape* shape, bool) {
    const uint32_t start = shape->textLength;
    uint32_t properties = kSlideShapeUnset;
    uint32_t level = 0;
    if (token.kind == kXmlTokenStartTag) {
        const int32_t depth = token.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            QelError e = kQelOk;
            if (XmlTokenNamed(t, "a:pPr")) {
                properties = PartPosition(t);
                const XmlAttribute* lvl = XmlTokenAttribute(t, "lvl");
                level = lvl ? ReadDecimal(lvl->value) : 0;
                e = SkipElement();
            } else if (XmlTokenNamed(t, "a:r") && t.kind == kXmlTokenStartTag) {
                const uint32_t runStart = shape->textLength;
                uint32_t runProperties = kSlideShapeUnset;
                // Saved before the loop below overwrites t, which held the run's own token.
                const int32_t runDepth = t.depth;
                for (;;) {
                    if ((e = Next(&t)))
                        return e;
                    if (XmlEndsAt(t, runDepth))
                        break;
                    if (!XmlIsElement(t))
                        continue;
                    if (XmlTokenNamed(t, "a:t"))
                        e = ReadText(t, shape);
                    else if (XmlTokenNamed(t, "a:rPr")) {
                        runProperties = PartPosition(t);
                        e = SkipElement();
                    } else
                        e = SkipElement();
                    if (e)
                        return e;
                }
                // A run that added no characters gets no entry. At the end of a paragraph it would
                // otherwise start where the mark is about to go and take the mark from the run
                // before it.
                if (shape->textLength > runStart)
                    e = SlideShapeAddRun(shape, runStart, runProperties);
            } else if (XmlTokenNamed(t, "a:br")) {
                uint32_t breakProperties = kSlideShapeUnset;
                if (t.kind == kXmlTokenStartTag) {
                    const int32_t breakDepth = t.depth;
                    for (;;) {
                        if ((e = Next(&t)))
                            return e;
                        if (XmlEndsAt(t, breakDepth))
                            break;
                        if (!XmlIsElement(t))
                            continue;
                        if (XmlTokenNamed(t, "a:rPr"))
                            breakProperties = PartPosition(t);
                        if ((e = SkipElement()))
                            return e;
                    }
                }
                // Noted before the character is added, because appending moves textLength. The
                // break becomes a run of one character with its own properties.
                const uint32_t at = shape->textLength;
                const uint16_t lineBreak = 11;
                if (!(e = SlideShapeAppendText(shape, &lineBreak, 1)))
                    e = SlideShapeAddRun(shape, at, breakProperties);
            } else {
                e = SkipElement();
            }
            if (e)
                return e;
        }
    }
    // An a:p written as an empty element is an empty paragraph too.
    const uint16_t mark = 13;
    // Thanks to the mark every paragraph has at least one character, so no two share a start and
    // SlideShapeAddParagraph does not drop an empty one as a duplicate.
    if (QelError e = SlideShapeAppendText(shape, &mark, 1))
        return e;
    // Must follow the mark, so that the closing run starts behind it and the last real run
    // includes it.
    if (QelError e = SlideShapeEndParagraphRuns(shape))
        return e;
    return SlideShapeAddParagraph(shape, start, level, properties);
}

QelError DXmlSlidePart::ReadText(const XmlToken& token, SlideShape* shape) {
    if (token.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = token.depth;
    XmlToken t{};
    // The buffer belongs to the part and is reused from piece to piece; ReindexText frees it when
    // its work is done.
    std::u16string& piece = textPiece;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (t.kind != kXmlTokenText)
            continue;
        for (uint32_t at = 0; at < t.textLength;) {
            // Comparing what remains, instead of adding to at, cannot overflow. Only a longer rest
            // is cut, and at a place where neither a character nor an entity is split, so each
            // piece can be checked and decoded on its own.
            const uint32_t end = t.textLength - at > kTextPieceBytes
                                     ? TextPieceEnd(t.text, at, at + kTextPieceBytes)
                                     : t.textLength;
            piece.clear();
            uint32_t r = 0;
            if (!TextSequencesWhole(t.text + at, end - at)) {
                // Broken markup gives the same error code. This flag lets ReadShapeTextBody tell
                // bad text, which it passes over, from bad XML, which ends the load.
                textUndecodable = true;
                return ssdmErrInvalidXml;
            }
            try {
                r = DecodeXmlText(t.text + at, end - at, &piece);
            } catch (const std::bad_alloc&) {
                return ssdmErrMemoryError;
            }
            // Text that is no UTF-8 cannot be indexed faithfully: later edits would land at wrong bytes.
            if (r == kDecodeTextMalformed) {
                textUndecodable = true;
                return ssdmErrInvalidXml;
            }
            if (QelError e = SlideShapeAppendText(shape, reinterpret_cast<const uint16_t*>(piece.data()),
                                                  uint32_t(piece.size())))
                return e;
            at = end;
        }
    }
}

QelError DXmlSlidePart::ReadShapeTextBody(const XmlToken& token, SlideShape* shape) {
    shape->textBodyPosition = PartPosition(token);
    // What an earlier body of the shape gave, if any, is replaced.
    SlideShapeClearTextIndex(shape);
    // Cleared first, so that a later body without text does not inherit the flag from an earlier
    // one.
    shape->flags &= ~kShapeCarriesText;
    // Placeholders and text boxes are text shapes whatever they hold: only an ordinary shape's flag needs
    // its text.
    const bool ordinary = !(shape->flags & (kShapePlaceholder | kShapeTextBox));
    // Skipping costs nothing later: the body's position is already stored, and EnsureIndexed
    // builds the index from it at first use.
    if (!ordinary && !indexTextsWhileLoading)
        return SkipElement();
    // An index wanted for the flag only goes into the part's scratch record, whose arrays are reused from
    // shape to shape and freed when the pass ends.
    SlideShape* index = shape;
    if (!indexTextsWhileLoading) {
        index = &loadScratch;
        // IndexTextBody looks at the flags to decide whether paragraphs are indexed, so the
        // scratch record needs the shape's own. The list style position is reset because
        // IndexTextBody does not do so, and the value of the previous shape would remain.
        index->flags = shape->flags;
        index->listStylePosition = kSlideShapeUnset;
    }
    textUndecodable = false;
    const QelError e = IndexTextBody(token, index);
    // Copied back even after an error, since the list style may have been read before the text
    // that failed.
    if (index != shape)
        shape->listStylePosition = index->listStylePosition;
    // One empty paragraph is just its mark, length 1, and does not count. "a" with its mark has
    // length 2 and does.
    if (!e && ordinary && index->textLength > 1)
        shape->flags |= kShapeCarriesText; // more than the mark of one empty paragraph
    if (!e || e == ssdmErrMemoryError || !textUndecodable)
        return e; // the XML itself failed: the load pass stops as it would have on skipping the body
    // Text that is no UTF-8 leaves this shape without an index (IndexTextBody kept none); the rest of the
    // body is passed over and the load pass goes on.
    textUndecodable = false;
    // The failure came from somewhere inside the body, so the tokenizer may be several levels
    // deep. Reading on to the end at the body's own depth puts it where a normal return would have
    // left it.
    const int32_t depth = token.depth;
    XmlToken t{};
    do {
        if (QelError skip = Next(&t))
            return skip;
    } while (!XmlEndsAt(t, depth));
    return kQelOk;
}

QelError DXmlSlidePart::ReindexText(SlideShape* shape) {
    // Has to come before textBodyPosition is used, as the position is read from the shape's record
    // right after.
    CatchUpShape(shape);
    if (shape->textBodyPosition == kSlideShapeUnset) {
        SlideShapeClearTextIndex(shape);
        // Zero instead of unset: a shape without a body counts as indexed with an empty text, and
        // EnsureIndexed does not try again on each call.
        shape->textLength = 0;
        shape->paragraphCount = 0;
        shape->runCount = 0;
        return kQelOk;
    }
    XmlToken t{};
    if (QelError e = StartAt(shape->textBodyPosition, &t))
        return e;
    // Shapes hold their text in p:txBody and table cells in a:txBody. Any other element means that
    // the position does not point at a text body, and nothing is indexed from it.
    if (!XmlTokenNamed(t, "p:txBody") && !XmlTokenNamed(t, "a:txBody"))
        return ssdmErrInvalidXml;
    const QelError e = IndexTextBody(t, shape);
    std::u16string().swap(textPiece); // a part keeps no decoding buffer between uses
    return e;
}

QelError DXmlSlidePart::EnsureIndexed(SlideShape* shape) {
    // The readers below all go through this method first, so its null check covers them as well.
    if (!shape)
        return ssdmErrNULLPointer;
    CatchUpShape(shape);
    return shape->textLength == kSlideShapeUnset ? ReindexText(shape) : kQelOk;
}

// ---- Reading through the index ----

QelError DXmlSlidePart::GetShapeText(SlideShape* shape, std::vector<uint16_t>* copy, uint32_t* length) {
    // May move the tokenizer and change the shape, because the index is built here if there is
    // none.
    if (QelError e = EnsureIndexed(shape))
        return e;
    return SlideShapeCopyText(shape, copy, length);
}

QelError DXmlSlidePart::GetParagraphInfo(SlideShape* shape, uint32_t paragraph, uint32_t* level, uint32_t* start,
                                         uint32_t* end) {
    if (QelError e = EnsureIndexed(shape))
        return e;
    // A paragraph that does not exist is no error: the call succeeds and leaves the outputs alone,
    // so callers should set them beforehand.
    if (paragraph >= shape->paragraphs.size())
        return kQelOk;
    if (level)
        *level = shape->paragraphs[paragraph].level;
    if (start)
        *start = shape->paragraphs[paragraph].start;
    // The end lies one past the paragraph's mark, so end minus start is 1 for an empty paragraph.
    if (end)
        *end = paragraph + 1 < shape->paragraphs.size() ? shape->paragraphs[paragraph + 1].start : shape->textLength;
    return kQelOk;
}

QelError DXmlSlidePart::FindParagraphAt(SlideShape* shape, uint32_t position, uint32_t* index) {
    if (QelError e = EnsureIndexed(shape))
        return e;
    const auto& paragraphs = shape->paragraphs;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const uint32_t end = i + 1 < paragraphs.size() ? paragraphs[i + 1].start : shape->textLength;
        // Paragraphs follow each other without gaps, so the search fails only for a position at or
        // past the end of the text.
        if (paragraphs[i].start <= position && position < end) {
            if (index)
                *index = uint32_t(i);
            return kQelOk;
        }
    }
    return ssdmErrXmlShapeNotFound;
}

QelError DXmlSlidePart::GetRunBounds(SlideShape* shape, uint32_t run, uint32_t* start, uint32_t* end) {
    if (QelError e = EnsureIndexed(shape))
        return e;
    // As with paragraphs, a run number out of range succeeds and changes nothing.
    if (run >= shape->runs.size())
        return kQelOk;
    if (start)
        *start = shape->runs[run].start;
    if (end)
        *end = run + 1 < shape->runs.size() ? shape->runs[run + 1].start : shape->textLength;
    return kQelOk;
}

QelError DXmlSlidePart::ReadParagraphProperties(SlideShape* shape, uint32_t paragraph,
                                                ParagraphProperties* properties, CharacterProperties* characters) {
    if (QelError e = EnsureIndexed(shape))
        return e;
    // A paragraph without a:pPr has no position and leaves both outputs as they came in, so
    // whatever the caller put there stays in force.
    if (paragraph >= shape->paragraphs.size() || shape->paragraphs[paragraph].position == kSlideShapeUnset)
        return kQelOk;
    XmlToken t{};
    if (QelError e = StartAt(shape->paragraphs[paragraph].position, &t))
        return e;
    // The class name is needed to reach the base class's reader, which the method of the same name
    // here hides.
    return DXmlCommonPart::ReadParagraphProperties(t, properties, characters);
}

QelError DXmlSlidePart::ReadRunProperties(SlideShape* shape, uint32_t run, CharacterProperties* characters) {
    if (QelError e = EnsureIndexed(shape))
        return e;
    // Also covers runs entered by SlideShapeEndParagraphRuns for empty paragraphs, which stand for
    // no a:rPr.
    if (run >= shape->runs.size() || shape->runs[run].position == kSlideShapeUnset)
        return kQelOk;
    XmlToken t{};
    if (QelError e = StartAt(shape->runs[run].position, &t))
        return e;
    return ReadCharacterProperties(t, characters);
}

QelError DXmlSlidePart::ReadShapeListStyleLevel(SlideShape* shape, uint32_t level, ParagraphProperties* paragraph,
                                                CharacterProperties* characters) {
    // Indexing comes first because IndexTextBody is where the position of a:lstStyle is found. If
    // it is still unset afterwards, the shape has no list style and the outputs stay unchanged.
    if (QelError e = EnsureIndexed(shape))
        return e;
    if (shape->listStylePosition == kSlideShapeUnset)
        return kQelOk;
    return ReadListStyleLevel(level, shape->listStylePosition, "a:lstStyle", paragraph, characters);
}

}  // namespace vistrel
