// Input: raw pen and key events wait here until the program takes them; the
// window that gets each one is chosen then (capture, focus, the window under
// the pen). Also the input script of the headless display, which feeds its
// actions in as real events each time the queue runs dry.
#include "wince/Input.h"

#include "wince/ControlsInternal.h"
#include "wince/Display.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/ShellInternal.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/WindowInternal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

// One queued event; kind decides which fields count. Pen reads pen, x and y; Key reads vk, down
// and ch; Char reads ch; Ime reads imeMessage and composition.
struct RawEvent {
    enum Kind { Pen, Key, Char, Ime } kind;
    WincePenAction pen;
    int x, y;
    // Indexes the 256-entry key tables below, so it has to stay under 256; WinceInputKey masks it
    // for that.
    UINT vk;
    bool down;
    WCHAR ch;
    DWORD time;
    UINT imeMessage;       // an input-method step: start, composition or end
    std::u16string composition;
};

// Both modifiers and vk are stored already masked by RegisterHotKey, so the lookup in
// WinceNextInputMessage can compare them directly.
struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
};

// Oldest event first. An event leaves when a call takes it, or when no window can receive it.
std::deque<RawEvent> gRaw;
// The pen and key state follows the events taken from the queue, not those still waiting, so a
// program that asks for a key's state gets an answer that fits the messages it has seen.
bool gPenDown = false;
POINT gPen{0, 0};
bool gKeyDown[256] = {};
// Set when a key goes from up to down, and cleared by GetAsyncKeyState when it reports the press.
bool gKeyPressedSince[256] = {};
// Gets the escape key as a hot key message while set; null leaves the key to the ordinary path.
HWND gBackTarget = nullptr;
std::vector<HotKey> gHotKeys;
HCURSOR gCursor = nullptr;
int gCursorCount = 0;

// The last key-down handed out, and the character it types.
MSG gLastKey{};
// Zero when the key types nothing, or once WinceTranslatedChar has handed the character out.
WCHAR gLastKeyChar = 0;

// Double taps on classes that ask for them.
HWND gLastDownWindow = nullptr;
DWORD gLastDownTime = 0;
POINT gLastDownPos{0, 0};

// Reads the state left by events already taken, so a modifier counts for a hot key only if its own
// key-down came out of the queue first.
UINT CurrentModifiers() {
    UINT m = 0;
    if (gKeyDown[VK_SHIFT]) m |= MOD_SHIFT;
    if (gKeyDown[VK_CONTROL]) m |= MOD_CONTROL;
    if (gKeyDown[VK_MENU]) m |= MOD_ALT;
    return m;
}

// May be null when there is neither focus nor active window; WinceNextInputMessage then drops the
// event.
HWND KeyTarget() {
    if (HWND f = GetFocus()) return f;
    return GetActiveWindow();
}

// The one way into the queue, for real and scripted events alike, so that a waiting program is
// woken for each.
void Push(const RawEvent& e) {
    gRaw.push_back(e);
    WinceWakeQueue();
}

// ---------------------------------------------------------------------------
// The input script.

struct Step {
    // One call of WinceInputIdle runs one step. An action can need several: a hold becomes pen
    // down, a wait and pen up.
    enum Kind { Event, Wait, WaitFor, Shot, Dump, Quit, Stay, Sip, Card, KillAt } kind = Event;
    RawEvent event{};
    int ms = 0; // a wait; for killat, the write's number
    std::string path; // shot, dump, waitfor
    bool on = false; // sip on, card in
};

Step KindStep(Step::Kind kind) {
    Step s;
    s.kind = kind;
    return s;
}

Step EventStep(const RawEvent& e) {
    Step s = KindStep(Step::Event);
    s.event = e;
    return s;
}

// The script's progress: loaded once, active if there is something to do, then stepping through
// steps until it is either staying or quitting. While quitting, no further step runs.
struct Script {
    bool loaded = false;
    bool active = false;
    std::vector<Step> steps;
    // Index of the step to run next; a waitfor whose file is not there yet moves it back by one to
    // be run again.
    size_t next = 0;
    // On the WinceNowMs clock, in milliseconds; 0 means no wait is in progress.
    uint64_t waitUntil = 0;
    // A waitfor in progress: the real-clock moment it gives up (0: none), so that a skipped clock
    // never hurries it.
    std::chrono::steady_clock::time_point waitForEnd{};
    bool quitting = false;
    // The quit message has been posted, so the grace period no longer matters and it is not posted
    // a second time.
    bool forced = false;
    bool skipIdleTime = false;
    bool staying = false; // a `stay` ended the script without a quit
    uint64_t quitDeadline = 0;
    // Taken when the script reaches its end or a quit; a stay skips it.
    std::string screenshot;
    std::string name;
} gScript;

constexpr int kQuitGraceMs = 5000; // a program that ignores the close is ended after this
constexpr int kWaitForLimitMs = 120000; // the longest a waitfor waits for its file
constexpr int kWaitForPollMs = 20;

// Names are in lower case because lookups lower the script's word first. A ch of 0 marks a key
// that types no character.
struct KeyName {
    const char* name;
    UINT vk;
    WCHAR ch;
};
const KeyName kKeyNames[] = {
    {"enter", VK_RETURN, u'\r'},   {"return", VK_RETURN, u'\r'}, {"escape", VK_ESCAPE, 0x1b},
    {"esc", VK_ESCAPE, 0x1b},      {"back", VK_ESCAPE, 0x1b},    {"tab", VK_TAB, u'\t'},
    {"space", VK_SPACE, u' '},     {"backspace", VK_BACK, 8},    {"delete", VK_DELETE, 0},
    {"insert", VK_INSERT, 0},      {"left", VK_LEFT, 0},         {"right", VK_RIGHT, 0},
    {"up", VK_UP, 0},              {"down", VK_DOWN, 0},         {"home", VK_HOME, 0},
    {"end", VK_END, 0},            {"pageup", VK_PRIOR, 0},      {"pagedown", VK_NEXT, 0},
    {"shift", VK_SHIFT, 0},        {"control", VK_CONTROL, 0},   {"ctrl", VK_CONTROL, 0},
    {"alt", VK_MENU, 0},           {"softkey1", VK_F1, 0},       {"softkey2", VK_F2, 0},
    {"action", VK_RETURN, u'\r'},
};

// Changes ASCII letters only, so the bytes of UTF-8 text pass through untouched.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The key that types a character, for text the script enters.
UINT KeyForChar(char32_t c) {
    // Virtual key codes of letters are the capital's ASCII code, so 'a' and 'A' both give 0x41;
    // the case survives only in the event's ch.
    if (c >= 'a' && c <= 'z') return static_cast<UINT>('A' + (c - 'a'));
    if (c >= 'A' && c <= 'Z') return static_cast<UINT>(c);
    if (c >= '0' && c <= '9') return static_cast<UINT>(c);
    if (c == ' ') return VK_SPACE;
    if (c == '\r' || c == '\n') return VK_RETURN;
    if (c == '\t') return VK_TAB;
    // No key: the text action then sends a bare character instead, and WinceKeyFromName reports an
    // unknown name.
    return 0;
}

// Accepts a word only if all of it is a decimal number from min to max, both included. "12x"
// fails, and so does a quoted number, whose leading mark stops strtol at once. On failure out is
// left alone.
bool ParseInt(const std::string& word, long min, long max, long* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    long v = strtol(word.c_str(), &end, 10);
    if (errno || *end || v < min || v > max) return false;
    *out = v;
    return true;
}

// Splits a line into words; a double-quoted word keeps its blanks, with \" \\ \n \t.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
    // A quote opens a string only at the start of a word: text "a b" gives two words, while ab"c
    // d" gives the words ab"c and d".
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Besides \n and \t, an escaped character stands for itself, which covers \" and
                // \\. A backslash that ends the line is kept as it is, and the string then counts
                // as unterminated.
                if (c == '\\' && i < line.size()) {
                    char e = line[i++];
                    w.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                } else {
                    w.push_back(c);
                }
            }
            if (!closed) {
                *error = "unterminated string";
                return false;
            }
            // The mark also keeps an empty string "" from becoming an empty word, so ParseScript
            // can read the first character of each word without a length check.
            w.insert(w.begin(), '\x01'); // marks a quoted word
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.push_back(line[i++]);
        }
        words->push_back(w);
    }
    return true;
}

RawEvent PenEvent(WincePenAction a, long x, long y) {
    // The time stays 0 here; it is filled in when the event is queued, since a script is parsed
    // long before its events happen.
    RawEvent e{};
    e.kind = RawEvent::Pen;
    e.pen = a;
    e.x = static_cast<int>(x);
    e.y = static_cast<int>(y);
    return e;
}

RawEvent KeyEvent(UINT vk, bool down, WCHAR ch) {
    RawEvent e{};
    e.kind = RawEvent::Key;
    e.vk = vk;
    e.down = down;
    e.ch = ch;
    return e;
}

RawEvent ImeEvent(UINT message, const std::u16string& composition = {}) {
    RawEvent e{};
    e.kind = RawEvent::Ime;
    e.imeMessage = message;
    e.composition = composition;
    return e;
}

// Turns the whole text into steps before any of them runs, so a mistake on the last line stops the
// script before its first action. On failure steps still holds what came before the bad line, and
// the caller must discard it.
bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error) {
    // Whether a composition is open at this point of the script; it decides if compose must first
    // send a start message and if endcompose is allowed.
    bool composing = false;
    int width, height;
    WinceScreenSize(&width, &height);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Returns false so that each check can report its error and leave in one statement.
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the number in an error matches the file.
        ++number;
        std::vector<std::string> w;
        std::string splitError;
        if (!SplitWords(line, &w, &splitError)) return fail(splitError);
        // Only a # that begins the first word makes a comment; later in a line it belongs to an
        // ordinary word.
        if (w.empty() || w[0][0] == '#') continue;
        std::string verb = Lower(w[0]);
        // Reads w[at] and w[at + 1] without a bounds check, so the word count must be checked
        // before this is called. The highest x allowed is width - 1.
        auto point = [&](size_t at, long* x, long* y) {
            return ParseInt(w[at], 0, width - 1, x) && ParseInt(w[at + 1], 0, height - 1, y);
        };
        if (verb == "tap") {
            long x, y;
            if (w.size() != 3) return fail("tap takes x and y");
            if (!point(1, &x, &y)) return fail("tap: x and y must be whole numbers on the screen");
            steps->push_back(EventStep(PenEvent(WincePenDown, x, y)));
            steps->push_back(EventStep(PenEvent(WincePenUp, x, y)));
        } else if (verb == "drag") {
            long x1, y1, x2, y2;
            if (w.size() != 5) return fail("drag takes x1 y1 x2 y2");
            if (!point(1, &x1, &y1) || !point(3, &x2, &y2))
                return fail("drag: the points must be whole numbers on the screen");
            steps->push_back(EventStep(PenEvent(WincePenDown, x1, y1)));
            // Eight moves, multiplied before dividing so that rounding does not add up. From x 0
            // to 100 they land on 12, 25, 37, 50, 62, 75, 87 and 100; the last is exactly the end
            // point, where the pen is then lifted.
            constexpr int kSteps = 8;
            for (int i = 1; i <= kSteps; ++i)
                steps->push_back(
                    EventStep(PenEvent(WincePenMove, x1 + (x2 - x1) * i / kSteps, y1 + (y2 - y1) * i / kSteps)));
            steps->push_back(EventStep(PenEvent(WincePenUp, x2, y2)));
        } else if (verb == "press" || verb == "move" || verb == "release") {
            // The pen's three actions one by one, so that a script can look at the screen in the middle
            // of a drag.
            long x, y;
            if (w.size() != 3) return fail(verb + " takes x and y");
            if (!point(1, &x, &y)) return fail(verb + ": x and y must be whole numbers on the screen");
            const WincePenAction action =
                verb == "press" ? WincePenDown : verb == "move" ? WincePenMove : WincePenUp;
            steps->push_back(EventStep(PenEvent(action, x, y)));
        } else if (verb == "key") {
            if (w.size() != 2) return fail("key takes one key name");
            UINT vk = WinceKeyFromName(w[1]);
            if (!vk) return fail("unknown key name '" + w[1] + "'");
            // Stays 0 for keys such as f5, which are not in the name table and type nothing.
            WCHAR ch = 0;
            for (const KeyName& k : kKeyNames)
                if (Lower(w[1]) == k.name) ch = k.ch;
            // A single character types itself as written: key a and key A press the same key but
            // type different letters, with no shift event in between.
            if (w[1].size() == 1) ch = static_cast<WCHAR>(w[1][0]);
            steps->push_back(EventStep(KeyEvent(vk, true, ch)));
            steps->push_back(EventStep(KeyEvent(vk, false, 0)));
        } else if (verb == "keydown" || verb == "keyup") {
            // A key pressed and held (each further keydown is a repeat) or let go, one at a time.
            if (w.size() != 2) return fail(verb + " takes one key name");
            UINT vk = WinceKeyFromName(w[1]);
            if (!vk) return fail("unknown key name '" + w[1] + "'");
            WCHAR ch = 0;
            for (const KeyName& k : kKeyNames)
                if (Lower(w[1]) == k.name) ch = k.ch;
            if (w[1].size() == 1) ch = static_cast<WCHAR>(w[1][0]);
            // A second keydown without a keyup is reported as a repeat, because the key is then
            // still down when WinceNextInputMessage builds the message.
            steps->push_back(EventStep(KeyEvent(vk, verb == "keydown", verb == "keydown" ? ch : 0)));
        } else if (verb == "text") {
            // The string must be quoted, which the mark in its first character proves. An empty
            // string passes and adds no steps.
            if (w.size() != 2 || w[1].empty() || w[1][0] != '\x01') return fail("text takes one quoted string");
            std::u16string units = Utf8ToWide(w[1].substr(1));
            // Goes by UTF-16 unit, so a character made of two units is entered as two Char events.
            for (size_t i = 0; i < units.size(); ++i) {
                // The Enter key types a carriage return, so a newline in the text is turned into
                // one.
                char16_t u = units[i] == u'\n' ? u'\r' : units[i];
                UINT vk = KeyForChar(u);
                if (vk) {
                    steps->push_back(EventStep(KeyEvent(vk, true, u)));
                    steps->push_back(EventStep(KeyEvent(vk, false, 0)));
                } else {
                    // No key types this character, so the program gets a WM_CHAR with no key-down
                    // or key-up around it.
                    RawEvent e{};
                    e.kind = RawEvent::Char;
                    e.ch = u;
                    steps->push_back(EventStep(e));
                }
            }
        } else if (verb == "compose") {
            // The input method's word as it stands now; the first step of a word starts the composition.
            if (w.size() != 2 || w[1].empty() || w[1][0] != '\x01') return fail("compose takes one quoted string");
            if (!composing) steps->push_back(EventStep(ImeEvent(WM_IME_STARTCOMPOSITION)));
            composing = true;
            steps->push_back(EventStep(ImeEvent(WM_IME_COMPOSITION, Utf8ToWide(w[1].substr(1)))));
        } else if (verb == "endcompose") {
            if (w.size() != 1) return fail("endcompose takes nothing");
            if (!composing) return fail("endcompose without a compose before it");
            composing = false;
            steps->push_back(EventStep(ImeEvent(WM_IME_ENDCOMPOSITION)));
        } else if (verb == "wait") {
            long ms;
            if (w.size() != 2 || !ParseInt(w[1], 0, 600000, &ms))
                return fail("wait takes milliseconds from 0 to 600000");
            Step s = KindStep(Step::Wait);
            s.ms = static_cast<int>(ms);
            steps->push_back(s);
        } else if (verb == "waitfor") {
            if (w.size() != 2) return fail("waitfor takes one file name");
            Step s = KindStep(Step::WaitFor);
            // Drops the quote mark from a quoted name; a bare name is used as it stands.
            s.path = w[1][0] == '\x01' ? w[1].substr(1) : w[1];
            if (s.path.empty()) return fail("waitfor takes one file name");
            steps->push_back(s);
        } else if (verb == "shot") {
            if (w.size() != 2) return fail("shot takes one file name");
            Step s = KindStep(Step::Shot);
            s.path = w[1][0] == '\x01' ? w[1].substr(1) : w[1];
            if (s.path.empty()) return fail("shot takes one file name");
            steps->push_back(s);
        } else if (verb == "dump") {
            if (w.size() != 2) return fail("dump takes one file name");
            Step s = KindStep(Step::Dump);
            s.path = w[1][0] == '\x01' ? w[1].substr(1) : w[1];
            if (s.path.empty()) return fail("dump takes one file name");
            steps->push_back(s);
        } else if (verb == "hold") {
            long x, y, ms;
            if (w.size() != 4) return fail("hold takes x, y and milliseconds");
            if (!point(1, &x, &y)) return fail("hold: x and y must be whole numbers on the screen");
            if (!ParseInt(w[3], 0, 600000, &ms)) return fail("hold takes milliseconds from 0 to 600000");
            steps->push_back(EventStep(PenEvent(WincePenDown, x, y)));
            // Steps run strictly in turn, so the pen stays down until this wait is over and the
            // release behind it is fed in.
            Step s = KindStep(Step::Wait);
            s.ms = static_cast<int>(ms);
            steps->push_back(s);
            steps->push_back(EventStep(PenEvent(WincePenUp, x, y)));
        } else if (verb == "sip" || verb == "card") {
            const char* yes = verb == "sip" ? "on" : "in";
            const char* no = verb == "sip" ? "off" : "out";
            if (w.size() != 2 || (Lower(w[1]) != yes && Lower(w[1]) != no))
                return fail(verb + " takes " + yes + " or " + no);
            Step s = KindStep(verb == "sip" ? Step::Sip : Step::Card);
            s.on = Lower(w[1]) == yes;
            steps->push_back(s);
        } else if (verb == "killat") {
            long n;
            if (w.size() != 2 || !ParseInt(w[1], 1, 1000000, &n))
                return fail("killat takes a write number from 1");
            Step s = KindStep(Step::KillAt);
            // Borrows the wait's field for the number of the write.
            s.ms = static_cast<int>(n);
            steps->push_back(s);
        } else if (verb == "quit" || verb == "stay") {
            if (w.size() != 1) return fail(verb + " takes nothing");
            steps->push_back(KindStep(verb == "quit" ? Step::Quit : Step::Stay));
        } else {
            return fail("unknown action '" + w[0] + "'");
        }
    }
    return true;
}

void ScriptMessage(const std::string& what) {
    fprintf(stderr, "TESSARY_INPUT: %s: %s\n", gScript.name.c_str(), what.c_str());
}

void LoadScript() {
    // Set before anything can fail, so the environment and the script file are read once whatever
    // comes of it.
    gScript.loaded = true;
    const char* input = getenv("TESSARY_INPUT");
    const char* shot = getenv("TESSARY_SCREENSHOT");
    if (shot && *shot) gScript.screenshot = shot;
    // Neither a script nor a screenshot is asked for: the script stays inactive and WinceInputIdle
    // does nothing from then on.
    if (!(input && *input) && gScript.screenshot.empty()) return;
    gScript.active = true;
    const char* clock = getenv("TESSARY_INPUT_CLOCK");
    gScript.skipIdleTime = clock && std::string(clock) == "skip";
    // A screenshot without a script leaves an active script with no steps, so the first idle
    // moment takes the picture and begins the quit.
    if (!(input && *input)) return;
    gScript.name = input;
    std::ifstream f(input, std::ios::binary);
    std::stringstream text;
    if (f) text << f.rdbuf();
    std::string error;
    // Tests the file and not text: copying an empty file marks text as failed, yet an empty file
    // is a valid script without steps.
    if (!f) {
        error = "cannot be read";
    } else if (!ParseScript(text.str(), &gScript.steps, &error)) {
        // Drops the steps parsed before the bad line, so that none of them runs.
        gScript.steps.clear();
    }
    if (!error.empty()) {
        ScriptMessage(error);
        // A broken script ends the program at once, with a failing exit code.
        gScript.quitting = gScript.forced = true;
        PostQuitMessage(1);
    }
}

// Asks the program to close and starts the grace period; WinceInputIdle posts the quit message
// itself if the program is still running at the deadline.
void BeginQuit() {
    gScript.quitting = true;
    gScript.quitDeadline = WinceNowMs() + kQuitGraceMs;
    if (WinceDisplayIsSdl()) {
        WinceDisplayPushClose();
        return;
    }
    // Handles are gathered first and the closes are posted, not sent, so each window handles
    // WM_CLOSE in the program's own message loop.
    std::vector<HWND> windows;
    for (WinceWindow* t : WinceTopLevelWindows())
        if (t->style & WS_VISIBLE) windows.push_back(t->handle);
    // With no visible window there is nobody to ask, so the quit message is posted at once.
    if (windows.empty()) {
        gScript.forced = true;
        PostQuitMessage(0);
    }
    for (HWND h : windows) PostMessageW(h, WM_CLOSE, 0, 0);
}

// A failed screenshot is only reported; the script goes on.
void TakeScreenshot(const std::string& path) {
    std::string error;
    if (!WinceWriteScreenshot(path, &error)) ScriptMessage("shot " + path + ": " + error);
}

} // namespace

// ---------------------------------------------------------------------------

void WinceInputPen(WincePenAction action, int x, int y) {
    RawEvent e = PenEvent(action, x, y);
    e.time = WinceTicks();
    Push(e);
}

void WinceInputKey(UINT vk, bool down, WCHAR ch) {
    // Masked to 8 bits because the code later indexes the key tables.
    RawEvent e = KeyEvent(vk & 0xff, down, ch);
    e.time = WinceTicks();
    Push(e);
}

void WinceInputChar(WCHAR ch) {
    RawEvent e{};
    e.kind = RawEvent::Char;
    e.ch = ch;
    e.time = WinceTicks();
    Push(e);
}

namespace {
bool gFeedComposing = false; // a word fed through WinceInputComposition is open
} // namespace

void WinceInputComposition(const std::u16string& word) {
    // Only the first word of a composition sends the start message; later calls replace the word
    // in the one already open.
    if (!gFeedComposing) Push(ImeEvent(WM_IME_STARTCOMPOSITION));
    gFeedComposing = true;
    Push(ImeEvent(WM_IME_COMPOSITION, word));
}

void WinceInputEndComposition() {
    // With no word open there is nothing to end, so a second call queues nothing.
    if (!gFeedComposing) return;
    gFeedComposing = false;
    Push(ImeEvent(WM_IME_ENDCOMPOSITION));
}

bool WinceInputPending() { return !gRaw.empty(); }

// Turns the oldest raw event into a message. The target is worked out afresh on each call, so a
// peek without remove leaves the event raw, and a later call may choose another window if focus or
// capture has changed. Events that no window can receive are dropped on the way, even by a peek.
bool WinceNextInputMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
    while (!gRaw.empty()) {
        // A copy, because the event is still used after it has been popped from the queue.
        RawEvent e = gRaw.front();
        MSG m{nullptr, 0, 0, 0, e.time, gPen};
        HWND activate = nullptr;
        if (e.kind == RawEvent::Pen) {
            m.pt = POINT{e.x, e.y};
            // A captured pen goes to the capturing window wherever it is; only without one does
            // the point decide.
            WinceWindow* target = WinceLocalWindow(GetCapture());
            if (!target) target = WinceWindowAtScreenPoint(m.pt);
            if (!target) {
                // Nothing of ours under the pen: the event goes nowhere.
                gRaw.pop_front();
                // The pen state still follows the event, so a pen lifted outside the program's
                // windows does not stay down.
                gPen = m.pt;
                // Down sets it, a move keeps it as it was, and up clears it; a move with no press
                // before it does not count as down.
                gPenDown = e.pen == WincePenDown || (gPenDown && e.pen == WincePenMove);
                continue;
            }
            m.hwnd = target->handle;
            // With the capture held the pen may be left of or above the window, which makes these
            // coordinates negative; each is packed into 16 bits.
            POINT c = m.pt;
            ScreenToClient(m.hwnd, &c);
            m.lParam = MAKELPARAM(c.x, c.y);
            // The frame of a window (its scroll bars, its caption) takes the pen
            // through the non-client messages, unless a window holds the capture.
            LRESULT hit = GetCapture() ? HTCLIENT : WinceCallWindow(target, WM_NCHITTEST, 0, MAKELPARAM(e.x, e.y));
            // HTCLIENT is 1 and the frame parts have higher codes; HTNOWHERE and HTTRANSPARENT lie
            // below it and are treated as client area.
            bool frame = hit > HTCLIENT;
            if (frame) {
                // Non-client messages carry screen coordinates, so the client point stored above
                // is replaced.
                m.lParam = MAKELPARAM(e.x, e.y);
                m.wParam = static_cast<WPARAM>(hit);
                m.message = e.pen == WincePenDown ? WM_NCLBUTTONDOWN
                            : e.pen == WincePenMove ? WM_NCMOUSEMOVE
                                                    : WM_NCLBUTTONUP;
                if (e.pen == WincePenDown) {
                    // Activation belongs to the top-level window, not to the child under the pen.
                    // It is only noted here and carried out once the event is really taken.
                    WinceWindow* top = WinceTopLevelOf(target);
                    if (top->handle != GetActiveWindow() && !(top->exStyle & WS_EX_NOACTIVATE)) activate = top->handle;
                }
            } else if (e.pen == WincePenDown) {
                m.message = WM_LBUTTONDOWN;
                m.wParam = MK_LBUTTON;
                // The horizontal limit serves for both directions. The time check below subtracts
                // unsigned tick counts, so it stays right when the counter wraps round to zero.
                int dx = GetSystemMetrics(SM_CXDOUBLECLK);
                if ((target->cls->style & CS_DBLCLKS) && gLastDownWindow == m.hwnd &&
                    e.time - gLastDownTime <= GetDoubleClickTime() && std::abs(e.x - gLastDownPos.x) <= dx &&
                    std::abs(e.y - gLastDownPos.y) <= dx)
                    m.message = WM_LBUTTONDBLCLK;
                WinceWindow* top = WinceTopLevelOf(target);
                // A drop-down list takes the pen without taking the activation from its dialog.
                if (top->handle != GetActiveWindow() && !(top->exStyle & WS_EX_NOACTIVATE)) activate = top->handle;
            } else if (e.pen == WincePenMove) {
                m.message = WM_MOUSEMOVE;
                m.wParam = gPenDown ? MK_LBUTTON : 0;
            } else {
                m.message = WM_LBUTTONUP;
                m.wParam = 0;
            }
        } else if (e.kind == RawEvent::Key) {
            // A key is offered in a fixed order: the menu bar, then the back key override, then
            // the registered hot keys, and last the focused window.
            UINT modifiers = CurrentModifiers();
            HWND hot = nullptr;
            int hotId = 0;
            MSG barMessage;
            if (WinceMenuBarTakesKey(e.vk, e.down, modifiers, &barMessage)) {
                hot = barMessage.hwnd;
                m = barMessage;
                // The menu bar's message replaced the whole of m, so the event's time and the pen
                // position are put back.
                m.time = e.time;
                m.pt = gPen;
            } else if (e.vk == VK_ESCAPE && gBackTarget && WinceLocalWindow(gBackTarget)) {
                hot = gBackTarget;
                hotId = WINCE_OVERRIDE_HOTKEY_ID;
                // The override reports no modifiers, whatever keys are held.
                modifiers = 0;
            } else {
                // The loop needs no early exit, since RegisterHotKey refuses a second entry with
                // the same key and modifiers.
                for (const HotKey& k : gHotKeys)
                    if (k.vk == e.vk && k.modifiers == modifiers && WinceLocalWindow(k.hwnd)) {
                        hot = k.hwnd;
                        hotId = k.id;
                    }
            }
            if (hot && m.message) {
                // A menu bar's message, made above.
            } else if (hot) {
                m.hwnd = hot;
                m.message = WM_HOTKEY;
                m.wParam = static_cast<WPARAM>(hotId);
                // Modifiers go in the low word and the key in the high word: control with F1
                // pressed gives 0x00700002.
                m.lParam = MAKELPARAM(modifiers | (e.down ? 0 : MOD_KEYUP), e.vk);
            } else {
                m.hwnd = KeyTarget();
                m.message = e.down ? WM_KEYDOWN : WM_KEYUP;
                m.wParam = e.vk;
                // The low bits hold a repeat count of 1. A first press gives 1, a repeat
                // 0x40000001 and a release 0xC0000001.
                DWORD lp = 1;
                if (e.down ? gKeyDown[e.vk] : true) lp |= 1u << 30; // was down before
                if (!e.down) lp |= 1u << 31;                       // being released
                m.lParam = static_cast<LPARAM>(lp);
            }
        } else if (e.kind == RawEvent::Ime) {
            m.hwnd = KeyTarget();
            m.message = e.imeMessage;
            if (e.imeMessage == WM_IME_COMPOSITION) {
                // wParam carries the last unit of the word, or 0 for an empty one; the word itself
                // is kept through WinceImeSetComposition.
                m.wParam = e.composition.empty() ? 0 : e.composition.back();
                m.lParam = GCS_COMPSTR;
            }
        } else {
            m.hwnd = KeyTarget();
            m.message = WM_CHAR;
            m.wParam = e.ch;
            m.lParam = 1;
        }
        // The context's strings change as the step is taken, whether a window gets it or not.
        auto takeIme = [&] {
            if (e.kind != RawEvent::Ime) return;
            if (e.imeMessage == WM_IME_COMPOSITION) WinceImeSetComposition(e.composition);
            if (e.imeMessage == WM_IME_ENDCOMPOSITION) WinceImeEndComposition();
        };
        if (!m.hwnd) {
            takeIme();
            gRaw.pop_front();
            // The key table is updated even though nobody gets the message, or a key released now
            // would seem held later.
            if (e.kind == RawEvent::Key) gKeyDown[e.vk] = e.down;
            continue;
        }
        // Does not look past the front event: one that the filter rejects holds back those behind
        // it, which keeps the input in order.
        if (!WinceInFilterRange(m.message, filterMin, filterMax) || !WinceInFilterWindow(m.hwnd, filter)) return false;
        if (remove) {
            takeIme();
            gRaw.pop_front();
            if (e.kind == RawEvent::Pen) {
                gPen = m.pt;
                gPenDown = e.pen == WincePenDown || (gPenDown && e.pen == WincePenMove);
                if (e.pen == WincePenDown) {
                    // A double tap clears the window, so a third quick tap starts afresh as a
                    // plain press and not as another double.
                    gLastDownWindow = m.message == WM_LBUTTONDBLCLK ? nullptr : m.hwnd;
                    gLastDownTime = e.time;
                    gLastDownPos = m.pt;
                }
            } else if (e.kind == RawEvent::Key) {
                // Compares with the old state, so it must come before the table is updated;
                // repeats do not count as new presses.
                if (e.down && !gKeyDown[e.vk]) gKeyPressedSince[e.vk] = true;
                gKeyDown[e.vk] = e.down;
                // The left and right keys also drive the general one, which is what
                // CurrentModifiers looks at.
                if (e.vk == VK_LSHIFT || e.vk == VK_RSHIFT) gKeyDown[VK_SHIFT] = e.down;
                if (e.vk == VK_LCONTROL || e.vk == VK_RCONTROL) gKeyDown[VK_CONTROL] = e.down;
                // A key taken by a hot key or the menu bar is not remembered here, so it cannot be
                // translated into a character.
                if (m.message == WM_KEYDOWN) {
                    gLastKey = m;
                    gLastKeyChar = e.ch;
                }
            }
            // Tapping another program window of ours brings it forward first.
            if (activate && WinceLocalWindow(activate)) SetActiveWindow(activate);
            // Activation can run window code that destroys the target. The event has already left
            // the queue, so the next one is tried.
            if (!WinceLocalWindow(m.hwnd)) continue;
        }
        *msg = m;
        return true;
    }
    return false;
}

// Gives the character of a key-down only if msg is the very one handed out last, compared by
// window, key, flags and time.
bool WinceTranslatedChar(const MSG* msg, WCHAR* ch) {
    if (!gLastKeyChar || msg->hwnd != gLastKey.hwnd || msg->wParam != gLastKey.wParam ||
        msg->lParam != gLastKey.lParam || msg->time != gLastKey.time)
        return false;
    *ch = gLastKeyChar;
    // Used up, so translating the same message twice yields one character.
    gLastKeyChar = 0;
    return true;
}

// Drops each reference to the window, so that no hot key, back key or half-finished double tap is
// left tied to its handle.
void WinceForgetWindowInput(HWND hwnd) {
    if (gBackTarget == hwnd) gBackTarget = nullptr;
    std::erase_if(gHotKeys, [&](const HotKey& k) { return k.hwnd == hwnd; });
    if (gLastDownWindow == hwnd) gLastDownWindow = nullptr;
}

// With notify false the override is removed whichever window held it.
void WinceSetBackKeyOverride(HWND target, bool notify) { gBackTarget = notify ? target : nullptr; }

// Runs at most one step of the script and returns true if it did something. It returns false when
// there is nothing to do now: no script, a wait still running, a stay, or a quit under way.
bool WinceInputIdle() {
    if (!gScript.loaded) {
        LoadScript();
        if (gScript.forced) return true; // a broken script: the quit is on its way
    }
    if (!gScript.active || gScript.staying) return false;
    uint64_t now = WinceNowMs();
    if (gScript.quitting) {
        // Only reached if the program has not ended within the grace period after it was asked to
        // close.
        if (!gScript.forced && now >= gScript.quitDeadline) {
            ScriptMessage("the program did not close; ending it");
            gScript.forced = true;
            PostQuitMessage(0);
            return true;
        }
        return false;
    }
    if (gScript.waitUntil) {
        if (now < gScript.waitUntil) return false;
        gScript.waitUntil = 0;
    }
    if (gScript.next < gScript.steps.size()) {
        // The index moves on before the step runs, so a step that must run again has to move it
        // back.
        const Step& s = gScript.steps[gScript.next++];
        switch (s.kind) {
        case Step::Event: {
            RawEvent e = s.event;
            // Stamped now and not when parsed, so that waits between two taps count towards the
            // double tap time.
            e.time = WinceTicks();
            Push(e);
            break;
        }
        case Step::Wait:
            // Only sets the moment; later calls return false until it has passed, and then the
            // next step runs.
            gScript.waitUntil = now + s.ms;
            break;
        case Step::WaitFor: {
            // Another process's sign, on the real clock: polled, and given up after a while so that a
            // sign that never comes cannot keep the program for ever.
            const auto real = std::chrono::steady_clock::now();
            // An unset end means this waitfor is being run for the first time; the retries keep
            // the limit set then.
            if (gScript.waitForEnd == std::chrono::steady_clock::time_point{})
                gScript.waitForEnd = real + std::chrono::milliseconds(kWaitForLimitMs);
            if (access(s.path.c_str(), F_OK) != 0 && real < gScript.waitForEnd) {
                // Puts the same step back in line and pauses briefly, instead of blocking the
                // program while the file is missing.
                --gScript.next;
                gScript.waitUntil = now + kWaitForPollMs;
                break;
            }
            if (real >= gScript.waitForEnd) ScriptMessage("waitfor " + s.path + ": it did not come; going on");
            // Cleared so that the next waitfor gets its own full time limit.
            gScript.waitForEnd = {};
            break;
        }
        case Step::Shot:
            TakeScreenshot(s.path);
            break;
        case Step::Dump: {
            std::string error;
            if (!WinceDumpWindows(s.path, &error)) ScriptMessage("dump " + s.path + ": " + error);
            break;
        }
        case Step::Sip:
            WinceSipSet(s.on);
            break;
        case Step::Card: {
            std::string error;
            if (!WinceScriptCard(s.on, &error)) ScriptMessage(std::string("card ") + (s.on ? "in" : "out") + ": " + error);
            break;
        }
        case Step::KillAt:
            // Ends the program as a kill would, with the status a shell gives a SIGKILL.
            WinceInjectExitAtWrite(static_cast<unsigned>(s.ms), 128 + 9);
            break;
        case Step::Stay:
            // Steps behind a stay are never run; the program is left running for its user.
            gScript.next = gScript.steps.size();
            gScript.staying = true;
            break;
        case Step::Quit:
            // Skips whatever follows the quit.
            gScript.next = gScript.steps.size();
            if (!gScript.screenshot.empty()) TakeScreenshot(gScript.screenshot);
            BeginQuit();
            break;
        }
        return true;
    }
    // Running out of steps ends the program just as a quit does.
    if (!gScript.screenshot.empty()) TakeScreenshot(gScript.screenshot);
    BeginQuit();
    return true;
}

bool WinceInputSkipsIdleTime() { return gScript.active && gScript.skipIdleTime && !gScript.staying; }

// How long the caller may sleep before the script needs it again: with waitUntil at 1500 and the
// clock at 1200 it is 300, and 0 once the moment has passed. -1 means the script sets no limit.
int WinceInputWaitMs() {
    uint64_t now = WinceNowMs();
    if (gScript.waitUntil) return gScript.waitUntil > now ? static_cast<int>(gScript.waitUntil - now) : 0;
    if (gScript.quitting && !gScript.forced)
        return gScript.quitDeadline > now ? static_cast<int>(gScript.quitDeadline - now) : 0;
    return -1;
}

bool WinceCheckInputScript(const std::string& text, std::string* error) {
    std::vector<Step> steps;
    // A local string, because error may be null while ParseScript needs somewhere to write. On
    // success the caller's string is emptied.
    std::string e;
    bool ok = ParseScript(text, &steps, &e);
    if (error) *error = e;
    return ok;
}

UINT WinceKeyFromName(const std::string& name) {
    // The cast keeps bytes above 127 from turning negative; they match no key and give 0.
    if (name.size() == 1) return KeyForChar(static_cast<unsigned char>(name[0]));
    std::string n = Lower(name);
    for (const KeyName& k : kKeyNames)
        if (n == k.name) return k.vk;
    if (n.size() >= 2 && n[0] == 'f') {
        long f;
        // f1 to f12 only: f5 gives VK_F1 + 4, while f13 fails and falls through to 0.
        if (ParseInt(n.substr(1), 1, 12, &f)) return static_cast<UINT>(VK_F1 + f - 1);
    }
    return 0;
}

// ---------------------------------------------------------------------------

SHORT GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    SHORT r = 0;
    // The pen stands in for the left mouse button, whose state is not kept in the key table.
    bool down = vk == VK_LBUTTON ? gPenDown : gKeyDown[vk];
    if (down) r = static_cast<SHORT>(0x8000);
    // The low bit reports a press since the last call for this key, even if the key is up again;
    // asking clears it.
    if (gKeyPressedSince[vk]) r |= 1;
    gKeyPressedSince[vk] = false;
    return r;
}

// Unlike GetAsyncKeyState, this leaves the pressed-since mark alone.
SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    bool down = vk == VK_LBUTTON ? gPenDown : gKeyDown[vk];
    return down ? static_cast<SHORT>(0x8000) : 0;
}

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
    if (hwnd && !WinceLocalWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The first registration keeps a key combination, whichever window asks for it next.
    for (const HotKey& k : gHotKeys)
        if (k.vk == (vk & 0xff) && k.modifiers == (modifiers & ~MOD_KEYUP)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    // Stored without MOD_KEYUP, because CurrentModifiers never yields that bit and the entry would
    // not match otherwise.
    gHotKeys.push_back(HotKey{hwnd, id, modifiers & ~MOD_KEYUP, vk & 0xff});
    return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
    // Both window and id must match; FALSE means there was no such hot key.
    auto n = std::erase_if(gHotKeys, [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; });
    return n ? TRUE : FALSE;
}

BOOL GetCursorPos(LPPOINT point) {
    // The position is that of the last pen event taken, so events still in the queue do not show
    // yet.
    if (!point) return FALSE;
    *point = gPen;
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = gCursor;
    gCursor = cursor;
    return old;
}

HCURSOR GetCursor() { return gCursor; }

// Returns the new count, which may go below zero: hiding from 0 gives -1.
int ShowCursor(BOOL show) { return show ? ++gCursorCount : --gCursorCount; }
