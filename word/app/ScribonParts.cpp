// The main view's window-free rules.
#include "word/app/ScribonParts.h"

#include "appshell/AppShellErrorWords.h"
#include "foundation/text/TextInput.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/WinError.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace scribon {

CanvasRect ScribonFitScrollbar(const CanvasRect& bar, bool horizontal, const CanvasRect& tb) {
    return AppShellFitScrollbar(bar, horizontal, tb);
}

int32_t ScribonScrollPage(int32_t page) {
    return page > 998 ? 998 : page;
}

int32_t ScribonHorizontalThumb(int32_t position, int32_t page) {
    const int64_t span = 999 - int64_t(ScribonScrollPage(page));
    if (span <= 0)
        return 999;
    const int64_t v = int64_t(position) * 999 / span;
    return v > 999 ? 999 : int32_t(v);
}

ScribonErrorMessage ScribonMessageFor(QelError code, uint32_t fileType, bool storageFull, bool memory) {
    ScribonErrorMessage m;
    auto text = [&](UINT id) {
        m.kind = ScribonErrorMessage::kString;
        m.text = id;
        return m;
    };
    switch (code) {
    case vfileErrFileAccesDenied:
        return text(646);
    case wordErrNotWordDocument:
        switch (fileType) {
        case 1:
            m.kind = ScribonErrorMessage::kOfficeNotice;
            return m;
        case 2:
            return text(553);
        case 3:
            return text(554);
        case 4:
            return text(596);
        case 5:
            return text(555);
        case 6:
            return text(579);
        case 12:
            m.kind = ScribonErrorMessage::kEncryptedNotice;
            return m;
        default:
            return text(580);
        }
    case wpdmErrPasswordNotGiven:
    case wpdmErrPasswordCancelled:
        return m;
    case wpdmErrGlossaryDocument:
        return text(584);
    case wpdmErrMasterDocument:
        return text(585);
    case wpdmErrUnsupportedFibEntry:
        return text(587);
    case wpdmErrPageNumberNext:
        return text(588);
    case wpdmErrEncryptionVersion:
        return text(581);
    default:
        break;
    }
    if (storageFull)
        return text(590);
    if (memory)
        return text(589);
    if (ScribonIsDamagedFileError(code))
        return text(553);
    // Every other code has the suite's words for its kind of failure, never a bare number.
    if (const UINT words = AppShellErrorWordsText(code))
        return text(words);
    return m;
}

bool ScribonIsDamagedFileError(QelError code) {
    switch (code) {
    case vfileErrEOF:
    case oleErrCorruptFile:
    case oleErrUnexpectedEOF:
    case oleErrNotAStream:
    case oleErrEOF:
    case oleErrSeekBounds:
    case oleErrNotFound:
    case oleErrDifChainNotSupported:
    case oleErrNoDirChain:
    case wordErrCorruptData:
    case wpdmErrPieceNotFound:
    case wpdmErrNoPieceTable:
    case wpdmErrNoChpxTable:
    case wpdmErrNoPapxTable:
    case wpdmErrClxGrpprlNotFound:
    case wpdmErrHugePapxMissing:
    case wpdmErrRecordPastWindow:
    case wordErrStoryMismatch:
    case zlibErrInflateError:
    case zlibErrUnknownError:
    case fileStreamErrBeyondEnd:
        return true;
    default:
        return false;
    }
}

void ScribonCommandLinePath(const WCHAR* commandLine, WCHAR* path, size_t capacity) {
    if (!path || !capacity)
        return;
    path[0] = 0;
    if (!commandLine || commandLine[0] != u'"' || commandLine[1] == u'"')
        return;
    size_t n = 0;
    for (const WCHAR* p = commandLine + 1; *p && *p != u'"' && n + 1 < capacity; ++p)
        path[n++] = *p;
    path[n] = 0;
    // Only a path of the device is a document; a switch or a bare word is not.
    if (n < 3 || (path[0] != u'\\' && path[0] != u'/'))
        path[0] = 0;
}

namespace {

bool ScribonEndsWithNoCase(const WCHAR* text, const char* suffix) {
    size_t n = 0, k = 0;
    while (text[n])
        ++n;
    while (suffix[k])
        ++k;
    if (n < k)
        return false;
    for (size_t i = 0; i < k; ++i) {
        WCHAR c = text[n - k + i];
        if (c >= u'A' && c <= u'Z')
            c = WCHAR(c - u'A' + u'a');
        if (c != WCHAR(suffix[i]))
            return false;
    }
    return true;
}

} // namespace

UINT ScribonPathProblem(const WCHAR* path) {
    if (!path || !path[0])
        return 0;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? 45440u : 0u;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return 45441;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    const bool empty = data.nFileSizeLow == 0 && data.nFileSizeHigh == 0;
    return empty && !ScribonEndsWithNoCase(path, ".txt") ? 45442u : 0u;
}

bool ScribonNameNeedsPackage(const WCHAR* path) {
    return path && (ScribonEndsWithNoCase(path, ".docx") || ScribonEndsWithNoCase(path, ".docm") ||
                    ScribonEndsWithNoCase(path, ".dotx") || ScribonEndsWithNoCase(path, ".dotm"));
}

std::u16string ScribonMakeCopyName(const std::u16string& path,
                                   const std::function<bool(const std::u16string&)>& exists) {
    const size_t slash = path.find_last_of(u"\\/");
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || dot < nameStart)
        dot = path.size();
    const std::u16string stem = path.substr(0, dot), extension = path.substr(dot);
    for (uint32_t n = 1; n <= 9999; ++n) {
        std::u16string digits;
        for (uint32_t v = n; v; v /= 10)
            digits.insert(digits.begin(), char16_t(u'0' + v % 10));
        const std::u16string candidate = stem + u"_" + digits + extension;
        if (candidate.size() > 259)
            return u"";
        if (!exists(candidate))
            return candidate;
    }
    return u"";
}

void ScribonFormatBounded(WCHAR* out, size_t capacity, const WCHAR* format,
                          std::initializer_list<const WCHAR*> arguments) {
    if (!out || capacity == 0)
        return;
    out[0] = 0;
    if (!format)
        return;
    // The format split into its own words and the places of its conversions.
    std::vector<std::u16string> pieces(1);
    for (const WCHAR* p = format; *p; ++p) {
        if (*p == u'%' && p[1] == u'%') {
            pieces.back() += u'%';
            ++p;
        } else if (*p == u'%') {
            while (p[1] && !(p[1] == u's' || p[1] == u'S' || p[1] == u'd' || p[1] == u'x' || p[1] == u'X' ||
                             p[1] == u'u'))
                ++p;
            if (p[1])
                ++p;
            pieces.emplace_back();
        } else {
            pieces.back() += *p;
        }
    }
    std::vector<std::u16string> args;
    for (const WCHAR* a : arguments)
        args.emplace_back(a ? a : u"");
    args.resize(pieces.size() - 1);
    size_t fixed = 0, wanted = 0;
    for (const auto& piece : pieces)
        fixed += piece.size();
    for (const auto& a : args)
        wanted += a.size();
    const size_t room = capacity - 1;
    size_t over = fixed + wanted > room ? fixed + wanted - room : 0;
    for (size_t i = args.size(); i-- > 0 && over > 0;) {
        const size_t cut = over < args[i].size() ? over : args[i].size();
        args[i].resize(args[i].size() - cut);
        over -= cut;
    }
    std::u16string result = pieces[0];
    for (size_t i = 0; i < args.size(); ++i)
        result += args[i] + pieces[i + 1];
    if (result.size() > room)
        result.resize(room);
    for (size_t i = 0; i < result.size(); ++i)
        out[i] = result[i];
    out[result.size()] = 0;
}

std::u16string ScribonJoinSurrogates(WCHAR* pending, WCHAR unit) {
    WCHAR units[2];
    return std::u16string(units, JoinSurrogateUnit(pending, unit, units));
}

namespace {
bool StartsNoCase(const WCHAR* s, const char16_t* prefix) {
    for (; *prefix; ++s, ++prefix) {
        if (!*s)
            return false;
        WCHAR c = *s;
        if (c >= u'A' && c <= u'Z')
            c = WCHAR(c - u'A' + u'a');
        if (c != *prefix)
            return false;
    }
    return true;
}
WCHAR Fold(WCHAR c) {
    if (c >= u'A' && c <= u'Z')
        return WCHAR(c - u'A' + u'a');
    if (c < 0x80)
        return c;
    return WCHAR(std::towlower(wint_t(c)));
}
} // namespace

bool ScribonIsWebAddress(const WCHAR* address) {
    if (!address)
        return false;
    return StartsNoCase(address, u"http://") || StartsNoCase(address, u"https://");
}

bool ScribonSamePath(const WCHAR* a, const WCHAR* b) {
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        const WCHAR x = *a == u'/' ? u'\\' : Fold(*a), y = *b == u'/' ? u'\\' : Fold(*b);
        if (x != y)
            return false;
    }
    return *a == *b;
}

ScribonOpenStep ScribonPlanOpen(const ScribonOpenCase& situation,
                                const std::function<bool(UINT caption, UINT text)>& ask) {
    const bool restorable = situation.recordNamesDocument && !situation.documentShown;
    if (situation.documentShown || (situation.openDialogShown && !restorable))
        return ScribonOpenStep::kClose;
    if (!restorable)
        return ScribonOpenStep::kOpen;
    bool accepted = true;
    if (!situation.startWithoutFile)
        accepted = ask(147, situation.fileIsRecordedDocument ? 45446 : 148);
    else if (situation.lastRunFailed)
        accepted = ask(635, 634);
    return accepted ? ScribonOpenStep::kRestore : ScribonOpenStep::kCloseQuietly;
}

ScribonRestoreOutcome ScribonAfterRestore(bool restoreFailed, uint32_t reply) {
    if (reply == 1)
        return ScribonRestoreOutcome::kEndProgram;
    if (reply == 0 && !restoreFailed)
        return ScribonRestoreOutcome::kDone;
    return ScribonRestoreOutcome::kOpenInstead;
}

bool ScribonGbKeyKeepsCaretUp(WPARAM key, LPARAM lParam, bool modifier) {
    // Enter, space and the arrows act on the document; the input method's own keys are its business.
    if (key == 13 || key == 32 || (key >= 37 && key <= 40) || modifier)
        return false;
    if (key == 229 && (lParam == 0xD00001 || lParam == 0xD10001))
        return false;
    if (key == 145 && lParam == 0x510001)
        return false;
    if ((key == 146 || key == 147 || key == 148) && lParam == 1)
        return false;
    return true;
}

int32_t ScribonGbScrollBy(int32_t caretTop, int32_t windowBottom) {
    const int64_t over = int64_t(caretTop) + kScribonGbCaretClearance - windowBottom;
    return over > 0 ? int32_t(over < INT32_MAX ? over : INT32_MAX) : 0;
}

void ScribonInputModes::LostFocus(bool portrait, int deviceKind, int32_t answer) {
    if (portrait)
        portraitMode = answer;
    else if (deviceKind == 2)
        deviceMode = (answer & 1) ? 1 : -1;
}

bool ScribonInputModes::GainedFocus(bool portrait, int deviceKind, int32_t* mode) const {
    if (portrait && portraitMode != -1 && portraitMode != int32_t(kScribonNoModeKept)) {
        *mode = portraitMode;
        return true;
    }
    if (deviceKind == 2 && deviceMode != -1) {
        *mode = deviceMode;
        return true;
    }
    return false;
}

}  // namespace scribon
