// The pull tokenizer the Open XML readers parse their parts with: one token per call, read through a
// callback in 1024-byte chunks (or a larger window the reader of a large part asks for), each token
// carrying its [start, end) byte offsets so that a part can be rewritten by copying the untouched
// ranges. Names, values and texts stay raw bytes (no entity decoding).
#pragma once

#include <cstdint>

// Fills buffer with up to maxBytes bytes of input and sets bytesReadOut; 0 bytes with result 0 is the
// end of the input; a non-zero result is an error that the tokenizer hands back as it stands.
typedef uint32_t (*XmlReadCallback)(void* context, uint32_t maxBytes, uint8_t* buffer,
                                    uint32_t* bytesReadOut);

// Results of XmlTokenizerNextToken besides the read callback's own codes.
constexpr uint32_t kXmlResultOk = 0;
constexpr uint32_t kXmlResultNoMemory = 1;     // token text or attribute array could not grow
constexpr uint32_t kXmlResultEnd = 2;          // clean end of the input
constexpr uint32_t kXmlResultBadAttribute = 3; // '=' followed by neither white space nor a quote
constexpr uint32_t kXmlResultTruncated = 4;    // the input ended inside a token or an element's text
constexpr uint32_t kXmlResultInvalid = 5;      // no input started, a null argument, or input past 4 GB

// Token kinds.
constexpr uint32_t kXmlTokenProcessingInstruction = 0; // <?...?>
constexpr uint32_t kXmlTokenDeclaration = 1;           // <!...>: declarations, comments, CDATA sections
constexpr uint32_t kXmlTokenStartTag = 2;
constexpr uint32_t kXmlTokenText = 3;
constexpr uint32_t kXmlTokenEndTag = 4;
constexpr uint32_t kXmlTokenEmptyElement = 5;

// Scanner states.
enum : uint32_t {
    kXmlScanSkip = 0,        // skipping to the next tag
    kXmlScanPI = 1,          // inside <?
    kXmlScanDecl = 2,        // inside <!
    kXmlScanDeclSubset = 3,  // inside <! after a '['
    kXmlScanTagOpen = 4,     // after '<': element name
    kXmlScanAttributes = 5,  // attribute list
    kXmlScanAfterEquals = 6, // after an attribute's '='
    kXmlScanValue = 7,       // attribute value
    kXmlScanEndTagName = 8,  // end tag name
    kXmlScanCharData = 9,    // character data
    kXmlScanCData = 10,      // CDATA section
    kXmlScanComment = 11,    // comment, which ends only at "-->"
};

// Name and value point into the tokenizer's token text, each followed by a zero byte; valid until the
// next call.
struct XmlAttribute {
    const char* name;
    uint32_t nameLength;
    const char* value;
    uint32_t valueLength;
};

struct XmlToken {
    uint32_t kind;
    uint32_t startOffset; // where the previous token ended
    uint32_t endOffset;   // just after the token
    int32_t depth;
    uint32_t textLength;
    const char* text; // zero-terminated, in the tokenizer's token text
    uint32_t attributeCount;
    XmlAttribute* attributes; // null when there are none
};

// A namespace a reader names by one prefix of its own ("" for none): XmlTokenizerSetCanonicalPrefixes.
struct XmlCanonicalPrefix {
    const char* uri;
    const char* prefix;
};

// A namespace declaration in scope: the element depth that made it, its prefix (in the tokenizer's
// prefix text) and the canonical entry its URI has (-1: none).
struct XmlNamespaceBinding {
    int32_t depth;
    uint32_t prefixAt;
    uint32_t prefixLength;
    int32_t canonical;
};

// The caller owns this record; XmlTokenizerInit, then XmlTokenizerStart per input, XmlTokenizerFree at
// the end. Buffers are kept between inputs.
struct XmlTokenizer {
    XmlReadCallback readCallback;
    void* context;
    uint32_t scanState;
    int32_t depth;
    uint8_t pendingLt; // the '<' that ended a text token has been consumed already
    uint8_t* inputBuffer;
    uint32_t inputCapacity; // bytes of inputBuffer
    uint32_t window;        // bytes each read asks for; 0 for the default
    uint32_t inputOffset; // input offset of inputBuffer[0]
    uint32_t inputValid;
    uint32_t inputPos;
    char* tokenText;
    uint32_t tokenCapacity;
    uint32_t tokenLength;
    XmlAttribute* attributes;
    uint32_t attributeCapacity;
    uint32_t attributeCount;
    // Scanner internals. Attribute texts are tracked by their lengths while the tag is read and get
    // their pointers only when it is complete, since the token text may move as it grows.
    uint32_t itemStart;     // where the name, value or text being stored begins in tokenText
    uint8_t quote;          // the quote that opened the value under way
    uint32_t lastKind;      // kind of the last token returned, kXmlNoToken before the first
    uint8_t passBlank;      // this call passes over white-space text (XmlTokenizerNextMarkup)
    uint32_t lastEndOffset; // its end offset
    // Canonical prefixes: the table (borrowed), the declarations in scope, how many of them bind a
    // table namespace to a prefix other than its own, and the rewritten names of the last token.
    const XmlCanonicalPrefix* canonical;
    uint32_t canonicalCount;
    XmlNamespaceBinding* bindings;
    uint32_t bindingCount;
    uint32_t bindingCapacity;
    char* prefixText;
    uint32_t prefixLength;
    uint32_t prefixCapacity;
    uint32_t mismatched;
    char* names;
    uint32_t namesCapacity;
};

constexpr uint32_t kXmlNoToken = 0xffffffff;

void XmlTokenizerInit(XmlTokenizer* tokenizer);
// The bytes each read of the callback asks for, from the next XmlTokenizerStart on: 0 for the default
// of 1024, at most 1 MB. A part of many megabytes is read and inflated far faster in large windows.
void XmlTokenizerSetWindow(XmlTokenizer* tokenizer, uint32_t bytes);
// Begins a new input; 0, or 1 when the input buffer cannot be had.
[[nodiscard]] uint32_t XmlTokenizerStart(XmlTokenizer* tokenizer, XmlReadCallback readCallback,
                                         void* context);
// Reads the next token: kXmlResultOk with the token filled, or one of the results above, or the read
// callback's own code. Callers stop reading an input at the first non-zero result.
[[nodiscard]] uint32_t XmlTokenizerNextToken(XmlTokenizer* tokenizer, XmlToken* token);
// XmlTokenizerNextToken for a reader that ignores white space between elements: text of nothing but
// white space up to the next tag is passed over (the next token's range takes it in), any other text
// is returned whole as usual.
[[nodiscard]] uint32_t XmlTokenizerNextMarkup(XmlTokenizer* tokenizer, XmlToken* token);
// Called right after a start tag (or an empty element) was returned: skips to the end of that element.
// startOut (may be null) gets the offset where its content begins, endOut (may be null) the offset just
// after its end tag; an empty element gives an empty range at its end.
[[nodiscard]] uint32_t XmlTokenizerSkipElement(XmlTokenizer* tokenizer, uint32_t* startOut, uint32_t* endOut);
void XmlTokenizerFree(XmlTokenizer* tokenizer);
// Hands out the names of elements and attributes whose prefix the input binds to a namespace of the
// table (xmlns or xmlns:p, in scope by the usual rules) with the table's prefix instead: with
// {main, ""} an input's <x:c xmlns:x="main"> comes as <c>, and </x:c> as </c>; an attribute is
// renamed only to a non-empty prefix (an attribute without one is in no namespace). The start and
// end offsets still give the input's own bytes. The table is borrowed until another one (or null)
// is set; each start begins with no declarations in scope. A name whose prefix the input does not
// bind to a table namespace is handed out as it stands.
void XmlTokenizerSetCanonicalPrefixes(XmlTokenizer* tokenizer, const XmlCanonicalPrefix* table,
                                      uint32_t count);
