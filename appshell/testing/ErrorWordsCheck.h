// The check every program's message table runs: each code of the suite's table (read from its header,
// so a code added later is walked too) and each platform code a file call passes up gets a message in
// words from the program's own table of the language file, never a bare number and never the box that
// says it has no message for a code.
#pragma once

#include "appshell/tests/ShellTestSupport.h"
#include "foundation/ErrorCodes.h"
#include "wince/ResourceProgram.h"
#include "wince/Resource.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <vector>

struct SuiteErrorCode {
    std::string name;
    QelError code;
};

// Every code foundation/ErrorCodes.h names (an alias takes the value of the code it names), then the
// platform codes a file or memory call passes up as they are.
inline std::vector<SuiteErrorCode> EverySuiteErrorCode() {
    std::string header;
    ReadHostFile(SourceDir() + "/foundation/ErrorCodes.h", header);
    std::vector<SuiteErrorCode> codes;
    std::map<std::string, QelError> byName;
    const std::regex line(R"(constexpr QelError (\w+) = (0x[0-9A-Fa-f]+|\w+);)");
    for (std::sregex_iterator it(header.begin(), header.end(), line), end; it != end; ++it) {
        const std::string name = (*it)[1], value = (*it)[2];
        QelError code = 0;
        if (value.rfind("0x", 0) == 0)
            code = QelError(std::stoul(value, nullptr, 16));
        else if (byName.count(value))
            code = byName[value];
        else
            continue;
        byName[name] = code;
        if (code != kQelOk)
            codes.push_back({name, code});
    }
    const struct {
        const char* name;
        QelError code;
    } platform[] = {{"file not found", 2},      {"path not found", 3},    {"access denied", 5},
                    {"no memory", 8},           {"out of memory", 14},    {"write-protected", 19},
                    {"sharing violation", 32},  {"lock violation", 33},   {"disk full (handle)", 39},
                    {"invalid parameter", 87},  {"disk full", 112},       {"invalid name", 123},
                    {"bad path", 161},          {"a folder", 267},        {"cancelled", 1223},
                    {"unspecified", 0x80004005}, {"minizip: bad zip", QelError(-103)}};
    for (const auto& p : platform)
        codes.push_back({p.name, p.code});
    return codes;
}

// Whether a shown text is words: a sentence, not the "no message" box, no code in it.
inline bool ErrorTextIsWords(const std::string& text, std::string* why) {
    int spaces = 0, digits = 0;
    for (char c : text) {
        spaces += c == ' ';
        if ((digits = isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0) >= 6) {
            *why = "a code in it";
            return false;
        }
    }
    if (spaces < 2) {
        *why = "no sentence";
        return false;
    }
    for (const char* bare : {"no message for", "Error code", "0x", "Missing String Resource", "Missing Resource"})
        if (text.find(bare) != std::string::npos) {
            *why = std::string("\"") + bare + "\"";
            return false;
        }
    return true;
}

// The language file as one program reads it (its own table before the shared one). Afterwards the
// host reads as `after` (a test binary that runs as one program throughout names it).
class ErrorWordsCheck {
public:
    explicit ErrorWordsCheck(const char16_t* program, const char16_t* after = nullptr) : after_(after) {
        EXPECT_TRUE(WinceSetResourceProgram(program));
        mui_ = ShellLoadLanguageFile();
        EXPECT_NE(mui_, nullptr);
    }
    ~ErrorWordsCheck() {
        if (mui_)
            FreeLibrary(mui_);
        (void)WinceSetResourceProgram(after_);
    }
    ErrorWordsCheck(const ErrorWordsCheck&) = delete;
    ErrorWordsCheck& operator=(const ErrorWordsCheck&) = delete;

    // The program's string id, as it reads it ("" when missing).
    std::string Text(UINT id) const {
        WCHAR buffer[1024] = {};
        const int n = mui_ ? LoadStringW(mui_, id, buffer, 1024) : 0;
        return n > 0 ? ShellNarrow(std::u16string(buffer, size_t(n))) : std::string();
    }
    // Expects that string id is words; what names the code it stands for.
    void ExpectWords(UINT id, const std::string& what) const {
        const std::string text = Text(id);
        std::string why;
        EXPECT_TRUE(!text.empty() && ErrorTextIsWords(text, &why))
            << what << ": string " << id << " \"" << text << "\" " << (text.empty() ? "is missing" : why);
    }

private:
    const char16_t* after_ = nullptr;
    HMODULE mui_ = nullptr;
};
