// pptxparts: drives the .pptx part storage through a script and prints what it holds.
//
//   pptxparts <package.pptx> [script]      (the script from standard input when not given)
//
// The package is copied into a scratch device folder. Script lines (one command each, '#' comments):
//   open <part> ro|rw        release <part>        flush        undo        redo
//   insert <part> <position> <text>                delete <part> <position> <count>
//       (consecutive insert/delete lines form one change)
//   suspend                  resume                kill         restore     print
// "kill" ends the run so far with SIGKILL (it runs in a child process); the lines after it run in a
// new process state, normally starting with "restore". "print" shows the part table, the archives and
// every part's SHA-256.
#include "slides/pptx/testing/PartsHarness.h"
#include "wince/testing/TestSupport.h"
#include "wince/Device.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace vistrel;

namespace {

struct Line {
    int number;
    std::vector<std::string> words;
    std::string text; // the rest of an insert line
};

std::vector<Line> ReadScript(std::istream& in) {
    std::vector<Line> lines;
    std::string raw;
    for (int n = 1; std::getline(in, raw); ++n) {
        if (raw.empty() || raw[0] == '#')
            continue;
        std::istringstream s(raw);
        Line line{n, {}, ""};
        std::string w;
        while (line.words.size() < 3 && s >> w)
            line.words.push_back(w);
        if (!line.words.empty() && line.words[0] == "insert") {
            std::getline(s >> std::ws, line.text);
        } else if (s >> w) {
            line.words.push_back(w);
        }
        if (!line.words.empty())
            lines.push_back(line);
    }
    return lines;
}

int Fail(const Line& line, QelError e) {
    std::fprintf(stderr, "line %d (%s): error 0x%08X\n", line.number, line.words[0].c_str(), e);
    return 1;
}

// Runs lines [from, to) on h; the edits of consecutive insert/delete lines form one change.
int RunLines(PartsHarness* h, const std::vector<Line>& lines, size_t from, size_t to) {
    std::vector<HarnessEdit> change;
    for (size_t i = from; i <= to; ++i) {
        const bool edit = i < to && (lines[i].words[0] == "insert" || lines[i].words[0] == "delete");
        if (!edit && !change.empty()) {
            if (QelError e = h->Change(change))
                return Fail(lines[i - 1], e);
            change.clear();
        }
        if (i == to)
            break;
        const Line& line = lines[i];
        const std::string& op = line.words[0];
        auto arg = [&](size_t k) { return k < line.words.size() ? line.words[k] : std::string(); };
        QelError e = kQelOk;
        if (edit) {
            HarnessEdit x;
            x.part = arg(1);
            x.insert = op == "insert";
            x.position = uint32_t(std::strtoul(arg(2).c_str(), nullptr, 10));
            x.bytes = line.text;
            x.length = uint32_t(std::strtoul(arg(3).c_str(), nullptr, 10));
            change.push_back(x);
            continue;
        }
        if (op == "open")
            e = h->Open(arg(1), arg(2) == "ro" ? 0 : 1);
        else if (op == "release")
            e = h->Release(arg(1));
        else if (op == "flush")
            e = h->FlushIdle();
        else if (op == "undo")
            e = h->Undo();
        else if (op == "redo")
            e = h->Redo();
        else if (op == "suspend")
            e = h->Suspend();
        else if (op == "resume")
            e = h->Resume();
        else if (op == "restore")
            e = h->Restore();
        else if (op == "print")
            std::cout << h->Report() << std::flush;
        else {
            std::fprintf(stderr, "line %d: unknown command %s\n", line.number, op.c_str());
            return 2;
        }
        if (e)
            return Fail(line, e);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pptxparts <package.pptx> [script]\n");
        return 2;
    }
    std::vector<Line> lines;
    if (argc > 2) {
        std::ifstream in(argv[2]);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 2;
        }
        lines = ReadScript(in);
    } else {
        lines = ReadScript(std::cin);
    }
    char folder[] = "/tmp/pptxparts-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(std::string(folder) + "/Temp", ec);
    fs::create_directories(std::string(folder) + "/My Documents", ec);
    fs::copy_file(argv[1], std::string(folder) + "/My Documents/package.pptx", ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    WinceSetDeviceRoot(folder);
    int status = 0;
    size_t from = 0;
    bool started = false; // the first stretch starts the document
    for (;;) {
        size_t kill = from;
        while (kill < lines.size() && lines[kill].words[0] != "kill")
            ++kill;
        if (kill == lines.size()) {
            PartsHarness h("package.pptx");
            if (!started && (status = h.Start() ? 1 : 0))
                break;
            status = RunLines(&h, lines, from, kill);
            break;
        }
        std::fflush(nullptr);
        const int code = RunInChild([&] {
            PartsHarness h("package.pptx");
            if (!started && h.Start())
                EndChild(1);
            if (RunLines(&h, lines, from, kill))
                EndChild(1);
            std::fflush(nullptr);
            raise(SIGKILL);
        });
        if (code != 128 + SIGKILL) {
            status = 1;
            break;
        }
        std::cout << "killed at line " << lines[kill].number << "\n";
        started = true;
        from = kill + 1;
    }
    WinceSetDeviceRoot("");
    fs::remove_all(folder, ec);
    return status;
}
