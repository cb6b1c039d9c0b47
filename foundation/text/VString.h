// VString: the string value of the whole suite. It keeps its text together with
// the encoding the text is in (UTF-16 in either byte order, the Windows and Mac
// single-byte pages, the East Asian double-byte pages, UTF-8), so text read from
// any file stays as it was until a caller needs it in another encoding.
// The record owns its text block (C heap); an empty string owns no block.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/RecordAccessors.h"
#include "wince/WinTypes.h"

#include <cstdint>

// The encodings; 1 and 2 are wide, every other value is narrow.
enum : uint32_t {
    kVStringUtf16LE = 1,
    kVStringUtf16BE = 2,
    kVStringCp1252 = 3,
    kVStringMacRoman = 4,
    kVStringShiftJis = 5,
    kVStringGbk = 6,
    kVStringBig5 = 7,
    kVStringUtf8 = 11,
    kVStringCp1252Suits = 12, // Windows-1252 with the card suits at 0x8D and 0x8E
};

class VString {
public:
    char* text;                       // text and terminator (1 zero byte narrow, 2 wide); null until set
    uint32_t byteLength;              // bytes of text, terminator excluded
    uint32_t encoding;                //
    uint32_t defaultEncoding;         // what a setter uses when given no valid encoding
    uint32_t emptyText;               // always 0: the text of an empty string, narrow or wide
    mutable uint32_t charCount;       // characters; kQelUnknown until counted
    mutable uint32_t utf8CacheIndex;  // a character index of a UTF-8 text ...
    mutable uint32_t utf8CacheOffset; // ... and the byte offset at which it begins

    VString() { ZeroRecord(); }
    ~VString();
    VString(const VString&) = delete;
    VString& operator=(const VString&) = delete;

    void ZeroRecord();
    // Frees the text; the encodings stay.
    void Clear();
    void SetDefaultEncoding(uint32_t encoding) { defaultEncoding = encoding; }

    // Setters. A length or count of kQelUnknown means the text is zero-terminated.
    [[nodiscard]] QelError SetBytes(const char* bytes, uint32_t length, uint32_t encoding);
    [[nodiscard]] QelError SetWide(const WCHAR* chars, uint32_t count, uint32_t encoding);
    [[nodiscard]] QelError SetWideString(const WCHAR* chars, uint32_t encoding);
    [[nodiscard]] QelError Assign(const VString* other);
    // count code units (bytes narrow, 16-bit units wide) of other from unit index.
    [[nodiscard]] QelError SetSubstring(const VString* other, uint32_t index, uint32_t count);
    // Replaces the UTF-16 units from start up to (not including) end with other's text; a narrow string is
    // worked on in UTF-16 and given back in its own encoding. vstringErrSizeComputationErr when start is not
    // inside the text or end is past it, vstringErrInvalidParam when start is after end.
    [[nodiscard]] QelError ReplaceRange(uint32_t start, const VString* other, uint32_t end);

    // Appending; text of another encoding brings both to UTF-16 little-endian.
    [[nodiscard]] QelError Append(const VString* other);
    [[nodiscard]] QelError AppendBytes(const char* bytes, uint32_t encoding);
    [[nodiscard]] QelError AppendWide(const WCHAR* chars, uint32_t encoding);
    [[nodiscard]] QelError AppendByteChar(char byte, uint32_t encoding);
    [[nodiscard]] QelError AppendWideChar(WCHAR unit, uint32_t encoding);

    // Access. An empty string answers with its own zero word, narrow or wide.
    char* GetNarrowText();
    const char* GetNarrowText() const { return const_cast<VString*>(this)->GetNarrowText(); }
    WCHAR* GetWideText();
    const WCHAR* GetWideText() const { return const_cast<VString*>(this)->GetWideText(); }
    void GetTextPointers(char** narrowOut, WCHAR** wideOut);
    uint32_t GetByteLength() const { return byteLength; }
    uint32_t GetLength() const;
    [[nodiscard]] QelError GetBytes(char* buffer, uint32_t size) const;
    [[nodiscard]] QelError GetWideChars(WCHAR* buffer, uint32_t sizeInChars) const;
    [[nodiscard]] QelError CopyBytesInEncoding(char* buffer, uint32_t size, uint32_t encoding) const;
    // The code point of a character; 0 past the end.
    uint32_t GetCharAt(uint32_t index) const;
    [[nodiscard]] QelError SetCharAt(uint32_t index, uint32_t codePoint);
    [[nodiscard]] QelError GetUtf8ByteOffset(uint32_t charIndex, uint32_t* byteOffsetOut) const;
    [[nodiscard]] QelError ReplaceBytesAt(const char* newCharBytes, uint32_t byteOffset);

    // Comparison and search; no conversion is tried for equality.
    bool IsEqual(const VString* other, bool caseSensitive) const;
    // indexOut: a byte index (narrow) or unit index (wide), kQelUnknown when not found.
    [[nodiscard]] QelError Find(const VString* pattern, bool caseSensitive, uint32_t* indexOut) const;
    uint32_t GetCommonEncoding(const VString* other) const;

    // Conversion in place; a failure leaves the string as it was.
    [[nodiscard]] QelError ConvertTo(uint32_t encoding);
    [[nodiscard]] QelError ToUpperCase() { return ChangeCase(true); }
    // Leaves the string in UTF-16 little-endian.
    [[nodiscard]] QelError ChangeCase(bool upper);
    [[nodiscard]] QelError ConvertMacRomanToCp1252();
    [[nodiscard]] QelError ConvertEncoding(uint32_t target);
    // The narrow text through the code page into UTF-16 units, and back; the encoding tag stays.
    [[nodiscard]] QelError MultiByteToWide(uint32_t codePage);
    [[nodiscard]] QelError WideToMultiByte(uint32_t codePage);

    // Character routines.
    static bool IsWideEncoding(uint32_t encoding) { return encoding == 1 || encoding == 2; }
    static bool IsNarrowEncoding(uint32_t encoding) { return !IsWideEncoding(encoding); }
    static uint32_t GetMultiByteCharSize(uint8_t leadByte, uint32_t encoding);
    static uint32_t GetUtf8SequenceLength(const char* bytes);
    static uint32_t DecodeUtf8Char(const char* bytes);
    // Writes 1 to 4 bytes at out (4 bytes are zeroed first); answers how many.
    static uint32_t EncodeUtf8Char(uint32_t codePoint, char* out);
    static uint32_t CountUtf8Chars(const char* text, uint32_t encoding);
    static uint32_t WideStringLength(const WCHAR* chars);
    static uint32_t MapCp1252ByteToUnicode(uint8_t byte, uint32_t encoding);
    static uint8_t MapUnicodeToCp1252Byte(uint32_t codePoint, uint32_t encoding);
    [[nodiscard]] static QelError GetCodePage(uint32_t encoding, uint32_t* codePageOut);
    static void FindNarrowSubstring(const char* text, const char* pattern, bool caseSensitive,
                                    uint32_t* indexOut);
    static void FindWideSubstring(const WCHAR* text, const WCHAR* pattern, bool caseSensitive,
                                  uint32_t* indexOut);
    static int CompareWideN(const WCHAR* a, const WCHAR* b, uint32_t n, bool caseSensitive);
    static int CompareBytesN(const char* a, const char* b, uint32_t n, bool caseSensitive);

private:
    uint32_t CountChars() const;
    [[nodiscard]] QelError Begin(uint32_t encodingIn, bool wide);
    [[nodiscard]] QelError Fill(const void* data, size_t length);
    [[nodiscard]] QelError AppendRaw(const void* data, uint32_t length);
    void Adopt(char* block, uint32_t length);
    void ResetUtf8Cache() const { utf8CacheIndex = utf8CacheOffset = 0; }
};

template <> struct SecondWordOf<VString> { static constexpr auto member = &VString::byteLength; };
