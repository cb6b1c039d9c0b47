#include "slides/model/PptAutoNumber.h"

#include "foundation/text/VString.h"

#include <string>

namespace vistrel {

namespace {

enum class NumberBody { Letters, Decimal, Roman };

struct NumberScheme {
    const char* prefix;
    NumberBody body;
    bool upper;
    const char* suffix;
};

constexpr NumberScheme kSchemes[16] = {
    {"", NumberBody::Letters, false, "."}, // 0  a.
    {"", NumberBody::Letters, true, "."},  // 1  A.
    {"", NumberBody::Decimal, false, ")"}, // 2  1)
    {"", NumberBody::Decimal, false, "."}, // 3  1.
    {"(", NumberBody::Roman, false, ")"},  // 4  (i)
    {"", NumberBody::Roman, false, ")"},   // 5  i)
    {"", NumberBody::Roman, false, "."},   // 6  i.
    {"", NumberBody::Roman, true, "."},    // 7  I.
    {"(", NumberBody::Letters, false, ")"}, // 8  (a)
    {"", NumberBody::Letters, false, ")"}, // 9  a)
    {"(", NumberBody::Letters, true, ")"}, // 10 (A)
    {"", NumberBody::Letters, true, ")"},  // 11 A)
    {"(", NumberBody::Decimal, false, ")"}, // 12 (1)
    {"", NumberBody::Decimal, false, ""},  // 13 1
    {"(", NumberBody::Roman, true, ")"},   // 14 (I)
    {"", NumberBody::Roman, true, ")"},    // 15 I)
};

// Appends 8-bit text to out through a local cp1252 string, so out keeps its own encoding.
QelError AppendNumberText(const std::string& text, VString* out) {
    if (text.empty())
        return kQelOk;
    VString local;
    QelError e = local.SetBytes(text.data(), uint32_t(text.size()), kVStringCp1252);
    if (e == kQelOk)
        e = out->Append(&local);
    return e;
}

void DecimalDigits(uint32_t n, std::string* s) {
    *s += std::to_string(n);
}

void RomanLetters(uint32_t n, bool upper, std::string* s) {
    std::string r;
    while (n >= 1000) {
        r += "M";
        n -= 1000;
    }
    if (n >= 900) {
        r += "CM";
        n -= 900;
    }
    if (n >= 500) {
        r += "D";
        n -= 500;
    }
    if (n >= 400) {
        r += "CD";
        n -= 400;
    }
    while (n >= 100) {
        r += "C";
        n -= 100;
    }
    if (n >= 90) {
        r += "XC";
        n -= 90;
    }
    if (n >= 50) {
        r += "L";
        n -= 50;
    }
    if (n >= 40) {
        r += "XL";
        n -= 40;
    }
    while (n > 9) {
        r += "X";
        n -= 10;
    }
    if (n > 8) {
        r += "IX";
        n -= 9;
    }
    if (n > 4) {
        r += "V";
        n -= 5;
    }
    if (n > 3) {
        r += "IV";
        n -= 4;
    }
    while (n > 0) {
        r += "I";
        n -= 1;
    }
    if (!upper)
        for (char& c : r)
            c = char(c - 'A' + 'a');
    *s += r;
}

void AlphaLetters(uint32_t n, bool upper, std::string* s) {
    const uint32_t k = n == 0 ? 0 : n - 1;
    s->append(size_t(k / 26) + 1, char((upper ? 'A' : 'a') + k % 26));
}

} // namespace

QelError PptAppendDecimal(uint32_t number, VString* out) {
    std::string s;
    DecimalDigits(number, &s);
    return AppendNumberText(s, out);
}

QelError PptAppendRoman(uint32_t number, bool upperCase, VString* out) {
    std::string s;
    RomanLetters(number, upperCase, &s);
    return AppendNumberText(s, out);
}

QelError PptAppendAlpha(uint32_t number, bool upperCase, VString* out) {
    std::string s;
    AlphaLetters(number, upperCase, &s);
    return AppendNumberText(s, out);
}

QelError PptFormatAutoNumber(uint32_t number, uint32_t scheme, VString* out) {
    if (!out)
        return generalErrNULLPointer;
    const NumberScheme& sc = kSchemes[scheme < 16 ? scheme : 3];
    // Built whole first, so a failure leaves out as it was.
    std::string text = sc.prefix;
    switch (sc.body) {
    case NumberBody::Letters:
        AlphaLetters(number, sc.upper, &text);
        break;
    case NumberBody::Decimal:
        DecimalDigits(number, &text);
        break;
    case NumberBody::Roman:
        RomanLetters(number, sc.upper, &text);
        break;
    }
    text += sc.suffix;
    return AppendNumberText(text, out);
}

}  // namespace vistrel
