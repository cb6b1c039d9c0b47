// The include layers of the whole tree, held in one table. Arrows point down only: the host layer, the
// foundation, the platform library, the shell, then the programs; a program's folder reaches into no
// other program's; inside the word processor and the spreadsheet the folders form layers of their own.
// The same rules hold for the libraries a folder's CMakeLists.txt links. Tests, benchmarks, fuzz
// targets, tools and test support may reach up inside their own program (they build whole worlds to
// test a piece), but never across programs or up between top folders.
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- The table ----

struct TopFolder {
    const char* name;
    int rank;            // an include may point to a lower or equal rank only
    const char* program; // programs never include each other; null for the shared folders
};
// Folders not named here (third_party, resources, cmake, scripts, generated files) are no layer.
const TopFolder kTopFolders[] = {
    {"wince", 0, nullptr},      {"foundation", 1, nullptr}, {"platformlib", 2, nullptr},
    {"appshell", 3, nullptr},   {"word", 4, "Scribon"},     {"sheet", 4, "Tallion"},
    {"slides", 4, "Vistrel"},   {"pdfviewer", 4, "Folian"}, {"pdfkit", 4, "Folian"},
    {"archiver", 4, "Bundrel"},
};

// Shared targets one program may use of another's folder: (including program, included folder).
// A target two programs share is listed here by the change that makes it.
const std::vector<std::pair<std::string, std::string>> kSharedTargets = {
    // The slideshow draws the charts of its slides with the spreadsheet's chart engine, reading their
    // parts with the spreadsheet's chart-part reader; the engine's host services come with it.
    {"Vistrel", "sheet/base"},
    {"Vistrel", "sheet/engine"},
    {"Vistrel", "sheet/fileio"},
    {"Vistrel", "sheet/chart"},
};

// Test code that must reach up between top folders, with why: (folder of the tests, folder reached).
const std::vector<std::pair<std::string, std::string>> kTestsReachingUp = {
    // The platform library's load test loads it the way every program does, through the shell's binding.
    {"platformlib/factory/tests", "appshell/binding"},
};

// The layers inside a program's folder, lowest first: a folder belongs to its longest listed prefix,
// and every source folder of a layered program must have one. Folders of one layer include each
// other freely.
struct InnerLayer {
    const char* prefix;
    int rank;
};
const InnerLayer kInnerLayers[] = {
    // The word processor: records and base types -> model -> .doc -> .docx -> layout -> program.
    {"word/model/interface", 0}, // the model interface, story numbers and the story position mapper
    {"word/model/records", 0}, // property records, the data object, the file information block
    {"word/model/streams", 0}, // the document's streams and their change notices
    {"word/model/formats", 0}, // character and paragraph formats, field values, font descriptions
    {"word/model", 1},         // the format-neutral model: plexes, journals, lists, bookmarks, messages, RTF
    {"word/doc", 2},           // the .doc model, its builder and the text converter
    {"word/docx", 3},          // the .docx model, over the .doc model's anchors
    {"word/layout", 4},        // blocks, render engine, views and windows
    {"word/app", 5},           // the document controller, dialogs, samples and Scribon itself
    // The spreadsheet: base types -> engine -> file formats -> document forwarding -> charts -> editing ->
    // program.
    {"sheet/base", 0},     // memory pool, strings, arrays, locale, dates, the BIFF8 string codec
    {"sheet/engine", 1},   // cells, sheets, workbook, formulas, the chart record, the document interface
    {"sheet/fileio", 2},   // the .xls and .xlsx back-ends and their chart parts
    {"sheet/document", 3}, // the document interface's forwarding to the back-ends
    {"sheet/chart", 4},    // chart layout, drawing and hit tests
    {"sheet/edit", 5},     // undo journal, commands, sort, the edit session and sheet controller
    {"sheet/app", 6},      // the sheet view and Tallion itself
    // The slideshow: the model interfaces and the .ppt model -> the Open XML model -> views -> program.
    {"slides/ppt", 0},   // the interfaces every slideshow layer includes, and the .ppt model
    {"slides/pptx", 1},  // the Open XML model, beside the .ppt one behind the same interfaces
    {"slides/views", 2}, // rendering, layout and the slide, outline and notes views
    {"slides/views/records", 0}, // the records and callbacks the models fill and call: shapes, flat text, find
    {"slides/app", 3},   // the document controller and Vistrel itself
    {"slides/app/viewstate", 0}, // the saved view state, which the models write with their saved work
    {"slides/tools", 3}, // the dump tool reads both models
};

// ---- The checker ----

struct Place {
    const TopFolder* top = nullptr;
    const InnerLayer* inner = nullptr;
    bool testCode = false;
};

Place PlaceOf(const std::string& path) {
    Place place;
    std::string first = path.substr(0, path.find('/'));
    for (const TopFolder& top : kTopFolders)
        if (first == top.name)
            place.top = &top;
    size_t best = 0;
    for (const InnerLayer& layer : kInnerLayers) {
        std::string prefix = std::string(layer.prefix) + "/";
        if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() > best) {
            best = prefix.size();
            place.inner = &layer;
        }
    }
    std::string folders =
        "/" + path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/')) + "/";
    for (const char* part : {"/tests/", "/testing/", "/bench/", "/fuzz/", "/tools/"})
        if (folders.find(part) != std::string::npos)
            place.testCode = true;
    return place;
}

bool HasInnerLayers(const TopFolder* top) {
    for (const InnerLayer& layer : kInnerLayers) {
        std::string prefix = layer.prefix;
        if (prefix.compare(0, prefix.find('/'), top->name) == 0)
            return true;
    }
    return false;
}

// Why `from` (a file, or a folder for a link) may not reach `to`; empty when it may.
std::string Breach(const std::string& from, const std::string& to) {
    Place a = PlaceOf(from);
    Place b = PlaceOf(to);
    if (!a.top || !b.top)
        return "";
    if (b.top->rank > a.top->rank) {
        for (const auto& [tests, reached] : kTestsReachingUp)
            if (from.compare(0, tests.size() + 1, tests + "/") == 0 &&
                to.compare(0, reached.size() + 1, reached + "/") == 0)
                return "";
        return std::string("reaches up from ") + a.top->name + " to " + b.top->name;
    }
    if (a.top->program && b.top->program && std::string(a.top->program) != b.top->program) {
        for (const auto& [program, folder] : kSharedTargets)
            if (program == a.top->program && to.compare(0, folder.size() + 1, folder + "/") == 0)
                return "";
        return std::string("crosses from ") + a.top->program + " into " + b.top->program;
    }
    if (a.top == b.top && HasInnerLayers(a.top)) {
        if (!a.inner)
            return "sits in no layer of the table";
        if (!b.inner)
            return "reaches a folder in no layer of the table";
        if (!a.testCode && b.inner->rank > a.inner->rank)
            return std::string("reaches up from ") + a.inner->prefix + " to " + b.inner->prefix;
    }
    return "";
}

// Breach depends on the folders only: judged once per pair of folders.
std::string FolderBreach(const std::string& from, const std::string& to) {
    auto folder = [](const std::string& path) {
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    };
    static std::map<std::string, std::string> memo;
    std::string a = folder(from);
    std::string b = folder(to);
    std::string key = a + '\n' + b;
    auto known = memo.find(key);
    if (known == memo.end())
        known = memo.emplace(key, Breach(a + "f", b + "f")).first;
    return known->second;
}

// The path an include line names (quotes or angle brackets), or empty for any other line.
std::string IncludedPath(std::string_view line) {
    size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line[hash] != '#')
        return "";
    size_t include = line.find_first_not_of(" \t", hash + 1);
    if (include == std::string::npos || line.substr(include, 7) != "include")
        return "";
    size_t open = line.find_first_not_of(" \t", include + 7);
    if (open == std::string::npos || (line[open] != '"' && line[open] != '<'))
        return "";
    size_t close = line.find(line[open] == '"' ? '"' : '>', open + 1);
    return close == std::string::npos ? "" : std::string(line.substr(open + 1, close - open - 1));
}

struct Finding {
    std::string where; // file:line
    std::string what;
};

struct Tree {
    fs::path root;
    // A line added to one file as if it were there (after its last line), to prove the checker sees it.
    std::string injectedFile;
    std::string injectedLine;
};

bool IsSource(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".c" || ext == ".inc";
}

// A file's lines as they stand. Files are read once per test program: the injection test walks the
// tree many times.
std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    in.seekg(0, std::ios::end);
    text.resize(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(text.data(), std::streamsize(text.size()));
    return text;
}

// A file's lines as they stand (read once per test program: the injection test walks the tree many times).
const std::vector<std::string>& Lines(const fs::path& root, const std::string& rel) {
    static std::map<std::string, std::vector<std::string>> cache;
    std::string path = root.string() + "/" + rel;
    auto cached = cache.find(path);
    if (cached == cache.end()) {
        std::vector<std::string> lines;
        std::istringstream in(Text(path));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        cached = cache.emplace(path, std::move(lines)).first;
    }
    return cached->second;
}

// The include lines of a source file, (line number, path named), and its number of lines; read once.
struct SourceFacts {
    std::vector<std::pair<size_t, std::string>> includes;
    size_t lineCount = 0;
};
const SourceFacts& Source(const fs::path& root, const std::string& rel) {
    static std::map<std::string, SourceFacts> cache;
    std::string path = root.string() + "/" + rel;
    auto cached = cache.find(path);
    if (cached == cache.end()) {
        SourceFacts facts;
        std::string text = Text(path);
        std::string_view view(text);
        for (size_t at = 0; at < view.size();) {
            size_t end = std::min(view.find('\n', at), view.size());
            ++facts.lineCount;
            // Only a line whose first non-blank character is '#' can include.
            size_t first = view.find_first_not_of(" \t", at);
            if (first < end && view[first] == '#')
                if (std::string to = IncludedPath(view.substr(at, end - at)); !to.empty())
                    facts.includes.emplace_back(facts.lineCount, to);
            at = end + 1;
        }
        cached = cache.emplace(path, std::move(facts)).first;
    }
    return cached->second;
}

// Every file of the layered folders, relative to the root, sorted; build folders left out.
const std::vector<std::string>& Files(const fs::path& root) {
    static std::map<std::string, std::vector<std::string>> cache;
    auto cached = cache.find(root.string());
    if (cached != cache.end())
        return cached->second;
    std::vector<std::string>& files = cache[root.string()];
    for (const TopFolder& top : kTopFolders) {
        fs::path folder = root / top.name;
        if (!fs::is_directory(folder))
            continue;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it) {
            std::string name = it->path().filename().string();
            if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && (IsSource(it->path()) || name == "CMakeLists.txt"))
                files.push_back(it->path().lexically_relative(root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The link lines of every CMakeLists.txt: target -> folder that defines it, and each link.
struct Link {
    std::string folder; // of the CMakeLists.txt that writes the link
    std::string target;
    std::string library;
    std::string where;
};

std::string WithoutComments(const std::vector<std::string>& lines, std::vector<int>* lineOfChar) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i].substr(0, lines[i].find('#'));
        text += line + "\n";
        lineOfChar->insert(lineOfChar->end(), line.size() + 1, static_cast<int>(i + 1));
    }
    return text;
}

// The targets a CMakeLists.txt defines and the links it writes.
struct CMakeFacts {
    std::vector<std::string> targets;
    std::vector<Link> links;
};

CMakeFacts ReadCMake(const std::string& rel, const std::vector<std::string>& lines) {
    CMakeFacts facts;
    std::string folder = rel.substr(0, rel.rfind('/'));
    std::vector<int> lineOf;
    std::string text = WithoutComments(lines, &lineOf);
    static const std::regex define(R"(\badd_(?:library|executable)\(\s*([\w-]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), define); it != std::sregex_iterator(); ++it)
        facts.targets.push_back((*it)[1].str());
    static const std::regex link(R"(\btarget_link_libraries\(\s*([\w-]+)([^)]*)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
        std::istringstream words((*it)[2].str());
        std::string where = rel + ":" + std::to_string(lineOf[it->position()]);
        for (std::string word; words >> word;)
            if (word != "PUBLIC" && word != "PRIVATE" && word != "INTERFACE")
                facts.links.push_back({folder, (*it)[1].str(), word, where});
    }
    return facts;
}

std::vector<Finding> Check(const Tree& tree, size_t* sourcesSeen, size_t* linksSeen) {
    std::vector<Finding> findings;
    std::map<std::string, std::string> folderOfTarget;
    std::vector<Link> links;
    *sourcesSeen = 0;
    *linksSeen = 0;
    for (const std::string& rel : Files(tree.root)) {
        const bool injected = rel == tree.injectedFile;
        if (!rel.ends_with("CMakeLists.txt")) {
            ++*sourcesSeen;
            // A file as it stands is judged once; an injected line is judged on its own.
            static std::map<std::string, std::vector<Finding>> judged;
            std::string key = tree.root.string() + "/" + rel;
            auto known = judged.find(key);
            if (known == judged.end()) {
                std::vector<Finding> own;
                for (const auto& [number, to] : Source(tree.root, rel).includes)
                    if (std::string why = FolderBreach(rel, to); !why.empty())
                        own.push_back({rel + ":" + std::to_string(number), to + ": " + why});
                known = judged.emplace(key, std::move(own)).first;
            }
            findings.insert(findings.end(), known->second.begin(), known->second.end());
            std::string to = injected ? IncludedPath(tree.injectedLine) : std::string();
            if (std::string why = to.empty() ? "" : FolderBreach(rel, to); !why.empty())
                findings.push_back(
                    {rel + ":" + std::to_string(Source(tree.root, rel).lineCount + 1), to + ": " + why});
            continue;
        }
        // Read once per file as it stands; a file with an injected line is read afresh.
        static std::map<std::string, CMakeFacts> cache;
        std::string key = tree.root.string() + "/" + rel;
        CMakeFacts fresh;
        const CMakeFacts* facts = &fresh;
        if (injected) {
            std::vector<std::string> lines = Lines(tree.root, rel);
            lines.push_back(tree.injectedLine);
            fresh = ReadCMake(rel, lines);
        } else {
            auto cached = cache.find(key);
            if (cached == cache.end())
                cached = cache.emplace(key, ReadCMake(rel, Lines(tree.root, rel))).first;
            facts = &cached->second;
        }
        for (const std::string& target : facts->targets)
            folderOfTarget[target] = rel.substr(0, rel.rfind('/'));
        links.insert(links.end(), facts->links.begin(), facts->links.end());
    }
    for (const Link& l : links) {
        auto library = folderOfTarget.find(l.library);
        if (library == folderOfTarget.end())
            continue; // a system library or a test's own target
        ++*linksSeen;
        // A link is judged as an include from the linking folder's CMakeLists.txt into the library's folder.
        std::string why = FolderBreach(l.folder + "/CMakeLists.txt", library->second + "/CMakeLists.txt");
        if (!why.empty())
            findings.push_back({l.where, l.target + " links " + l.library + ": " + why});
    }
    return findings;
}

std::string Report(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings)
        text += f.where + ": " + f.what + "\n";
    return text;
}

// A small tree written under a temporary folder.
class SyntheticTree {
public:
    SyntheticTree() : root_(fs::path(ScratchDir()) / "layering-synthetic") { fs::remove_all(root_); }
    ~SyntheticTree() { fs::remove_all(root_); }
    void Write(const std::string& rel, const std::string& text) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << text;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

} // namespace

TEST(Layering, TreeFollowsTheTable) {
    Tree tree{SourceDir(), "", ""};
    size_t sources = 0;
    size_t links = 0;
    std::vector<Finding> findings = Check(tree, &sources, &links);
    // It read the tree, not an empty folder.
    EXPECT_GT(sources, 1000u);
    EXPECT_GT(links, 100u);
    EXPECT_EQ(Report(findings), "");
}

TEST(Layering, FoundationIncludesNothingAbove) {
    Tree tree{SourceDir(), "", ""};
    size_t sources = 0;
    size_t links = 0;
    std::string offenders;
    for (const Finding& f : Check(tree, &sources, &links))
        if (f.where.rfind("foundation/", 0) == 0)
            offenders += f.where + ": " + f.what + "\n";
    EXPECT_EQ(offenders, "");
}

// The checker sees what it looks for: over a small tree holding one arrow of each kind.
TEST(Layering, CheckerFindsEachKindOfBreach) {
    SyntheticTree t;
    t.Write("foundation/A.cpp", "#include \"wince/WinTypes.h\"\n  #  include <appshell/AppShell.h>\n");
    t.Write("pdfviewer/B.cpp", "#include \"appshell/AppShell.h\"\n#include \"word/model/interface/IModel.h\"\n");
    t.Write("word/model/model/C.cpp",
            "#include \"word/model/records/DFib.h\"\n#include \"word/doc/DStsh.h\"\n");
    t.Write("word/model/model/tests/CTest.cpp",
            "#include \"word/doc/DStsh.h\"\n#include \"sheet/base/WStr.h\"\n");
    t.Write("sheet/engine/D.cpp", "#include \"sheet/base/WStr.h\"\n// #include \"sheet/fileio/X.h\"\n"
                                  "#include \"sheet/chart/ChartLayer.h\"\n");
    t.Write("sheet/newfolder/E.cpp", "#include \"sheet/base/WStr.h\"\n");
    t.Write("word/model/CMakeLists.txt", "add_library(word_model STATIC C.cpp)\n"
                                         "target_link_libraries(word_model PUBLIC foundation # word_doc\n"
                                         "  word_doc)\n");
    t.Write("word/doc/CMakeLists.txt",
            "add_library(word_doc STATIC D.cpp)\ntarget_link_libraries(word_doc PUBLIC word_model)\n");
    t.Write("foundation/CMakeLists.txt", "add_library(foundation STATIC A.cpp)\n");
    size_t sources = 0;
    size_t links = 0;
    std::string report = Report(Check(Tree{t.root(), "", ""}, &sources, &links));
    EXPECT_EQ(sources, 6u);
    EXPECT_EQ(links, 3u);
    EXPECT_EQ(
        report,
        "foundation/A.cpp:2: appshell/AppShell.h: reaches up from foundation to appshell\n"
        "pdfviewer/B.cpp:2: word/model/interface/IModel.h: crosses from Folian into Scribon\n"
        "sheet/engine/D.cpp:3: sheet/chart/ChartLayer.h: reaches up from sheet/engine to sheet/chart\n"
        "sheet/newfolder/E.cpp:1: sheet/base/WStr.h: sits in no layer of the table\n"
        "word/model/model/C.cpp:2: word/doc/DStsh.h: reaches up from word/model to word/doc\n"
        "word/model/model/tests/CTest.cpp:2: sheet/base/WStr.h: crosses from Scribon into Tallion\n"
        "word/model/CMakeLists.txt:2: word_model links word_doc: reaches up from word/model to word/doc\n");
}

// And over the real tree: one upward include added to one file, for every pair of layers the table
// orders, is found, and found alone.
TEST(Layering, OneInjectedUpwardIncludeIsFound) {
    struct Case {
        const char* file;
        const char* include;
    };
    const Case cases[] = {
        {"foundation/ErrorCodes.cpp", "platformlib/canvas/DCanvasWin32.h"},
        {"platformlib/canvas/DCanvasWin32.h", "appshell/AppShell.h"},
        {"appshell/AppShell.cpp", "word/model/interface/IModel.h"},
        {"pdfviewer/FolianViewing.cpp", "word/model/messages/DDataChangeMessage.h"},
        {"word/model/records/DFib.cpp", "word/model/model/DWordState.h"},
        {"word/model/interface/StoryCpMapper.cpp", "word/model/plex/DPlex.h"},
        {"word/model/model/DWordState.h", "word/doc/DStsh.h"},
        {"word/model/lists/DSttbf.cpp", "word/docx/XmlTag.h"},
        {"word/doc/DStsh.cpp", "word/docx/XmlTag.h"},
        {"word/docx/XmlTag.cpp", "word/layout/DCanvasManager.h"},
        {"word/layout/DCanvasManager.cpp", "word/app/controller/DWordDocController.h"},
        {"appshell/caret/DCursor.cpp", "word/layout/DCanvasManager.h"},
        {"appshell/workfiles/TempFiles.cpp", "slides/app/DVistrelMainView.h"},
        {"sheet/base/WStr.cpp", "sheet/engine/CellValue.h"},
        {"sheet/engine/MemSheet.cpp", "sheet/fileio/XlsDocument.h"},
        {"sheet/engine/formula/Formula.cpp", "sheet/chart/ChartLayer.h"},
        {"sheet/fileio/XlsOpen.cpp", "sheet/document/Document.cpp"},
        {"sheet/document/Document.cpp", "sheet/chart/ChartLayer.h"},
        {"sheet/chart/ChartLayer.cpp", "sheet/edit/Journal.h"},
        {"sheet/edit/Journal.cpp", "sheet/app/TlyTable.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.include);
        ASSERT_TRUE(fs::exists(fs::path(SourceDir()) / c.file));
        Tree tree{SourceDir(), c.file, std::string("#include \"") + c.include + "\""};
        size_t sources = 0;
        size_t links = 0;
        std::vector<Finding> findings = Check(tree, &sources, &links);
        ASSERT_EQ(findings.size(), 1u) << Report(findings);
        EXPECT_EQ(findings[0].where.substr(0, findings[0].where.rfind(':')), c.file);
    }
    // A link line added to a lower folder's CMakeLists.txt.
    Tree tree{SourceDir(), "word/model/lists/CMakeLists.txt",
              "target_link_libraries(word_lists PUBLIC word_doc)"};
    size_t sources = 0;
    size_t links = 0;
    std::vector<Finding> findings = Check(tree, &sources, &links);
    ASSERT_EQ(findings.size(), 1u) << Report(findings);
    EXPECT_NE(findings[0].what.find("word_lists links word_doc"), std::string::npos);
}
