// The sort's collation and row moves. Texts collate without case, with accents as a second level,
// ligatures expanded and apostrophes and hyphens ignored on the first pass; equal rows keep their
// order, so both sort methods give the result of a stable sort.
#include "sheet/edit/Sort.h"

#include <cmath>
#include <cstring>

#include "sheet/edit/CommandApply.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/FormulaNode.h"

// Orders the rows of a sheet range by up to three keys, and redoes or restores what such a sort
// changes in the sheet. Each key value gets a class; rows are compared by class first, then by
// value within the class, and rows that tie on the keys fall back to their row offsets. The
// comparers share one result code: 0 for equal, 1 when the first argument is greater, 2 when it is
// smaller. Both sort routines only rearrange the item array. The second half works on the sheet:
// it maps row comments to the new order, shifts references in moved formulas, and writes recorded
// cells back from a state that must be initialized, then loaded, before it is restored.
int32_t SortKeyClass(uint32_t valueType, uint8_t ascending) {
    switch (valueType) {
    case kValueInt:
    case kValueNumber:
        return 1;
    case kValueText:
        return 2;
    case kValueBool:
        return 3;
    case kValueError:
        return 4;
    default:
        // Blanks end up last in both directions: ascending puts the highest class last, descending
        // the lowest, hence 5 or 0.
        return ascending ? 5 : 0;
    }
}

int SortCompareNumbers(double x, double y) {
    if (x == y) return 0;
    // Opposite signs are settled here, because the exponents below come from absolute values and
    // carry no sign.
    if (x > 0 && y < 0) return 1;
    if (x < 0 && y > 0) return 2;
    // Zero has no logarithm and is given exponent 0. The cast truncates: 123456 has exponent 5, so
    // differences below 1E-9 count as equal.
    int ex = x == 0 ? 0 : int(std::log10(std::fabs(x)));
    int ey = y == 0 ? 0 : int(std::log10(std::fabs(y)));
    // Numbers that agree to about 15 significant digits are equal. The tolerance follows the
    // magnitude both ways: taken from the exponent's absolute value it would grow as numbers
    // shrink below 1, and 1E-8 and 2E-8 would compare equal.
    if (ex == ey && std::fabs(x - y) < std::pow(10.0, ex - 14)) return 0;
    return x > y ? 1 : 2;
}

namespace {

// The class numbers are themselves the collation order of Latin-1 characters: spaces, other
// punctuation, mathematical signs, currency signs, further symbols, digits, letters. Thus "a1"
// goes before "ab", as 5 is less than 6. Class 7 is the exception: SortCompareText compares such
// characters by code instead of by class.
int CharClass(WCHAR c) {
    if (c >= 0x100) return c == 0x178 ? 6 : 7;
    if (c == 0x20 || c == 0xA0) return 0;
    if (c == u'+' || c == u'<' || c == u'=' || c == u'>' || c == 0xAB || c == 0xB1 || c == 0xBB || c == 0xD7 ||
        c == 0xF7)
        return 2;
    if (c >= 0xA2 && c <= 0xA5) return 3;
    if (c == 0xA7 || c == 0xA9 || c == 0xAC || c == 0xAE || c == 0xB0 || c == 0xB5 || c == 0xB6 || c == 0xB7)
        return 4;
    if ((c >= u'0' && c <= u'9') || c == 0xB2 || c == 0xB3 || c == 0xB9 || c == 0xBC || c == 0xBD || c == 0xBE)
        return 5;
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == 0xAA || c == 0xBA ||
        (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8)
        return 6;
    // Whatever no test above claimed lands here, including ASCII punctuation such as the dollar
    // sign, which is not among the currency signs of class 3.
    return 1;
}

// Digits and the fractions and superscripts between them: 0, 1/4, 1/2, 3/4, 1, superscript 1, ...
int DigitRank(WCHAR c) {
    // The position in this table is the rank, so one half (2) goes before the digit 1 (4), and
    // superscript 2 falls between 2 and 3. It has to list each character that CharClass puts in
    // class 5; one left out would get 99 and sort behind 9.
    static const WCHAR kOrder[] = {u'0', 0xBC, 0xBD, 0xBE, u'1', 0xB9, u'2', 0xB2, u'3', 0xB3,
                                   u'4', u'5',  u'6',  u'7',  u'8', u'9'};
    for (int i = 0; i < int(sizeof kOrder / sizeof kOrder[0]); ++i)
        if (kOrder[i] == c) return i;
    return 99;
}

WCHAR FoldLetter(WCHAR c) {
    // In these blocks the small letter lies 32 above the capital: 0xC9 becomes 0xE9. 0xD7 is left
    // out because it is the multiplication sign.
    if ((c >= 0xC0 && c <= 0xCF) || (c >= 0xD1 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return WCHAR(c + 32);
    if (c == 0x152) return 0x153;
    return WCharToLower(c);
}

// Expects a letter already folded to lower case. Plain letters that have accented forms return
// themselves; 0 means the letter belongs to no such group, as with b, and is compared by its own
// code.
WCHAR BaseLetter(WCHAR c) {
    if (c == u'a' || c == 0xAA || (c >= 0xE0 && c <= 0xE5)) return u'a';
    if (c == u'c' || c == 0xE7) return u'c';
    if (c == u'd' || c == 0xF0) return u'd';
    if (c == u'e' || (c >= 0xE8 && c <= 0xEB)) return u'e';
    if (c == u'i' || (c >= 0xEC && c <= 0xEF)) return u'i';
    if (c == u'n' || c == 0xF1) return u'n';
    if (c == u'o' || c == 0xBA || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) return u'o';
    if (c == u't' || c == 0xFE) return u't';
    if (c == u'u' || (c >= 0xF9 && c <= 0xFC)) return u'u';
    if (c == u'y' || c == 0xFD || c == 0xFF) return u'y';
    return 0;
}

// The rank of an accented form within its base letter: the listed forms first, then by code.
int AccentRank(WCHAR base, WCHAR c) {
    static const WCHAR kA[] = {u'a', 0xAA, 0xE1, 0xE0, 0xE2, 0xE4, 0};
    static const WCHAR kE[] = {u'e', 0xE9, 0};
    static const WCHAR kI[] = {u'i', 0xED, 0};
    static const WCHAR kO[] = {u'o', 0xBA, 0xF3, 0xF2, 0xF4, 0xF6, 0};
    static const WCHAR kU[] = {u'u', 0xFA, 0};
    const WCHAR* list = base == u'a' ? kA : base == u'e' ? kE : base == u'i' ? kI : base == u'o' ? kO
                      : base == u'u' ? kU : nullptr;
    for (int i = 0; list && list[i]; ++i)
        if (list[i] == c) return i;
    // Forms not listed rank behind the listed ones, since 0x1000 exceeds any list position. For
    // bases without a list, such as n or y, the plain letter still comes first because its code is
    // the lowest.
    return 0x1000 + c;
}

bool IsIgnorable(WCHAR c) {
    return c == u'\'' || c == u'-' || c == 0x96 || c == 0x97 || c == 0xAD || c == 0x2013 || c == 0x2014 ||
           c == 0x2015;
}

// A text with its ligatures spelled out, in a buffer that grows from the stack when it must.
class Expanded {
public:
    explicit Expanded(const WCHAR* s) {
        uint32_t n = s ? WStrLen(s) : 0;
        uint32_t extra = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (IsLigature(s[i])) ++extra;
        // Without ligatures the caller's text is borrowed, not copied, so it must outlive this
        // object. A null text has length 0.
        if (extra == 0) {
            text_ = s;
            length_ = n;
            return;
        }
        // Each ligature turns into two letters, so one extra slot apiece is enough. There is no
        // terminator, and users must go by length().
        owned_ = static_cast<WCHAR*>(EngineAlloc((size_t(n) + extra) * sizeof(WCHAR)));
        if (!owned_) { // no memory: compare the text as it stands
            text_ = s;
            length_ = n;
            return;
        }
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i) {
            WCHAR c = s[i];
            // Capital ligatures also become small letters, which does no harm because letters are
            // compared after folding.
            if (c == 0xC6 || c == 0xE6) owned_[k++] = u'a', owned_[k++] = u'e';
            else if (c == 0xDF) owned_[k++] = u's', owned_[k++] = u's';
            else if (c == 0x152 || c == 0x153) owned_[k++] = u'o', owned_[k++] = u'e';
            else owned_[k++] = c;
        }
        text_ = owned_;
        length_ = k;
    }
    ~Expanded() {
        if (owned_) EngineFree(owned_);
    }
    // A copy would free the same buffer a second time.
    Expanded(const Expanded&) = delete;
    Expanded& operator=(const Expanded&) = delete;
    const WCHAR* text() const { return text_; }
    uint32_t length() const { return length_; }

private:
    static bool IsLigature(WCHAR c) { return c == 0xC6 || c == 0xE6 || c == 0xDF || c == 0x152 || c == 0x153; }
    const WCHAR* text_ = nullptr;
    WCHAR* owned_ = nullptr;
    uint32_t length_ = 0;
};

// A copy without the ignorable characters (null when out of memory), and whether there were any.
WCHAR* StripIgnorables(const WCHAR* s, bool* had) {
    uint32_t n = WStrLen(s);
    *had = false;
    // The caller owns the copy and releases it with EngineFree. The extra slot holds the
    // terminator.
    WCHAR* copy = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (IsIgnorable(s[i])) *had = true;
        else copy[k++] = s[i];
    }
    copy[k] = 0;
    return copy;
}

} // namespace

int SortCompareLetters(WCHAR x, WCHAR y) {
    // Besides 0, 1 and 2 this returns 3 or 4 when the letters differ only by accent: 3 if x ranks
    // later, 4 if it ranks earlier. Letters that differ only in case give 0.
    WCHAR fx = FoldLetter(x), fy = FoldLetter(y);
    if (fx == fy) return 0;
    WCHAR bx = BaseLetter(fx), by = BaseLetter(fy);
    auto byCode = [](WCHAR a, WCHAR b) { return a < b ? 2 : 1; };
    if (!bx && !by) return byCode(fx, fy);
    // An accented letter stands in with its base against a letter outside the groups: b against á
    // compares b with a and returns 1, although the code of á is higher than that of b.
    if (!bx) return by == fx ? byCode(fx, fy) : byCode(fx, by);
    if (!by) return bx == fy ? byCode(fx, fy) : byCode(bx, fy);
    if (bx != by) return byCode(bx, by);
    return AccentRank(bx, fx) < AccentRank(bx, fy) ? 4 : 3;
}

int SortCompareText(const WCHAR* x, const WCHAR* y) {
    Expanded ex(x), ey(y);
    uint32_t n = ex.length() < ey.length() ? ex.length() : ey.length();
    // Holds the first accent difference, which counts only if nothing else separates the texts.
    int accent = 0;
    for (uint32_t i = 0; i < n; ++i) {
        WCHAR a = ex.text()[i], b = ey.text()[i];
        if (a == b) continue;
        int ca = CharClass(a), cb = CharClass(b);
        // Classes 0 to 4 have no ranking of their own, so two characters of the same class go by
        // code, as does any pair with a class 7 character.
        if (ca == 7 || cb == 7 || (ca == cb && ca <= 4)) {
            // One character without case, mapped as the engine's case-blind comparisons map it.
            WCHAR ua = WCharToUpper(a), ub = WCharToUpper(b);
            if (ua != ub) return ua < ub ? 2 : 1;
            continue;
        }
        if (ca != cb) return ca < cb ? 2 : 1;
        if (ca == 5) {
            int ra = DigitRank(a), rb = DigitRank(b);
            if (ra != rb) return ra < rb ? 2 : 1;
            continue;
        }
        int c = SortCompareLetters(a, b);
        if (c == 1 || c == 2) return c;
        // Later accent differences are ignored, so the leftmost one decides.
        if ((c == 3 || c == 4) && accent == 0) accent = c;
    }
    // Length outweighs accents: "résumé" goes before "resumes" because it is shorter, although its
    // first é ranks after e.
    if (ex.length() != ey.length()) return ex.length() < ey.length() ? 2 : 1;
    // The accent codes are turned back into the common result: 4 means x is smaller, 3 means it is
    // greater. "resume" against "résumé" thus gives 2.
    return accent == 4 ? 2 : accent == 3 ? 1 : 0;
}

int SortCompareIgnorables(const WCHAR* x, const WCHAR* y) {
    uint32_t nx = WStrLen(x), ny = WStrLen(y);
    uint32_t n = nx < ny ? nx : ny;
    for (uint32_t i = 0; i < n; ++i) {
        bool ix = IsIgnorable(x[i]), iy = IsIgnorable(y[i]);
        // An ignorable character goes before any other: "co-op" precedes "coo-p", since the hyphen
        // meets an o at the third place.
        if (ix != iy) return ix ? 2 : 1;
        WCHAR lx = WCharToLower(x[i]), ly = WCharToLower(y[i]);
        if (lx != ly) return lx < ly ? 2 : 1;
    }
    if (nx != ny) return nx < ny ? 2 : 1;
    return 0;
}

// Both values must belong to keyClass, which SortCompareRows ensures by comparing the classes
// first.
int SortCompareKeyValues(int32_t keyClass, const Value* x, const Value* y) {
    switch (keyClass) {
    case 1:
        return SortCompareNumbers(ValueToDouble(x), ValueToDouble(y));
    case 2: {
        const WCHAR* tx = x ? x->text : nullptr;
        const WCHAR* ty = y ? y->text : nullptr;
        // Missing and empty texts are equal to each other and smaller than any other text;
        // StripIgnorables is therefore not reached with null.
        bool emptyX = !tx || !*tx, emptyY = !ty || !*ty;
        if (emptyX && emptyY) return 0;
        if (emptyX) return 2;
        if (emptyY) return 1;
        bool hadX = false, hadY = false;
        WCHAR* sx = StripIgnorables(tx, &hadX);
        WCHAR* sy = StripIgnorables(ty, &hadY);
        int result;
        if (!sx || !sy || (!hadX && !hadY)) {
            // Without memory for the copies the texts are compared as they stand.
            result = SortCompareText(tx, ty);
        } else {
            result = SortCompareText(sx, sy);
            if (result == 0) {
                uint32_t nx = WStrLen(tx), ny = WStrLen(ty);
                // The stripped texts are equal, so the ignored characters break the tie: the
                // shorter original goes first, as "coop" before "co-op", and only equal lengths go
                // on to a comparison by position.
                result = nx == ny ? SortCompareIgnorables(tx, ty) : nx < ny ? 2 : 1;
            }
        }
        // One copy can exist without the other when an allocation failed, so each is tested by
        // itself.
        if (sx) EngineFree(sx);
        if (sy) EngineFree(sy);
        return result;
    }
    case 3: {
        // FALSE is smaller than TRUE, and a missing value counts as FALSE.
        bool bx = x && x->boolean, by = y && y->boolean;
        return bx == by ? 0 : bx ? 1 : 2;
    }
    default:
        // Errors and blanks are all equal within their class, which leaves the decision to the
        // next key or the row order.
        return 0;
    }
}

// Returns nonzero when x goes before y, unlike the comparers with their 0, 1 and 2. The result
// means something only if *decided is 1; a tie also returns 0.
int SortCompareRows(const SortItem* x, const SortItem* y, const SortRequest* request, int* decided) {
    const int16_t columns[3] = {request->key1, request->key2, request->key3};
    const uint8_t ascending[3] = {request->key1Ascending, request->key2Ascending, request->key3Ascending};
    for (int k = 0; k < 3; ++k) {
        // A column of -1 switches off the second or third key; the first key is always compared.
        if (k > 0 && columns[k] == -1) continue;
        bool up = ascending[k] != 0;
        int32_t cx = x->keyClass[k], cy = y->keyClass[k];
        if (cx != cy) {
            *decided = 1;
            return up ? cx < cy : cx > cy;
        }
        int c = SortCompareKeyValues(cx, x->keyValue[k], y->keyValue[k]);
        if (c != 0) {
            *decided = 1;
            // Descending order swaps the accepted code instead of the arguments, and a tie still
            // moves on to the next key.
            return up ? c == 2 : c == 1;
        }
    }
    *decided = 0;
    return 0;
}

namespace {

// Strict order of the sort: the keys, then the rows' previous order.
bool GoesBefore(const SortItem& x, const SortItem& y, const SortRequest* request) {
    int decided = 0;
    int before = SortCompareRows(&x, &y, request, &decided);
    // The row offsets turn ties into a strict order, provided no two items share one. This is what
    // gives the quicksort, which is not stable by itself, a stable result, for descending keys
    // too.
    return decided ? before != 0 : x.rowOffset < y.rowOffset;
}

void Swap(SortItem* items, int32_t i, int32_t j) {
    SortItem t = items[i];
    items[i] = items[j];
    items[j] = t;
}

} // namespace

void SortInsertionSort(SortItem* items, const SortRequest* request, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        SortItem item = items[i];
        uint32_t j = i;
        // The item was copied out beforehand because the shifting overwrites its slot.
        while (j > 0 && GoesBefore(item, items[j - 1], request)) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

// Both bounds are inclusive and signed: an empty part has last below first, and right can drop to
// first - 1 during partitioning.
void SortQuickSort(SortItem* items, const SortRequest* request, int32_t first, int32_t last) {
    while (last - first + 1 > 2) {
        // Taking the middle item as pivot splits rows that are already in order evenly. It is
        // parked at the end, outside the span that gets partitioned.
        Swap(items, (first + last) / 2, last);
        const SortItem pivot = items[last];
        int32_t left = first, right = last - 1;
        for (;;) {
            while (left < last && GoesBefore(items[left], pivot, request)) ++left;
            while (right >= first && GoesBefore(pivot, items[right], request)) --right;
            if (left >= right) break;
            Swap(items, left, right);
            ++left;
            --right;
        }
        // Here everything below left goes before the pivot, so this swap puts the pivot in its
        // final place. With 3, 1, 2, 5, 4 the pivot is 2 and the result is 1, 2, 4, 5, 3 with left
        // at 1.
        Swap(items, last, left);
        // Recurse into the smaller part and loop over the larger, so that the depth stays
        // logarithmic whatever the data.
        if (left - first < last - left) {
            SortQuickSort(items, request, first, left - 1);
            first = left + 1;
        } else {
            SortQuickSort(items, request, left + 1, last);
            last = left - 1;
        }
    }
    // The loop leaves at most two items; one or none needs no work.
    if (last - first + 1 == 2 && !GoesBefore(items[first], items[last], request)) Swap(items, first, last);
}

// ---- Recorded cells ----

void SortStateInit(SortState* state, const EngineLocale* locale) {
    // This overwrites the entries pointer without freeing anything, so a state that holds cells
    // must go through SortStateClear first.
    memset(state, 0, sizeof *state);
    state->locale = locale;
    state->vec.elementSize = sizeof(SortStateEntry);
}

void SortStateClear(SortState* state) {
    // Each entry owns its value, so the values are released before the array. Locale and element
    // size stay, which lets the state be loaded again.
    for (uint32_t i = 0; i < state->vec.count; ++i) CellValueFree(&state->entries[i].value);
    if (state->entries) EngineFree(state->entries);
    state->entries = nullptr;
    state->vec.count = 0;
    state->vec.capacity = 0;
}

QelError SortStateLoad(SortState* state, Sheet* sheet, const PackedRange* range, const JournalCellEntryList* cells) {
    SortStateClear(state);
    state->sheet = sheet;
    state->range = *range;
    // Indexes count row by row across the range. With three columns starting at column 2, index 7
    // is the third row (7 / 3 = 2) and column 3 (2 + 7 % 3).
    uint32_t columns = uint32_t(range->lastColumn) - range->firstColumn + 1;
    uint32_t cellCount = columns * (uint32_t(range->lastRow) - range->firstRow + 1);
    for (uint32_t i = 0; i < cells->vec.count; ++i) {
        const JournalCellEntry& e = cells->data[i];
        // An index outside the range cannot have been recorded from it.
        if (e.index < 0 || uint32_t(e.index) >= cellCount) return generalErrUnknownError;
        SortStateEntry entry{};
        entry.index = e.index;
        entry.xf = e.xf;
        uint32_t row = range->firstRow + uint32_t(e.index) / columns;
        uint32_t column = range->firstColumn + uint32_t(e.index) % columns;
        uint32_t flags = 0;
        QelError err = EditParseRecordedText(sheet, column, row, e.text, e.xf, state->locale, &entry.value, &flags);
        // After a failure the entries loaded so far remain in the state until the next
        // SortStateClear.
        if (err) return err;
        err = SmallVecPush(&state->vec, reinterpret_cast<void**>(&state->entries), &entry);
        if (err) {
            // The entry did not get into the list, so SortStateClear would not find its value.
            CellValueFree(&entry.value);
            return err;
        }
    }
    return kQelOk;
}

int32_t SortStateFind(const SortState* state, int32_t start, int32_t cellIndex) {
    for (int32_t i = start < 0 ? 0 : start; i < int32_t(state->vec.count); ++i)
        if (state->entries[i].index == cellIndex) return i;
    return -1;
}

QelError SortApplyRowOrder(Sheet* sheet, const JournalSortCmd* command, bool inverse) {
    const PackedRange& range = command->range;
    // Reversed bounds would wrap the unsigned row count below.
    if (range.lastRow < range.firstRow || range.lastColumn < range.firstColumn) return generalErrUnknownError;
    uint32_t rows = uint32_t(range.lastRow) - range.firstRow + 1;
    auto* map = static_cast<uint16_t*>(EngineAlloc(rows * sizeof(uint16_t)));
    if (!map) return generalErrMemoryError;
    // Every row first maps to itself, and hidden rows keep that entry because they take no part in
    // the sort.
    for (uint32_t i = 0; i < rows; ++i) map[i] = uint16_t(range.firstRow + i);
    QelError e = kQelOk;
    uint32_t k = 0;
    for (uint32_t i = 0; i < rows && !e; ++i) {
        uint32_t row = range.firstRow + i;
        if (SheetIsRowHidden(sheet, row)) continue;
        // The order comes from the journal: an entry beyond the range or a missing one is refused.
        if (k >= command->orderCount || command->order[k] >= rows) {
            e = generalErrUnknownError;
            break;
        }
        // The order has one entry per visible row, but its values are offsets that count hidden
        // rows too. For rows 10 to 13 with 11 hidden and order 3, 0, 2 the map is 13, 11, 10, 12;
        // the inverse is 12, 11, 13, 10.
        if (inverse) map[command->order[k]] = uint16_t(row);
        else map[i] = uint16_t(range.firstRow + command->order[k]);
        ++k;
    }
    // Comments move only once the whole order has been checked, so a refused order leaves them
    // untouched.
    if (!e) e = SheetMoveRowComments(sheet, &range, map);
    EngineFree(map);
    return e;
}

namespace {

void ShiftOtherSheetRows(Formula* formula, FormulaNode* node, int32_t rowDelta, void* ownSheet, int depth) {
    // The depth runs on through embedded and name formulas, so formulas that lead back to each
    // other still end. Nodes deeper than 200 stay unshifted.
    if (!node || depth > 200) return;
    switch (node->type) {
    case kNodeEqual: case kNodeGreater: case kNodeLess: case kNodeGreaterEqual: case kNodeLessEqual:
    case kNodeNotEqual: case kNodeAdd: case kNodeSubtract: case kNodeMultiply: case kNodeDivide: case kNodePower:
    case kNodeConcat: case kNodeRange: case kNodeIntersect:
        ShiftOtherSheetRows(formula, FormulaNodeGetLeft(formula, node), rowDelta, ownSheet, depth + 1);
        ShiftOtherSheetRows(formula, FormulaNodeGetRight(formula, node), rowDelta, ownSheet, depth + 1);
        break;
    case kNodeNegate: case kNodeUnaryPlus: case kNodePercent:
        ShiftOtherSheetRows(formula, FormulaGetNode(formula, node->operand), rowDelta, ownSheet, depth + 1);
        break;
    case kNodeFunction:
        for (int32_t i = 0; i < node->call.argCount; ++i)
            ShiftOtherSheetRows(formula, FormulaNodeGetArgument(formula, node, i), rowDelta, ownSheet, depth + 1);
        break;
    case kNodeEmbedded: {
        // The inner formula is passed along with its root, since nodes are looked up in the
        // formula that holds them.
        Formula* inner = FormulaNodeGetEmbeddedFormula(node);
        if (inner) ShiftOtherSheetRows(inner, FormulaGetRootNode(inner), rowDelta, ownSheet, depth + 1);
        break;
    }
    case kNodeExternName: {
        Formula* inner = FormulaNodeGetNameFormula(node);
        if (inner) ShiftOtherSheetRows(inner, FormulaGetRootNode(inner), rowDelta, ownSheet, depth + 1);
        break;
    }
    case kNodeCellRef: {
        CellRef& ref = node->ref;
        // Only relative rows on another sheet move: with a delta of -2 such a reference to row 5
        // becomes row 3, while an absolute one stays.
        if (ref.sheet && ref.sheet != kExternSheetDeleted && ref.sheet != ownSheet && ref.rowRelative)
            ref.row += rowDelta;
        break;
    }
    case kNodeConstant: {
        CellValue& v = node->constant;
        // The sheet of the first corner stands for the whole range, but each corner shifts by its
        // own relative flag.
        if (v.cls == kCellRange && v.range && v.range->first.sheet && v.range->first.sheet != ownSheet) {
            if (v.range->first.rowRelative) v.range->first.row += rowDelta;
            if (v.range->last.rowRelative) v.range->last.row += rowDelta;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void SortAdjustMovedFormula(Sheet* sheet, CellValue* cell, int32_t /*column*/, int32_t /*row*/,
                            const PackedRange* /*range*/, int32_t rowDelta) {
    if (rowDelta == 0 || !cell || cell->cls != kCellFormula || cell->formula.flags != 0) return;
    Formula* f = &cell->formula;
    // Without a parsed tree there are no nodes to shift.
    if (!FormulaIsParsed(f)) return;
    ShiftOtherSheetRows(f, FormulaGetRootNode(f), rowDelta, sheet, 0);
}

QelError SortRestoreCells(SortState* state) {
    const PackedRange& range = state->range;
    Sheet* sheet = state->sheet;
    uint32_t columns = uint32_t(range.lastColumn) - range.firstColumn + 1;
    // All visible cells are cleared before any is written, so no value left by the sort is still
    // in the range when the first recorded cell goes in.
    for (uint32_t row = range.firstRow; row <= range.lastRow; ++row) {
        if (SheetIsRowHidden(sheet, row)) continue;
        for (uint32_t column = range.firstColumn; column <= range.lastColumn; ++column) {
            QelError e = SheetClearCell(sheet, column, row, state->locale, 0, 0);
            if (e) return e;
        }
    }
    for (uint32_t row = range.firstRow; row <= range.lastRow; ++row) {
        if (SheetIsRowHidden(sheet, row)) continue;
        int32_t hit = 0;
        for (uint32_t column = range.firstColumn; column <= range.lastColumn; ++column) {
            int32_t index = int32_t((row - range.firstRow) * columns + (column - range.firstColumn));
            // The search resumes at the last hit, which keeps it short when entries follow index
            // order; the second search from 0 catches entries stored out of order.
            int32_t found = SortStateFind(state, hit, index);
            if (found < 0) found = SortStateFind(state, 0, index);
            QelError e;
            if (found >= 0) {
                hit = found;
                CellValue copy;
                // The sheet gets its own copy, so the state keeps its values and can be restored
                // again. The copy is freed here only if SheetSetCell fails.
                e = CellValueCopy(&copy, &state->entries[found].value);
                if (e) return e;
                CellEdit edit{};
                edit.flags = kCellSetValue;
                edit.value = &copy;
                edit.formatFlags = kCellSetFormatXf;
                edit.xf = state->entries[found].xf;
                e = SheetSetCell(sheet, column, row, &edit, state->locale);
                if (e) CellValueFree(&copy);
            } else {
                e = SheetClearCell(sheet, column, row, state->locale, 1, 1);
            }
            if (e) return e;
        }
    }
    return kQelOk;
}
