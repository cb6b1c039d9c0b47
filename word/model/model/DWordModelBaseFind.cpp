// Find and replace over a window of document positions that starts at the selection. Text is searched in
// chunks collected from the plain runs of one story, with a map back to document positions; a search that
// reaches the window's end tells where it stands, and the next one goes on into the rest of the document
// and around to the start.
#include "word/model/model/DWordModelBase.h"

#include "foundation/text/VString.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/interface/StoryCpMapper.h"

#include <algorithm>
#include <vector>

namespace scribon {

namespace {

constexpr uint32_t kFindChunk = 10240;
constexpr uint32_t kFindSelectionLimit = 512;
constexpr uint32_t kFindWholeWindow = 0x7fff7fff;
constexpr uint32_t kFindIgnoreCase = 1;
constexpr uint32_t kFindWholeWords = 2;
constexpr uint32_t kFindSilent = 4;
constexpr uint32_t kFindReplaceExact = 0x100;

enum : uint32_t {
    kFindFromCaret = 0,
    kFindInSelection = 1,
    kFindToEnd = 2,
    kFindWrapped = 3,
    kFindRunning = 4,
    kFindNone = 5,
};

enum : uint32_t {
    kFindFound = 0,
    kFindSelectionEnd = 1,
    kFindMainEnd = 2,
    kFindNotFound = 3,
    kFindCancelled = 4,
};

std::u16string Units(const VString& text) {
    std::u16string out;
    VString copy;
    if (copy.Assign(&text) != kQelOk ||
        (copy.encoding != kVStringUtf16LE && copy.ConvertTo(kVStringUtf16LE) != kQelOk))
        return out;
    const WCHAR* units = copy.GetWideText();
    out.assign(reinterpret_cast<const char16_t*>(units), copy.GetByteLength() / 2);
    return out;
}

char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return char16_t(c + 32);
    if (c >= 0x391 && c <= 0x3A9)
        return char16_t(c + 32);
    return c;
}

bool SameText(const std::u16string& a, const std::u16string& b, bool ignoreCase) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ignoreCase ? Fold(a[i]) != Fold(b[i]) : a[i] != b[i])
            return false;
    return true;
}

// The text as the ignore-case search compares it.
std::u16string Folded(const std::u16string& text) {
    std::u16string out(text);
    for (char16_t& c : out)
        c = Fold(c);
    return out;
}

} // namespace

QelError DWordModelBase::TrimSpaces(VString* text, uint8_t* singleWordOut) {
    if (!text)
        return generalErrInvalidParameter;
    std::u16string units = Units(*text);
    const size_t first = units.find_first_not_of(u' ');
    units = first == std::u16string::npos ? std::u16string()
                                          : units.substr(first, units.find_last_not_of(u' ') - first + 1);
    uint8_t single = 1;
    for (char16_t c : units)
        if (c <= 32)
            single = 0;
    if (singleWordOut)
        *singleWordOut = single;
    return text->SetWide(reinterpret_cast<const WCHAR*>(units.data()), uint32_t(units.size()),
                         kVStringUtf16LE);
}

QelError DWordModelBase::GetSelectionWord(VString* textOut) {
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    QelError e = SetActiveStory(selection->story);
    if (e != kQelOk)
        return e;
    const CpRange range = selection->count ? OrderedRange(selection->ranges[0]) : CpRange{0, 0};
    const uint32_t length = range.end - range.start;
    uint8_t single = 0;
    VString word;
    if (length >= 1 && length <= kFindSelectionLimit) {
        if ((e = GetSelectedText(&word)) != kQelOk)
            return e;
        if ((e = TrimSpaces(&word, &single)) != kQelOk)
            return e;
    }
    uint32_t mainLength = 0, globalStart = 0, globalEnd = 0;
    if ((e = GetMainTextLength(&mainLength)) != kQelOk)
        return e;
    storyMapper->ToGlobalCp(range.start, &globalStart);
    storyMapper->ToGlobalCp(range.end, &globalEnd);
    findPosition = findStart = globalStart;
    if (length == 0) {
        findState = kFindFromCaret;
        findEnd = mainLength;
    } else if (single) {
        findState = kFindToEnd;
        findEnd = mainLength;
    } else {
        findState = kFindInSelection;
        findEnd = globalEnd;
    }
    if (!textOut)
        return kQelOk;
    return textOut->Assign(single && length ? &word : &findText);
}

QelError DWordModelBase::GetSelectionAsFindText(VString* textOut) {
    if (!textOut)
        return generalErrInvalidParameter;
    return GetSelectionWord(textOut);
}

QelError DWordModelBase::SetFindWindow(uint32_t textLength) {
    findState = findNextState;
    uint32_t mainLength = 0;
    QelError e = GetMainTextLength(&mainLength);
    if (e != kQelOk)
        return e;
    if (findState == kFindToEnd) {
        const CpRange range =
            selection && selection->count ? OrderedRange(selection->ranges[0]) : CpRange{0, 0};
        uint32_t storyStart = 0, end = 0;
        storyMapper->ToGlobalCp(0, &storyStart);
        storyMapper->ToGlobalCp(range.end, &end);
        const uint64_t from = uint64_t(end) + 1;
        findPosition = from > uint64_t(storyStart) + textLength ? uint32_t(from - textLength) : storyStart;
        findEnd = mainLength;
    } else if (findState == kFindWrapped) {
        findPosition = 0;
        const uint64_t end = uint64_t(findStart) + (textLength ? textLength - 1 : 0);
        findEnd = end < mainLength ? uint32_t(end) : mainLength;
    }
    findNextState = kFindNone;
    return kQelOk;
}

QelError DWordModelBase::CollectRangeText(uint32_t position, uint32_t maximum, std::u16string* textOut,
                                          std::vector<CpRange>* mapOut, uint8_t* storyEndOut) {
    textOut->clear();
    mapOut->clear();
    *storyEndOut = 1;
    const uint32_t story = storyMapper->StoryOfGlobalCp(position);
    if (story >= kStoryNone)
        return kQelOk;
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    uint32_t at = 0;
    storyMapper->ToStoryCp(position, &at, true);
    const uint32_t end = storyMapper->activeLength;
    // The story's text is read ahead as far as the chunk still takes it, and the plain runs are taken out
    // of that piece: reading each run by itself costs many times more than the search.
    std::u16string ahead;
    uint32_t aheadStart = 0;
    while (at < end && textOut->size() < maximum) {
        uint32_t runStart = 0, runEnd = 0;
        uint8_t plain = 0;
        if ((e = GetFieldAt(story, at, &runStart, &runEnd, &plain)) != kQelOk)
            return e;
        if (runEnd <= at)
            runEnd = at + 1;
        if (!plain) {
            at = runEnd;
            continue;
        }
        uint32_t count = std::min(runEnd, end) - at;
        count = std::min(count, uint32_t(maximum - textOut->size()));
        if (at < aheadStart || at + count > aheadStart + ahead.size()) {
            aheadStart = at;
            VString piece;
            if ((e = GetText(story, at, std::min(end - at, uint32_t(maximum - textOut->size())), &piece)) != kQelOk)
                return e;
            ahead = Units(piece);
            if (at + count > aheadStart + ahead.size()) {
                // Fewer units than positions: what there is goes in, and the search goes on after it.
                count = uint32_t(aheadStart + ahead.size() - at);
                if (count == 0) {
                    at = runEnd;
                    continue;
                }
            }
        }
        uint32_t globalStart = 0;
        storyMapper->ToGlobalCp(at, &globalStart);
        textOut->append(ahead, at - aheadStart, count);
        if (!mapOut->empty() && mapOut->back().end == globalStart)
            mapOut->back().end += count;
        else
            mapOut->push_back(CpRange{globalStart, globalStart + count});
        at += count;
    }
    *storyEndOut = at >= end ? 1 : 0;
    return kQelOk;
}

QelError DWordModelBase::MapTextOffset(uint32_t offset, uint8_t endSide, const std::vector<CpRange>& map,
                                       uint32_t* positionOut) {
    uint32_t before = 0;
    for (const CpRange& run : map) {
        const uint32_t length = run.end - run.start;
        if (offset < before + length || (endSide && offset == before + length)) {
            *positionOut = run.start + (offset - before);
            return kQelOk;
        }
        before += length;
    }
    return wpdmErrIndexOutOfRange;
}

QelError DWordModelBase::FindEngine(const VString* text, uint32_t options, IFindProgressCallback* callback,
                                    uint32_t* resultOut) {
    QelError e = kQelOk;
    if (findState == kFindNone && (e = GetSelectionWord(nullptr)) != kQelOk)
        return e;
    uint32_t state = findState;
    findState = kFindRunning;
    uint32_t result = kFindNotFound;
    if (text != &findText && (e = findText.Assign(text)) != kQelOk)
        return e;
    const bool ignoreCase = (options & kFindIgnoreCase) != 0;
    const std::u16string needle = ignoreCase ? Folded(Units(*text)) : Units(*text);
    const uint32_t length = uint32_t(needle.size());
    uint32_t mainLength = 0;
    if ((e = GetMainTextLength(&mainLength)) != kQelOk)
        return e;

    uint32_t position = findPosition;
    std::u16string chunk, folded;
    std::vector<CpRange> map;
    while (e == kQelOk && length && position < findEnd && findEnd - position >= length &&
           result != kFindFound) {
        uint8_t storyEnd = 1;
        const uint32_t story = storyMapper->StoryOfGlobalCp(position);
        if ((e = CollectRangeText(position, std::min(findEnd - position, kFindChunk), &chunk, &map,
                                  &storyEnd)) != kQelOk)
            break;
        const bool header = story == kStoryHeaders || story == kStoryHeaderTextBoxes;
        uint32_t next = kQelNone;
        if (!chunk.empty() && !header) {
            const std::u16string& haystack = ignoreCase ? (folded = Folded(chunk)) : chunk;
            for (size_t from = 0; result != kFindFound;) {
                const size_t hit = haystack.find(needle, from);
                if (hit == std::u16string::npos)
                    break;
                uint32_t start = 0, end = 0;
                if ((e = MapTextOffset(uint32_t(hit), 0, map, &start)) != kQelOk ||
                    (e = MapTextOffset(uint32_t(hit + length), 1, map, &end)) != kQelOk)
                    break;
                if (options & kFindWholeWords) {
                    // A word goes on through letters and digits of the name table; punctuation ends it.
                    auto joins = [&](uint32_t global, size_t index, bool inChunk) {
                        uint16_t c = 0;
                        if (inChunk)
                            c = chunk[index];
                        else if (GetCharacter(global, &c, 1) != kQelOk)
                            return false;
                        bool punctuation = false;
                        return IsNameCharacter(c, &punctuation) && !punctuation;
                    };
                    uint32_t storyStart = 0;
                    storyMapper->ToGlobalCp(0, &storyStart);
                    const bool before =
                        hit > 0 ? joins(0, hit - 1, true) : start > storyStart && joins(start - 1, 0, false);
                    const bool after =
                        hit + length < chunk.size()
                            ? joins(0, hit + length, true)
                            : end < storyMapper->GlobalEndOfStory(story) && joins(end, 0, false);
                    if (before || after) {
                        from = hit + 1;
                        continue;
                    }
                }
                CpRange current{kQelNone, kQelNone};
                if (selection && selection->count && selection->story == story) {
                    const CpRange r = OrderedRange(selection->ranges[0]);
                    storyMapper->ToGlobalCp(r.start, &current.start);
                    storyMapper->ToGlobalCp(r.end, &current.end);
                }
                if (current.start == start && current.end == end && end != findStart) {
                    // The hit already selected was found before: the search goes on after it.
                    if (state == kFindInSelection) {
                        state = kFindToEnd;
                        findEnd = mainLength;
                    }
                    findStart = end;
                    next = start + 1;
                    break;
                }
                CpRange storyRange{};
                storyMapper->ToStoryCp(start, &storyRange.start, true);
                storyMapper->ToStoryCp(end, &storyRange.end, true);
                if (options & kFindSilent) {
                    e = StoreSelection(1, &storyRange, 0);
                } else {
                    e = SetSelection(story, 1, &storyRange, 0, 0, kFindWholeWindow);
                    if (e == kQelOk)
                        e = PostShowSelection();
                }
                if (e != kQelOk)
                    break;
                result = kFindFound;
                findPosition = start + 1;
            }
        }
        if (e != kQelOk || result == kFindFound)
            break;
        if (next == kQelNone) {
            if (storyEnd || chunk.empty() || header || chunk.size() < length) {
                next = storyMapper->GlobalEndOfStory(story);
            } else if (MapTextOffset(uint32_t(chunk.size() - length + 1), 0, map, &next) != kQelOk) {
                next = map.back().end;
            }
            if (next <= position)
                next = map.empty() ? position + 1 : std::max(map.back().end, position + 1);
        }
        position = next;
        if (callback) {
            uint8_t cancel = 0;
            if ((e = callback->ReportProgress(findEnd ? float(position) / float(findEnd) : 1.0f, &cancel)) !=
                kQelOk)
                break;
            if (cancel) {
                result = kFindCancelled;
                break;
            }
        }
    }
    findState = state;
    if (e != kQelOk) {
        findState = findNextState = kFindNone;
        return e;
    }
    if (result == kFindCancelled) {
        findState = findNextState = kFindNone;
    } else if (result != kFindFound) {
        switch (state) {
        case kFindFromCaret:
            // A search from the caret goes around to the start at once.
            findNextState = kFindWrapped;
            if ((e = SetFindWindow(length)) != kQelOk)
                return e;
            return FindEngine(text, options, callback, resultOut);
        case kFindInSelection:
            findState = kFindNone;
            findNextState = kFindToEnd;
            result = kFindSelectionEnd;
            break;
        case kFindToEnd:
            findState = kFindNone;
            findNextState = kFindWrapped;
            result = kFindMainEnd;
            break;
        default:
            findState = findNextState = kFindNone;
            result = kFindNotFound;
            break;
        }
    }
    if (resultOut)
        *resultOut = result;
    return kQelOk;
}

QelError DWordModelBase::Find(const VString* text, uint32_t options, IFindProgressCallback* callback,
                              uint32_t* resultOut) {
    if (resultOut)
        *resultOut = kFindNotFound;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    findChangeOpen = 0;
    const uint32_t length = text ? text->GetLength() : 0;
    if (length == 0)
        return kQelOk;
    QelError e = SetActiveStory(selection->story);
    if (e == kQelOk && (findNextState == kFindToEnd || findNextState == kFindWrapped))
        e = SetFindWindow(length);
    if (e == kQelOk)
        e = FindEngine(text, options, callback, resultOut);
    return e;
}

QelError DWordModelBase::FindAgain(uint32_t options, IFindProgressCallback* callback, uint32_t* resultOut) {
    VString text;
    QelError e = text.Assign(&findText);
    return e != kQelOk ? e : Find(&text, options, callback, resultOut);
}

QelError DWordModelBase::ReplaceCurrent(const VString* search, const VString* replacement, uint32_t options,
                                        IFindProgressCallback* callback, uint32_t* resultOut,
                                        QelError* postOut) {
    *postOut = kQelOk;
    QelError e = kQelOk;
    const CpRange range = selection->count ? OrderedRange(selection->ranges[0]) : CpRange{0, 0};
    const std::u16string wanted = Units(*search);
    bool equal = false;
    // Only a selection that is exactly one hit is replaced; a longer one that merely begins with it is not.
    if (range.end - range.start == wanted.size() && !wanted.empty()) {
        VString selected;
        if ((e = GetText(selection->story, range.start, uint32_t(wanted.size()), &selected)) != kQelOk)
            return e;
        equal = SameText(Units(selected), wanted, (options & kFindIgnoreCase) != 0);
    }
    if (equal) {
        CpRange storyRange = range, global{};
        storyMapper->ToGlobalCp(range.start, &global.start);
        storyMapper->ToGlobalCp(range.end, &global.end);
        const uint32_t replacementLength = replacement ? replacement->GetLength() : 0;
        const VString* text = replacementLength ? replacement : nullptr;
        // A hit the model will not change (text a document property fills) stays as it is and the
        // search goes on after it: the refusal changed nothing, so it fails nothing either.
        bool refused = false;
        if (options & kFindSilent) {
            if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindReplace)
                e = EnsureChange(kChangeKindReplace);
            if (e == kQelOk)
                e = ReplaceRange(&global, &storyRange, text, pendingDataChange, kFindReplaceExact);
            if (e == wpdmErrSelectionRange) {
                e = kQelOk;
                refused = true;
            }
            if (e != kQelOk)
                return e;
        } else {
            if ((e = BeginChange(kChangeKindText, 1)) != kQelOk)
                return e;
            e = ReplaceRange(&global, &storyRange, text, pendingDataChange, kFindReplaceExact);
            if (e == wpdmErrSelectionRange) {
                e = kQelOk;
                refused = true;
                NoteRefusedKey(global.start, global.end);
            } else if (e == kQelOk) {
                const CpRange replaced{range.start, range.start + replacementLength};
                e = StoreSelection(1, &replaced, 0);
            }
            const QelError ended = EndChange();
            *postOut = PostDataChange();
            if (e == kQelOk)
                e = ended;
            if (e != kQelOk)
                return e;
        }
        if (refused) {
            findPosition = global.end;
        } else {
            ++replaceCount;
            findPosition = global.start + replacementLength;
        }
    }
    return FindEngine(search, options, callback, resultOut);
}

QelError DWordModelBase::Replace(const VString* search, const VString* replacement, uint32_t options,
                                 IFindProgressCallback* callback, uint32_t* resultOut) {
    if (resultOut)
        *resultOut = kFindNotFound;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    findChangeOpen = 0;
    const uint32_t length = search ? search->GetLength() : 0;
    if (length == 0)
        return kQelOk;
    QelError e = SetActiveStory(selection->story);
    if (e == kQelOk && (findNextState == kFindToEnd || findNextState == kFindWrapped))
        e = SetFindWindow(length);
    QelError post = kQelOk;
    refusedKey = 0;
    if (e == kQelOk)
        e = ReplaceCurrent(search, replacement, options & ~kFindSilent, callback, resultOut, &post);
    if (e == kQelOk)
        e = post;
    return e != kQelOk ? e : TellRefusedKey();
}

QelError DWordModelBase::ReplaceAllCore(const VString* search, const VString* replacement, uint32_t options,
                                        IFindProgressCallback* callback, uint32_t* resultOut,
                                        QelError* postOut) {
    const uint32_t story = selection->story;
    std::vector<CpRange> saved(selection->ranges, selection->ranges + selection->count);
    const int32_t difference =
        int32_t(replacement ? replacement->GetLength() : 0) - int32_t(search->GetLength());
    QelError e = kQelOk;
    uint32_t result = kFindNotFound;
    do {
        const CpRange before = selection->count ? OrderedRange(selection->ranges[0]) : CpRange{0, 0};
        const uint32_t selectionStory = selection->story;
        const uint32_t count = replaceCount;
        QelError post = kQelOk;
        e = ReplaceCurrent(search, replacement, options | kFindSilent, callback, &result, &post);
        if (e != kQelOk)
            break;
        if (replaceCount != count && difference != 0 && selectionStory == story) {
            // The saved ranges after the replaced text move with it.
            for (CpRange& r : saved) {
                if (r.start >= before.end)
                    r.start = uint32_t(int32_t(r.start) + difference);
                if (r.end >= before.end)
                    r.end = uint32_t(int32_t(r.end) + difference);
            }
        }
    } while (result == kFindFound);
    if (resultOut)
        *resultOut = result;
    QelError restored = SetActiveStory(story);
    if (restored == kQelOk)
        restored = StoreSelection(uint32_t(saved.size()), saved.data(), 0);
    if (pendingDataChange) {
        pendingDataChange->changeKind = kChangeKindReplace;
        pendingDataChange->flags |= 1;
    }
    *postOut = PostDataChange();
    return e != kQelOk ? e : restored;
}

QelError DWordModelBase::ReplaceAll(const VString* search, const VString* replacement, uint32_t options,
                                    IFindProgressCallback* callback, uint32_t* countOut,
                                    uint32_t* resultOut) {
    replaceCount = 0;
    if (countOut)
        *countOut = 0;
    if (resultOut)
        *resultOut = kFindNotFound;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    const uint32_t length = search ? search->GetLength() : 0;
    if (length == 0)
        return kQelOk;
    QelError e = SetActiveStory(selection->story);
    if (e != kQelOk)
        return e;
    if (!findChangeOpen || (findNextState != kFindToEnd && findNextState != kFindWrapped)) {
        e = EndPendingChange();
        if (e == kQelOk)
            e = GetSelectionWord(nullptr);
    } else {
        e = SetFindWindow(length);
    }
    uint32_t result = kFindNotFound;
    QelError post = kQelOk;
    if (e == kQelOk)
        e = ReplaceAllCore(search, replacement, options, callback, &result, &post);
    findChangeOpen =
        e == kQelOk && post == kQelOk && (result == kFindSelectionEnd || result == kFindMainEnd) ? 1 : 0;
    if (!findChangeOpen) {
        const QelError ended = EndPendingChange();
        if (e == kQelOk)
            e = ended;
    }
    if (countOut)
        *countOut = replaceCount;
    if (resultOut)
        *resultOut = result;
    return e != kQelOk ? e : post;
}

QelError DWordModelBase::EndFindSearch() {
    QelError e = findChangeOpen ? EndPendingChange() : kQelOk;
    findChangeOpen = 0;
    findState = findNextState = kFindNone;
    return e;
}

}  // namespace scribon
