// The XML pull tokenizer: a byte-driven scanner over an input window (1024 bytes unless the caller
// asks for more). Runs of plain bytes (text, names, values) are found and copied in one go, so a long
// part is scanned at memory speed.
#include "foundation/xml/XmlTokenizer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns bytes pulled through a callback into XML tokens, one per call, with a state machine that
// can stop at any window edge and go on after the next read. XmlTokenizerNextToken refills the
// window, lets the current state move bytes into the shared token text, and at the token's end
// works out depth, offsets and attribute pointers. With a canonical table set, Canonicalize then
// tracks namespace declarations on a stack and renames prefixes. A record goes through
// XmlTokenizerInit once, then XmlTokenizerStart before the tokens of each input. The token text is
// reused, so a token's pointers last only until the next call.
constexpr uint32_t kInputChunk = 1024;
constexpr uint32_t kLargestWindow = 1u << 20;
constexpr uint32_t kTextStep = 4096;
constexpr uint32_t kAttributeStep = 10;

enum : uint8_t { kWs = 1, kGt = 2, kEq = 4 };

// A lookup table built at compile time. Each class is its own bit, so one AND tests a byte against
// several classes at once; bytes outside the classes, those of multi-byte characters included,
// hold 0 and count as plain.
struct ByteClasses {
    uint8_t c[256];
    constexpr ByteClasses() : c{} {
        c[uint8_t(' ')] = c[uint8_t('\t')] = c[uint8_t('\n')] = c[uint8_t('\r')] = kWs;
        c[uint8_t('>')] = kGt;
        c[uint8_t('=')] = kEq;
    }
};
constexpr ByteClasses kClass;

// Makes room for `extra` more bytes of token text. Small tokens grow in 4096-byte steps; a huge one
// grows by half its size, so that a many-megabyte text does not cost a copy per step.
bool ReserveText(XmlTokenizer* t, uint32_t extra) {
    if (t->tokenCapacity - t->tokenLength >= extra)
        return true;
    // The sums are done in 64 bits so that a size past 4 GB shows up below instead of wrapping.
    uint64_t need = uint64_t(t->tokenLength) + extra;
    uint64_t cap = uint64_t(t->tokenCapacity) + kTextStep;
    if (cap < need)
        cap = need;
    // From a capacity of 12288 the fixed step gives 16384, but half as much again gives 18432,
    // which the next line rounds up to 20480.
    if (cap < uint64_t(t->tokenCapacity) + t->tokenCapacity / 2)
        cap = uint64_t(t->tokenCapacity) * 3 / 2;
    cap = (cap + kTextStep - 1) / kTextStep * kTextStep;
    // Near the 32-bit limit the generous size is given up for the exact need; only when that does
    // not fit either does the call fail.
    if (cap > 0xffffffffull)
        cap = need;
    if (cap > 0xffffffffull)
        return false;
    // A failed realloc leaves the old block in place, so tokenText and tokenCapacity stay as they
    // were and the block is still released by XmlTokenizerFree.
    void* p = std::realloc(t->tokenText, size_t(cap));
    if (!p)
        return false;
    t->tokenText = static_cast<char*>(p);
    t->tokenCapacity = uint32_t(cap);
    return true;
}

// Most names, values and texts of a worksheet are a few bytes long: those are copied without a
// library call.
inline bool AppendBytes(XmlTokenizer* t, const uint8_t* src, uint32_t n) {
    // An empty run returns before tokenText is touched, since that is still null until the first
    // byte is stored.
    if (n == 0)
        return true;
    if (t->tokenCapacity - t->tokenLength < n && !ReserveText(t, n))
        return false;
    // Taken only after the reserve, which may have moved the block.
    char* dst = t->tokenText + t->tokenLength;
    if (n <= 16) {
        for (uint32_t i = 0; i < n; i++)
            dst[i] = char(src[i]);
    } else {
        std::memcpy(dst, src, n);
    }
    t->tokenLength += n;
    return true;
}

// Also writes the zero terminators. They count in tokenLength, so callers note a text's length
// before appending its terminator.
inline bool AppendByte(XmlTokenizer* t, uint8_t b) {
    if (t->tokenLength == t->tokenCapacity && !ReserveText(t, 1))
        return false;
    t->tokenText[t->tokenLength++] = char(b);
    return true;
}

// True for an empty text as well.
inline bool AllWhiteSpace(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; i++)
        if (!(kClass.c[uint8_t(text[i])] & kWs))
            return false;
    return true;
}

// Looks at stored bytes, not at the window, so a closing pair such as "/>" or "?>" is recognised
// even when a read falls between its two bytes.
inline bool LastByteIs(const XmlTokenizer* t, char b) {
    return t->tokenLength > 0 && t->tokenText[t->tokenLength - 1] == b;
}

// Stores the bytes from pos up to the first `stop` byte. Found: pos is just after it. Not in this
// window: pos is at the window's end. kRunNoMemory when the text cannot grow.
enum RunResult { kRunNoMemory, kRunOpen, kRunFound };

inline RunResult StoreUntil(XmlTokenizer* t, const uint8_t* buf, uint32_t& pos, uint32_t valid,
                            uint8_t stop) {
    // A short run is looked through by hand; a long one by memchr.
    uint32_t e = pos;
    // Written as a difference so that pos + 16 is formed only when it lies inside the window.
    const uint32_t quick = valid - pos > 16 ? pos + 16 : valid;
    while (e < quick && buf[e] != stop)
        e++;
    // Reached only when the short look ran out without meeting the stop byte; memchr goes on from
    // there.
    if (e == quick && e < valid) {
        const uint8_t* p = static_cast<const uint8_t*>(std::memchr(buf + e, stop, valid - e));
        e = p ? uint32_t(p - buf) : valid;
    }
    // On failure pos is left unmoved. For "abc<" with stop '<', e is 3: three bytes are stored and
    // pos becomes 4, past the stop byte, which is itself not stored.
    if (!AppendBytes(t, buf + pos, e - pos))
        return kRunNoMemory;
    const bool found = e < valid;
    pos = found ? e + 1 : e;
    return found ? kRunFound : kRunOpen;
}

// Stores the bytes from pos up to the first byte of one of the classes in mask. Found: that byte is
// taken and handed back in c.
inline RunResult StoreUntilClass(XmlTokenizer* t, const uint8_t* buf, uint32_t& pos, uint32_t valid,
                                 uint8_t mask, uint32_t& c) {
    uint32_t e = pos;
    while (e < valid && !(kClass.c[buf[e]] & mask))
        e++;
    if (!AppendBytes(t, buf + pos, e - pos))
        return kRunNoMemory;
    pos = e;
    if (e == valid)
        return kRunOpen;
    // c is set only on this path, so callers must rule out kRunOpen before they look at it.
    c = buf[pos++];
    return kRunFound;
}

bool GrowAttributes(XmlTokenizer* t) {
    // Keeps the byte size of the grown array within 32 bits, which also keeps the capacity sum
    // from wrapping.
    if (t->attributeCapacity > 0xffffffffu / sizeof(XmlAttribute) - kAttributeStep)
        return false;
    uint32_t cap = t->attributeCapacity + kAttributeStep;
    void* p = std::realloc(t->attributes, size_t(cap) * sizeof(XmlAttribute));
    if (!p)
        return false;
    t->attributes = static_cast<XmlAttribute*>(p);
    t->attributeCapacity = cap;
    return true;
}

// The kind of the token a state belongs to, for a call that begins inside one.
uint32_t KindOfState(uint32_t state) {
    // A call that ended in a token leaves Skip, CharData or TagOpen. For those the default is only
    // a starting value, which the scan replaces once it knows what it is reading.
    switch (state) {
    case kXmlScanPI:
        return kXmlTokenProcessingInstruction;
    case kXmlScanDecl:
    case kXmlScanDeclSubset:
    case kXmlScanCData:
    case kXmlScanComment:
        return kXmlTokenDeclaration;
    case kXmlScanEndTagName:
        return kXmlTokenEndTag;
    default:
        return kXmlTokenStartTag;
    }
}

// What the end of the input means in a state: a clean end between tokens (character data after the
// root element included), else a truncated input.
uint32_t EndResult(const XmlTokenizer* t, uint32_t state) {
    if (state == kXmlScanSkip)
        return kXmlResultEnd;
    // After the root's end tag depth is -1, so a trailing newline there is a clean end, while the
    // same text inside an open element means that its end tag is missing.
    if (state == kXmlScanCharData)
        return (t->tokenLength == 0 || t->depth < 0) ? kXmlResultEnd : kXmlResultTruncated;
    return kXmlResultTruncated;
}

// After a processing instruction or declaration: inside an element what follows is character data;
// in the prolog and after the root, bytes up to the next tag are skipped.
inline uint32_t StateAfterMarkup(const XmlTokenizer* t) {
    // Depth is -1 outside the root and 0 or more inside an element.
    return t->depth >= 0 ? uint32_t(kXmlScanCharData) : uint32_t(kXmlScanSkip);
}

// The length test comes first because an empty prefix may be compared while prefixText is still
// null.
bool SameText(const char* a, const char* b, uint32_t length) {
    return !length || std::memcmp(a, b, length) == 0;
}

// Whether a table prefix is the prefix text of that length.
bool SamePrefix(const char* canonical, const char* text, uint32_t length) {
    // The table's prefix is zero-terminated but the other text is a slice of a longer one, so the
    // lengths must agree before the bytes are compared.
    return std::strlen(canonical) == length && SameText(canonical, text, length);
}

bool NameHasPrefix(const char* name, uint32_t length, const char* prefix, uint32_t prefixLength) {
    // The length test guards the read of name[prefixLength]. "xmlns:x" has length 7 and a ':' at
    // index 5, so it matches "xmlns"; plain "xmlns" does not.
    return length > prefixLength && name[prefixLength] == ':' && std::memcmp(name, prefix, prefixLength) == 0;
}

// The binding in scope for a prefix (the innermost), or null.
const XmlNamespaceBinding* FindBinding(const XmlTokenizer* t, const char* prefix, uint32_t length) {
    // Declarations are pushed as elements open, so searching from the top lets an inner one hide
    // an outer one with the same prefix. Length 0 finds the default namespace.
    for (uint32_t i = t->bindingCount; i-- > 0;) {
        const XmlNamespaceBinding& b = t->bindings[i];
        if (b.prefixLength == length && SameText(t->prefixText + b.prefixAt, prefix, length))
            return &b;
    }
    return nullptr;
}

// A URI that is not in the table is pushed too, with canonical -1: it has to hide an outer
// declaration of the same prefix.
bool PushBinding(XmlTokenizer* t, int32_t depth, const char* prefix, uint32_t length, const char* uri) {
    int32_t canonical = -1;
    // URIs are compared byte for byte as written in the input, and the first table entry that
    // matches wins.
    for (uint32_t i = 0; i < t->canonicalCount && canonical < 0; ++i)
        if (std::strcmp(t->canonical[i].uri, uri) == 0)
            canonical = int32_t(i);
    if (t->bindingCount == t->bindingCapacity) {
        const uint32_t capacity = t->bindingCapacity ? 2 * t->bindingCapacity : 8;
        auto* grown = static_cast<XmlNamespaceBinding*>(
            std::realloc(t->bindings, capacity * sizeof(XmlNamespaceBinding)));
        if (!grown)
            return false;
        t->bindings = grown;
        t->bindingCapacity = capacity;
    }
    // Bindings hold offsets into prefixText, not pointers, so this block may move without touching
    // them.
    if (t->prefixLength + length > t->prefixCapacity) {
        const uint32_t capacity = (t->prefixLength + length) * 2 + 64;
        char* grown = static_cast<char*>(std::realloc(t->prefixText, capacity));
        if (!grown)
            return false;
        t->prefixText = grown;
        t->prefixCapacity = capacity;
    }
    if (length)
        std::memcpy(t->prefixText + t->prefixLength, prefix, length);
    t->bindings[t->bindingCount++] = XmlNamespaceBinding{depth, t->prefixLength, length, canonical};
    t->prefixLength += length;
    // mismatched counts the bindings in scope that call for renaming. PopBindings must undo this
    // with the same test, or Canonicalize would skip needed renames or search for nothing.
    if (canonical >= 0 && !SamePrefix(t->canonical[canonical].prefix, prefix, length))
        ++t->mismatched;
    return true;
}

// Ends the declarations of the element at depth and of those inside it.
void PopBindings(XmlTokenizer* t, int32_t depth) {
    // Depths do not decrease towards the top of the stack, so the loop can stop at the first
    // shallower binding.
    while (t->bindingCount && t->bindings[t->bindingCount - 1].depth >= depth) {
        const XmlNamespaceBinding& b = t->bindings[--t->bindingCount];
        // Prefix texts are stacked in the same order as the bindings, so going back to prefixAt
        // drops exactly this one. Its bytes are still in place for the comparison below.
        t->prefixLength = b.prefixAt;
        if (b.canonical >= 0 &&
            !SamePrefix(t->canonical[b.canonical].prefix, t->prefixText + b.prefixAt, b.prefixLength))
            --t->mismatched;
    }
}

// The canonical prefix of a name's own prefix, or null when the name keeps its prefix.
const char* CanonicalPrefixOf(const XmlTokenizer* t, const char* name, uint32_t length, uint32_t* localAt) {
    // For "x:c" the prefix length is 1 and localAt 2; a name without a colon is looked up as the
    // empty prefix.
    const char* colon = static_cast<const char*>(std::memchr(name, ':', length));
    const uint32_t prefixLength = colon ? uint32_t(colon - name) : 0;
    *localAt = colon ? prefixLength + 1 : 0;
    const XmlNamespaceBinding* b = FindBinding(t, name, prefixLength);
    if (!b || b->canonical < 0)
        return nullptr;
    const char* canonical = t->canonical[b->canonical].prefix;
    if (SamePrefix(canonical, name, prefixLength))
        return nullptr;
    // May be "", which is not the same as null: it tells the caller to drop the prefix and its
    // colon.
    return canonical;
}

// Reads the declarations of a start or empty tag and renames what its prefixes bind; an end tag is
// renamed before the declarations of its element end.
bool Canonicalize(XmlTokenizer* t, XmlToken* token) {
    if (token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement) {
        // All declarations are pushed before any name is looked up, because a declaration also
        // covers its own element's name and the attributes written before it.
        for (uint32_t i = 0; i < token->attributeCount; ++i) {
            const XmlAttribute& a = token->attributes[i];
            if (a.nameLength == 5 && std::memcmp(a.name, "xmlns", 5) == 0) {
                if (!PushBinding(t, token->depth, "", 0, a.value))
                    return false;
            } else if (NameHasPrefix(a.name, a.nameLength, "xmlns", 5)) {
                // The 6 skips "xmlns:", leaving the declared prefix. The value can be passed as a
                // C string because each value is zero-terminated in the token text.
                if (!PushBinding(t, token->depth, a.name + 6, a.nameLength - 6, a.value))
                    return false;
            }
        }
    }
    // Most inputs that already use the table's prefixes leave this at 0, and their names stay in
    // the token text without a lookup.
    if (t->mismatched) {
        // Each renamed name goes into the names buffer: first measured, then written.
        const char* elementPrefix = nullptr;
        uint32_t elementLocal = 0, need = 0;
        elementPrefix = CanonicalPrefixOf(t, token->text, token->textLength, &elementLocal);
        // Prefix, colon, local part and terminator. For an empty prefix this is one byte more than
        // is written, since the colon is then left out.
        if (elementPrefix)
            need += uint32_t(std::strlen(elementPrefix)) + 1 + token->textLength - elementLocal + 1;
        for (uint32_t i = 0; i < token->attributeCount; ++i) {
            const XmlAttribute& a = token->attributes[i];
            uint32_t local = 0;
            // Attributes without a colon are in no namespace, so the default one must not be
            // applied to them; the xmlns declarations themselves keep their names.
            const char* p =
                std::memchr(a.name, ':', a.nameLength) && !NameHasPrefix(a.name, a.nameLength, "xmlns", 5)
                    ? CanonicalPrefixOf(t, a.name, a.nameLength, &local)
                    : nullptr;
            // Renaming "rel:id" to prefix "r" needs 1 + 1 + (6 - 4) + 1 = 5 bytes, the size of
            // "r:id" with its terminator.
            if (p && *p)
                need += uint32_t(std::strlen(p)) + 1 + a.nameLength - local + 1;
        }
        if (need) {
            // The whole size is secured before the first write: a realloc between two names would
            // leave the earlier pointers dangling. The old contents belong to the previous token
            // and are not needed.
            if (need > t->namesCapacity) {
                char* grown = static_cast<char*>(std::realloc(t->names, need));
                if (!grown)
                    return false;
                t->names = grown;
                t->namesCapacity = need;
            }
            uint32_t at = 0;
            // Appends one name at `at` and returns its start. The local part is read from the
            // token text, a separate block, so source and target do not overlap.
            auto put = [&](const char* prefix, const char* local, uint32_t localLength) {
                char* start = t->names + at;
                const uint32_t prefixLength = uint32_t(std::strlen(prefix));
                std::memcpy(start, prefix, prefixLength);
                at += prefixLength;
                if (prefixLength)
                    t->names[at++] = ':';
                std::memcpy(t->names + at, local, localLength);
                at += localLength;
                t->names[at++] = 0;
                return start;
            };
            if (elementPrefix) {
                // Taken before token->text and textLength are replaced, as it depends on the old
                // length.
                const uint32_t localLength = token->textLength - elementLocal;
                token->text = put(elementPrefix, token->text + elementLocal, localLength);
                token->textLength =
                    uint32_t(std::strlen(elementPrefix)) + (*elementPrefix ? 1 : 0) + localLength;
            }
            for (uint32_t i = 0; i < token->attributeCount; ++i) {
                XmlAttribute& a = token->attributes[i];
                uint32_t local = 0;
                const char* p =
                    std::memchr(a.name, ':', a.nameLength) && !NameHasPrefix(a.name, a.nameLength, "xmlns", 5)
                        ? CanonicalPrefixOf(t, a.name, a.nameLength, &local)
                        : nullptr;
                // Must choose the same attributes as the measuring loop, or the writes would not
                // fit what was reserved.
                if (!p || !*p)
                    continue;
                const uint32_t localLength = a.nameLength - local;
                a.name = put(p, a.name + local, localLength);
                a.nameLength = uint32_t(std::strlen(p)) + 1 + localLength;
            }
        }
    }
    // An empty element has no end tag to close its scope, so what it pushed above is popped in the
    // same call.
    if (token->kind == kXmlTokenEndTag || token->kind == kXmlTokenEmptyElement)
        PopBindings(t, token->depth);
    return true;
}

} // namespace

// Declarations read so far are forgotten, so the table should be set before the first token of an
// input. A null table or a count of 0 turns renaming off.
void XmlTokenizerSetCanonicalPrefixes(XmlTokenizer* t, const XmlCanonicalPrefix* table, uint32_t count) {
    if (!t)
        return;
    t->canonical = table;
    t->canonicalCount = table ? count : 0;
    t->bindingCount = 0;
    t->prefixLength = 0;
    t->mismatched = 0;
}

void XmlTokenizerInit(XmlTokenizer* t) {
    // Overwrites the buffer pointers without freeing them, so it is for a new record or one
    // already passed to XmlTokenizerFree.
    std::memset(t, 0, sizeof(*t));
    t->lastKind = kXmlNoToken;
}

uint32_t XmlTokenizerStart(XmlTokenizer* t, XmlReadCallback readCallback, void* context) {
    if (!t)
        return kXmlResultInvalid;
    t->readCallback = readCallback;
    t->context = context;
    // Starting in the skip state passes over whatever stands before the first '<', such as a byte
    // order mark; it falls into the first token's range.
    t->scanState = kXmlScanSkip;
    // One below the root, so that the root's start tag gets depth 0.
    t->depth = -1;
    t->pendingLt = 0;
    t->inputOffset = 0;
    t->inputValid = 0;
    t->inputPos = 0;
    t->tokenLength = 0;
    t->attributeCount = 0;
    t->itemStart = 0;
    t->quote = 0;
    t->lastKind = kXmlNoToken;
    t->lastEndOffset = 0;
    t->bindingCount = 0;
    t->prefixLength = 0;
    t->mismatched = 0;
    const uint32_t window = t->window ? t->window : kInputChunk;
    // The buffer is kept when the size is unchanged. The window, the canonical table and the other
    // grown buffers also carry over from the previous input.
    if (t->inputBuffer && t->inputCapacity != window) {
        std::free(t->inputBuffer);
        t->inputBuffer = nullptr;
        t->inputCapacity = 0;
    }
    if (!t->inputBuffer) {
        t->inputBuffer = static_cast<uint8_t*>(std::malloc(window));
        if (!t->inputBuffer)
            return kXmlResultNoMemory;
        t->inputCapacity = window;
    }
    return kXmlResultOk;
}

void XmlTokenizerSetWindow(XmlTokenizer* t, uint32_t bytes) {
    // Only noted here. The reads use inputCapacity, so an input under way keeps its buffer and
    // size.
    if (t)
        t->window = bytes > kLargestWindow ? kLargestWindow : bytes;
}

uint32_t XmlTokenizerNextToken(XmlTokenizer* t, XmlToken* token) {
    // A null inputBuffer means that no start has succeeded since the record was set up or freed.
    if (!t || !token || !t->inputBuffer || !t->readCallback)
        return kXmlResultInvalid;

    uint32_t result = kXmlResultOk;
    // State and window position are worked on in locals and written back at stop or complete, so
    // every way out after this point must pass through one of those labels.
    uint32_t state = t->scanState;
    uint32_t kind = KindOfState(state);
    uint32_t textLength = 0;
    bool endedByLt = false;
    const uint8_t* buf = t->inputBuffer;
    uint32_t pos = t->inputPos;
    uint32_t valid = t->inputValid;
    // Fixed before scanning, so that skipped bytes fall into the token's range and token ranges
    // join without gaps. A '<' consumed with the previous text is counted back in.
    uint32_t start = t->inputOffset + pos - (t->pendingLt ? 1 : 0);
    uint32_t c = 0;
    RunResult run = kRunOpen;
    const uint8_t* p = nullptr;

    t->tokenLength = 0;
    t->attributeCount = 0;
    t->itemStart = 0;
    t->pendingLt = 0;

    for (;;) {
        if (pos == valid) {
            uint32_t got = 0;
            // The used window is added to the offset before pos returns to 0, which keeps
            // inputOffset + pos equal to the position in the input across reads.
            t->inputOffset += pos;
            t->inputPos = pos = 0;
            t->inputValid = valid = 0;
            result = t->readCallback(t->context, t->inputCapacity, t->inputBuffer, &got);
            if (result != kXmlResultOk)
                goto stop;
            if (got == 0) {
                result = EndResult(t, state);
                goto stop;
            }
            // Refuses a count larger than the buffer, and an input whose offsets would wrap past
            // 32 bits.
            if (got > t->inputCapacity || t->inputOffset + got < t->inputOffset) {
                result = kXmlResultInvalid;
                goto stop;
            }
            valid = got;
        }

        switch (state) {
        case kXmlScanSkip:
            p = static_cast<const uint8_t*>(std::memchr(buf + pos, '<', valid - pos));
            if (!p) {
                pos = valid;
                break;
            }
            pos = uint32_t(p - buf) + 1;
            state = kXmlScanTagOpen;
            kind = kXmlTokenStartTag;
            break;

        case kXmlScanCharData:
            if (t->passBlank && t->tokenLength == 0) {
                // White space up to the next tag is passed over without being stored; white space
                // at the window's end is stored, and the check below decides at the tag.
                uint32_t e = pos;
                while (e < valid && (kClass.c[buf[e]] & kWs))
                    e++;
                if (e < valid && buf[e] == '<') {
                    pos = e + 1;
                    state = kXmlScanTagOpen;
                    kind = kXmlTokenStartTag;
                    break;
                }
            }
            // The look-ahead above did not move pos, so text that merely begins with white space
            // is stored whole.
            run = StoreUntil(t, buf, pos, valid, '<');
            if (run == kRunNoMemory)
                goto nomem;
            if (run == kRunOpen)
                break;
            state = kXmlScanTagOpen;
            if (t->passBlank && AllWhiteSpace(t->tokenText, t->tokenLength))
                t->tokenLength = 0; // the tag that follows takes the white space into its range
            if (t->tokenLength > 0) {
                kind = kXmlTokenText;
                // The '<' is already consumed but belongs to the next token. In "<a>hi</a>" the
                // text ends with pos at 6; its end offset is 5, and the next token starts at 5.
                endedByLt = true;
                goto complete;
            }
            kind = kXmlTokenStartTag;
            break;

        case kXmlScanTagOpen:
            // Only the byte right after '<' chooses the kind of markup. Once part of a name is
            // stored, a '/' is kept like any other byte, as in "<br/>".
            if (t->tokenLength == 0) {
                c = buf[pos];
                if (c == '/' || c == '?' || c == '!') {
                    pos++;
                    kind = c == '/'   ? kXmlTokenEndTag
                           : c == '?' ? kXmlTokenProcessingInstruction
                                      : kXmlTokenDeclaration;
                    state = c == '/' ? kXmlScanEndTagName : c == '?' ? kXmlScanPI : kXmlScanDecl;
                    break;
                }
            }
            run = StoreUntilClass(t, buf, pos, valid, kWs | kGt, c);
            if (run == kRunNoMemory)
                goto nomem;
            if (run == kRunOpen)
                break;
            if (c == '>') {
                kind = kXmlTokenStartTag;
                // "br/" is cut back to "br", and the terminator then takes the place of the '/'.
                if (LastByteIs(t, '/')) {
                    kind = kXmlTokenEmptyElement;
                    t->tokenLength--;
                }
                textLength = t->tokenLength;
                if (!AppendByte(t, 0))
                    goto nomem;
                state = kXmlScanCharData;
                goto complete;
            }
            // White space ends the element name; the attributes follow.
            textLength = t->tokenLength;
            if (!AppendByte(t, 0))
                goto nomem;
            // The first attribute name begins just after the element name's terminator; the
            // pointer pass at the end relies on this layout.
            t->itemStart = t->tokenLength;
            state = kXmlScanAttributes;
            break;

        case kXmlScanAttributes:
            // Checked on each entry so that slot attributeCount exists before nameLength and
            // valueLength are written to it.
            if (t->attributeCount == t->attributeCapacity && !GrowAttributes(t))
                goto nomem;
            run = StoreUntilClass(t, buf, pos, valid, kWs | kGt | kEq, c);
            if (run == kRunNoMemory)
                goto nomem;
            // The white space is dropped and the name under way stays open, so both the gaps
            // between attributes and the one in `a ="1"` are handled here.
            if (run == kRunOpen || (kClass.c[c] & kWs))
                break;
            if (c == '=') {
                t->attributes[t->attributeCount].nameLength = t->tokenLength - t->itemStart;
                if (!AppendByte(t, 0))
                    goto nomem;
                state = kXmlScanAfterEquals;
                break;
            }
            // '>' ends the tag; a '/' just before it makes the element empty.
            if (t->tokenLength > t->itemStart && LastByteIs(t, '/')) {
                kind = kXmlTokenEmptyElement;
                t->tokenLength--;
            }
            state = kXmlScanCharData;
            goto complete;

        case kXmlScanAfterEquals:
            c = buf[pos++];
            if (kClass.c[c] & kWs)
                break;
            if (c == '"' || c == '\'') {
                t->quote = uint8_t(c);
                t->itemStart = t->tokenLength;
                state = kXmlScanValue;
                break;
            }
            result = kXmlResultBadAttribute;
            goto stop;

        case kXmlScanValue:
            // Only the opening quote ends the value; '>' and the other kind of quote are stored as
            // part of it, and a value may run over several windows.
            run = StoreUntil(t, buf, pos, valid, t->quote);
            if (run == kRunNoMemory)
                goto nomem;
            if (run == kRunOpen)
                break;
            // The slot counts as an attribute only from here on, once both its lengths are known.
            t->attributes[t->attributeCount].valueLength = t->tokenLength - t->itemStart;
            if (!AppendByte(t, 0))
                goto nomem;
            t->attributeCount++;
            t->itemStart = t->tokenLength;
            state = kXmlScanAttributes;
            break;

        case kXmlScanEndTagName:
            run = StoreUntilClass(t, buf, pos, valid, kWs | kGt, c);
            if (run == kRunNoMemory)
                goto nomem;
            if (run == kRunOpen || c != '>')
                break; // white space after the name is not part of it
            // Set after the root's end tag too; EndResult uses the depth to tell what follows the
            // root from text inside an element.
            state = kXmlScanCharData;
            goto complete;

        case kXmlScanDecl:
            // Read byte by byte, since the first few bytes decide whether this is a comment or a
            // bracketed section with an ending of its own.
            c = buf[pos++];
            if (c == '>') {
                state = StateAfterMarkup(t);
                goto complete;
            }
            if (!AppendByte(t, uint8_t(c)))
                goto nomem;
            if (c == '[') {
                state = kXmlScanDeclSubset;
            } else if (t->tokenLength == 2 && t->tokenText[0] == '-' && t->tokenText[1] == '-') {
                // A comment may hold '>' and '['; it ends only at "-->".
                state = kXmlScanComment;
            }
            break;

        case kXmlScanDeclSubset:
            c = buf[pos++];
            // A '>' inside the brackets is stored; only one straight after ']' ends the
            // declaration, and that ']' is cut off.
            if (c == '>' && LastByteIs(t, ']')) {
                t->tokenLength--;
                state = StateAfterMarkup(t);
                goto complete;
            }
            // The '[' after "CDATA" is not stored, so the token text of <![CDATA[hi]]> is
            // "[CDATAhi".
            if (c == '[' && t->tokenLength == 6 && std::memcmp(t->tokenText, "[CDATA", 6) == 0) {
                state = kXmlScanCData;
                break;
            }
            if (!AppendByte(t, uint8_t(c)))
                goto nomem;
            break;

        case kXmlScanPI:
        case kXmlScanCData:
        case kXmlScanComment:
            // Each ends at a '>' after its own closing bytes: "?", "]]" or "--".
            run = StoreUntil(t, buf, pos, valid, '>');
            if (run == kRunNoMemory)
                goto nomem;
            if (run == kRunOpen)
                break;
            if (state == kXmlScanPI) {
                if (LastByteIs(t, '?')) {
                    t->tokenLength--;
                    state = StateAfterMarkup(t);
                    goto complete;
                }
            } else if (t->tokenLength >= (state == kXmlScanCData ? 8u : 4u) &&
                       t->tokenText[t->tokenLength - 1] == t->tokenText[t->tokenLength - 2] &&
                       t->tokenText[t->tokenLength - 1] == (state == kXmlScanCData ? ']' : '-')) {
                if (state == kXmlScanCData) {
                    t->tokenLength -= 2;
                    state = kXmlScanCharData;
                } else {
                    state = StateAfterMarkup(t);
                }
                goto complete;
            }
            // This '>' was content. StoreUntil consumed it without storing it, so it is put back
            // before the search goes on.
            if (!AppendByte(t, '>'))
                goto nomem;
            break;

        default:
            result = kXmlResultInvalid;
            goto stop;
        }
    }

nomem:
    result = kXmlResultNoMemory;
stop:
    // The position is kept but the partial token is not: another call would begin with an empty
    // token text.
    t->scanState = state;
    t->inputPos = pos;
    t->inputValid = valid;
    return result;

complete:
    // Start and empty tags set their length and terminator while scanning, because attribute texts
    // follow the element name.
    if (kind != kXmlTokenStartTag && kind != kXmlTokenEmptyElement) {
        textLength = t->tokenLength;
        if (!AppendByte(t, 0))
            goto nomem;
    }
    // An end tag gets the depth of its start tag. In <a><b/></a> the tokens have depths 0, 1 and
    // 0, and an empty element leaves t->depth alone, having no end tag to lower it again.
    switch (kind) {
    case kXmlTokenStartTag:
        token->depth = ++t->depth;
        break;
    case kXmlTokenEndTag:
        token->depth = t->depth--;
        break;
    case kXmlTokenText:
        token->depth = t->depth;
        break;
    default:
        token->depth = t->depth + 1;
        break;
    }
    token->attributeCount = 0;
    token->attributes = nullptr;
    if (kind == kXmlTokenStartTag || kind == kXmlTokenEmptyElement) {
        // The token text is final now: give each name and value its place in it.
        uint32_t at = textLength + 1;
        for (uint32_t i = 0; i < t->attributeCount; i++) {
            XmlAttribute& a = t->attributes[i];
            a.name = t->tokenText + at;
            at += a.nameLength + 1;
            a.value = t->tokenText + at;
            at += a.valueLength + 1;
        }
        token->attributeCount = t->attributeCount;
        token->attributes = t->attributeCount ? t->attributes : nullptr;
    }
    t->scanState = state;
    t->inputPos = pos;
    t->inputValid = valid;
    t->pendingLt = endedByLt ? 1 : 0;
    token->kind = kind;
    token->startOffset = start;
    token->endOffset = t->inputOffset + pos - (endedByLt ? 1 : 0);
    token->textLength = textLength;
    token->text = t->tokenText;
    t->lastKind = kind;
    t->lastEndOffset = token->endOffset;
    // Runs last because it works on the finished token and its depth. Offsets are already set and
    // are not changed by a rename.
    if (t->canonicalCount && kind >= kXmlTokenStartTag && kind != kXmlTokenText && !Canonicalize(t, token))
        return kXmlResultNoMemory;
    return kXmlResultOk;
}

uint32_t XmlTokenizerNextMarkup(XmlTokenizer* t, XmlToken* token) {
    // Needed here, as passBlank is written before XmlTokenizerNextToken makes its own check.
    if (!t)
        return kXmlResultInvalid;
    t->passBlank = 1;
    const uint32_t r = XmlTokenizerNextToken(t, token);
    // Cleared whatever the result, so that a later plain call still returns blank text.
    t->passBlank = 0;
    return r;
}

uint32_t XmlTokenizerSkipElement(XmlTokenizer* t, uint32_t* startOut, uint32_t* endOut) {
    if (!t)
        return kXmlResultInvalid;
    // An empty element did not raise t->depth, so the loop below would run on to the end of its
    // parent.
    if (t->lastKind == kXmlTokenEmptyElement) {
        // Nothing to skip: the content is the empty range at the element's end.
        if (startOut)
            *startOut = t->lastEndOffset;
        if (endOut)
            *endOut = t->lastEndOffset;
        return kXmlResultOk;
    }
    // The depth of the element just opened. Nested elements end at greater depths, so those of the
    // same name cannot stop the skip early.
    int32_t d = t->depth;
    XmlToken token;
    uint32_t r = XmlTokenizerNextToken(t, &token);
    if (r != kXmlResultOk)
        return r;
    // The first token starts where the start tag ended, even if that token is a nested tag or the
    // end tag itself.
    if (startOut)
        *startOut = token.startOffset;
    // The first token may already be the element's end tag (<p></p>).
    while (!(token.kind == kXmlTokenEndTag && token.depth <= d)) {
        r = XmlTokenizerNextToken(t, &token);
        if (r != kXmlResultOk)
            return r;
    }
    // Written only on success; after an error the caller must not use it. For <p></p> at offset 0
    // the results are 3 and 7, the end tag included.
    if (endOut)
        *endOut = token.endOffset;
    return kXmlResultOk;
}

void XmlTokenizerFree(XmlTokenizer* t) {
    if (!t)
        return;
    std::free(t->inputBuffer);
    std::free(t->tokenText);
    std::free(t->attributes);
    std::free(t->bindings);
    std::free(t->prefixText);
    std::free(t->names);
    // Pointers and capacities are cleared together, so a second free does nothing and a new start
    // allocates afresh. The window size and the canonical table stay set.
    t->bindings = nullptr;
    t->prefixText = nullptr;
    t->names = nullptr;
    t->bindingCount = t->bindingCapacity = t->prefixLength = t->prefixCapacity = t->namesCapacity = 0;
    t->mismatched = 0;
    t->inputBuffer = nullptr;
    t->inputCapacity = 0;
    t->tokenText = nullptr;
    t->attributes = nullptr;
    t->tokenCapacity = t->tokenLength = 0;
    t->attributeCapacity = t->attributeCount = 0;
}
