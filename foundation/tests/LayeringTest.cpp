// The include layers of the whole tree, held in one table. Arrows point down only: the host layer, the
// foundation, the platform library, the shell, the workbook model both the spreadsheet and the slideshow
// use, then the programs; a program's folder reaches into no other program's; inside the programs the
// folders form layers of their own. At every depth, sibling folders never include each other in a
// circle, whatever their ranks.
// The same rules hold for the libraries a folder's CMakeLists.txt links. Tests, benchmarks, fuzz
// targets, tools and test support may reach up inside their own program (they build whole worlds to
// test a piece), but never across programs or up between top folders.
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
    {"wince", 0, nullptr},    {"foundation", 1, nullptr}, {"platformlib", 2, nullptr},
    {"appshell", 3, nullptr}, {"workbook", 4, nullptr},   {"word", 5, "Scribon"},
    {"sheet", 5, "Tallion"},  {"slides", 5, "Vistrel"},   {"pdfviewer", 5, "Folian"},
    {"pdfkit", 5, "Folian"},  {"archiver", 5, "Bundrel"},
};

// Known offenders: program folders that still reach into another program's folder, each with its reason.
// No program may include another's folder; these lines go when the shared code they name moves below
// both programs, and the test fails on a line the tree no longer needs.
struct KnownCrossing {
    const char* program; // the including program
    const char* folder;  // the folder of another program it reaches
    const char* reason;
};
const std::vector<KnownCrossing> kKnownCrossings = {};

// Known offenders: sibling folders that still include each other in a circle, each with its reason. A
// circle found among (some of) the folders of a line is reported by that line's name, not as a fault.
struct KnownCircle {
    const char* parent;
    std::vector<std::string> folders;
    const char* reason;
};
const std::vector<KnownCircle> kKnownCircles = {};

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
    {"word/model/records", 0},   // property records, the data object, the file information block
    {"word/model/streams", 0},   // the document's streams and their change notices
    {"word/model/formats", 0},   // character and paragraph formats, field values, font descriptions
    {"word/model", 1},  // the format-neutral model: plexes, journals, lists, bookmarks, messages, RTF
    {"word/doc", 2},    // the .doc model, its builder and the text converter
    {"word/docx", 3},   // the .docx model, over the .doc model's anchors
    {"word/layout", 4}, // blocks, render engine, views and windows
    {"word/app", 5},    // the document controller, dialogs, samples and Scribon itself
    // The workbook model both the spreadsheet and the slideshow use: base types -> engine -> file formats ->
    // document forwarding -> charts.
    {"workbook/base", 0}, // memory pool, strings, arrays, locale, dates, the BIFF8 string codec
    {"workbook/engine",
     1}, // cells, sheets, workbook, formulas, the chart record, the handles and their table
    {"workbook/fileio", 2}, // the .xls and .xlsx back-ends and their chart parts
    {"workbook/document",
     3},                   // the document interface, forwarding to the back-ends; installs the engine's table
    {"workbook/chart", 4}, // chart layout, drawing and hit tests
    // The spreadsheet, over the workbook model: editing -> program.
    {"sheet/edit", 5}, // undo journal, commands, sort, the edit session and sheet controller
    {"sheet/app", 6},  // the sheet view and Tallion itself
    // The slideshow: the model layer -> the .ppt and the Open XML models, side by side -> views -> program.
    {"slides/model", 0}, // the model interfaces, shape records, saved view state, notices and model services
    {"slides/ppt", 1},   // the .ppt model
    {"slides/pptx", 1},  // the Open XML model, behind the same interfaces
    {"slides/views", 2}, // rendering, layout and the slide, outline and notes views
    {"slides/app", 3},   // the document controller and Vistrel itself
    {"slides/tools", 3}, // the dump tool reads both models
};

// Folders of one layer that stand side by side and never include each other, whatever includes them both.
const std::pair<const char*, const char*> kSideBySide[] = {
    {"slides/ppt", "slides/pptx"}, // the two slide models, each over the model layer alone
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
        for (const KnownCrossing& known : kKnownCrossings)
            if (a.top->program == std::string(known.program) &&
                to.compare(0, strlen(known.folder) + 1, std::string(known.folder) + "/") == 0)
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
        for (const auto& [one, other] : kSideBySide)
            if (!a.testCode &&
                ((a.inner->prefix == std::string(one) && b.inner->prefix == std::string(other)) ||
                 (a.inner->prefix == std::string(other) && b.inner->prefix == std::string(one))))
                return std::string("reaches from ") + a.inner->prefix + " into " + b.inner->prefix +
                       ", which stands beside it";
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

// ---- Circles between sibling folders ----

// An include or link between two folders, seen as an arrow between the two sibling folders below their
// deepest shared folder: slides/ppt/A.cpp -> slides/model/records/B.h runs from ppt to model inside
// slides. None when one file sits in the other's folder or above it: a folder's own files are no
// sibling of its sub-folders.
struct SiblingArrow {
    std::string parent; // the shared folder, empty for the top folders
    std::string from;
    std::string to;
};

bool SiblingArrowOf(const std::string& fromFile, const std::string& toFile, SiblingArrow* arrow) {
    auto folders = [](const std::string& path) {
        std::vector<std::string> parts;
        for (size_t at = 0, slash; (slash = path.find('/', at)) != std::string::npos; at = slash + 1)
            parts.push_back(path.substr(at, slash - at));
        return parts;
    };
    std::vector<std::string> a = folders(fromFile);
    std::vector<std::string> b = folders(toFile);
    size_t shared = 0;
    while (shared < a.size() && shared < b.size() && a[shared] == b[shared])
        ++shared;
    if (shared == a.size() || shared == b.size())
        return false;
    arrow->parent.clear();
    for (size_t i = 0; i < shared; ++i)
        arrow->parent += (i ? "/" : "") + a[i];
    arrow->from = a[shared];
    arrow->to = b[shared];
    return true;
}

// The arrows between sibling folders, each with the first place that draws it.
using SiblingArrows = std::map<std::string, std::map<std::pair<std::string, std::string>, std::string>>;

// The sibling arrow an include or link draws, with where it is drawn; false for none.
bool SiblingArrowAt(const std::string& from, const std::string& to, SiblingArrow* arrow) {
    Place a = PlaceOf(from);
    Place b = PlaceOf(to);
    // Test code may reach up inside its program, so its arrows close no circle.
    return a.top && b.top && !a.testCode && SiblingArrowOf(from, to, arrow);
}

void AddSiblingArrow(SiblingArrows* arrows, const SiblingArrow& arrow, const std::string& where) {
    (*arrows)[arrow.parent].emplace(std::make_pair(arrow.from, arrow.to), where);
}

// The circles among one folder's sub-folders: each strongly connected set of more than one folder.
std::vector<std::vector<std::string>>
Circles(const std::map<std::pair<std::string, std::string>, std::string>& arrows) {
    std::map<std::string, std::vector<std::string>> next;
    for (const auto& [pair, where] : arrows) {
        next[pair.first].push_back(pair.second);
        next[pair.second];
    }
    // Tarjan's algorithm; the graphs are a dozen folders at most, so recursion is shallow.
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::vector<std::string> stack;
    std::map<std::string, bool> onStack;
    std::vector<std::vector<std::string>> circles;
    int counter = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
        for (const std::string& w : next[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack[w]) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v])
            return;
        std::vector<std::string> circle;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack[w] = false;
            circle.push_back(w);
        } while (w != v);
        if (circle.size() > 1) {
            std::sort(circle.begin(), circle.end());
            circles.push_back(circle);
        }
    };
    for (const auto& [v, unused] : next)
        if (!index.count(v))
            visit(v);
    std::sort(circles.begin(), circles.end());
    return circles;
}

// The known offender that names a circle, or null.
const KnownCircle* KnownCircleOf(const std::string& parent, const std::vector<std::string>& circle) {
    for (const KnownCircle& known : kKnownCircles)
        if (parent == known.parent &&
            std::all_of(circle.begin(), circle.end(), [&](const std::string& folder) {
                return std::find(known.folders.begin(), known.folders.end(), folder) != known.folders.end();
            }))
            return &known;
    return nullptr;
}

// A finding for each circle between sibling folders, naming the arrows that close it; circles of the
// known offenders go to `knownMet` by their parent folder instead.
void FindCircles(const SiblingArrows& arrows, std::vector<Finding>* findings,
                 std::vector<std::string>* knownMet) {
    for (const auto& [parent, folderArrows] : arrows)
        for (const std::vector<std::string>& circle : Circles(folderArrows)) {
            if (const KnownCircle* known = KnownCircleOf(parent, circle)) {
                if (knownMet)
                    knownMet->push_back(known->parent);
                continue;
            }
            std::string folders;
            std::string through;
            for (const std::string& folder : circle)
                folders += (folders.empty() ? "" : ", ") + folder;
            for (const auto& [pair, where] : folderArrows)
                if (std::binary_search(circle.begin(), circle.end(), pair.first) &&
                    std::binary_search(circle.begin(), circle.end(), pair.second))
                    through += "; " + pair.first + " -> " + pair.second + " at " + where;
            findings->push_back({(parent.empty() ? "" : parent + "/"),
                                 "sibling folders " + folders + " include each other in a circle" + through});
        }
}

// The findings over a tree: includes and links against the table, then circles between sibling folders.
// `knownCirclesMet`, when given, receives the parent folder of each known offender's circle met.
std::vector<Finding> Check(const Tree& tree, size_t* sourcesSeen, size_t* linksSeen,
                           std::vector<std::string>* knownCirclesMet = nullptr) {
    std::vector<Finding> findings;
    SiblingArrows siblingArrows;
    std::map<std::string, std::string> folderOfTarget;
    std::vector<Link> links;
    *sourcesSeen = 0;
    *linksSeen = 0;
    for (const std::string& rel : Files(tree.root)) {
        const bool injected = rel == tree.injectedFile;
        if (!rel.ends_with("CMakeLists.txt")) {
            ++*sourcesSeen;
            // A file as it stands is judged once; an injected line is judged on its own.
            struct Judged {
                std::vector<Finding> findings;
                std::vector<std::pair<SiblingArrow, std::string>>
                    arrows; // each arrow once, where first drawn
            };
            static std::map<std::string, Judged> judged;
            std::string key = tree.root.string() + "/" + rel;
            auto known = judged.find(key);
            if (known == judged.end()) {
                Judged own;
                for (const auto& [number, to] : Source(tree.root, rel).includes) {
                    std::string where = rel + ":" + std::to_string(number);
                    // An include that breaks the table is reported once, as such, and not again as the
                    // arrow that closes a circle.
                    if (std::string why = FolderBreach(rel, to); !why.empty())
                        own.findings.push_back({where, to + ": " + why});
                    else if (SiblingArrow arrow;
                             SiblingArrowAt(rel, to, &arrow) &&
                             std::none_of(own.arrows.begin(), own.arrows.end(), [&](const auto& seen) {
                                 return seen.first.parent == arrow.parent && seen.first.to == arrow.to;
                             }))
                        own.arrows.emplace_back(arrow, where);
                }
                known = judged.emplace(key, std::move(own)).first;
            }
            findings.insert(findings.end(), known->second.findings.begin(), known->second.findings.end());
            for (const auto& [arrow, where] : known->second.arrows)
                AddSiblingArrow(&siblingArrows, arrow, where);
            std::string to = injected ? IncludedPath(tree.injectedLine) : std::string();
            std::string where = rel + ":" + std::to_string(Source(tree.root, rel).lineCount + 1);
            if (std::string why = to.empty() ? "" : FolderBreach(rel, to); !why.empty())
                findings.push_back({where, to + ": " + why});
            else if (SiblingArrow arrow; !to.empty() && SiblingArrowAt(rel, to, &arrow))
                AddSiblingArrow(&siblingArrows, arrow, where);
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
        else if (SiblingArrow arrow;
                 SiblingArrowAt(l.folder + "/CMakeLists.txt", library->second + "/CMakeLists.txt", &arrow))
            AddSiblingArrow(&siblingArrows, arrow, l.where);
    }
    FindCircles(siblingArrows, &findings, knownCirclesMet);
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
    // Each tree its own folder: the checker keeps what it read of a folder for the test program's life.
    explicit SyntheticTree(const std::string& name) : root_(fs::path(ScratchDir()) / name) {
        fs::remove_all(root_);
    }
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
    SyntheticTree t("layering-breaches");
    t.Write("foundation/A.cpp", "#include \"wince/WinTypes.h\"\n  #  include <appshell/AppShell.h>\n");
    t.Write("pdfviewer/B.cpp",
            "#include \"appshell/AppShell.h\"\n#include \"word/model/interface/IModel.h\"\n");
    t.Write("word/model/model/C.cpp",
            "#include \"word/model/records/DFib.h\"\n#include \"word/doc/DStsh.h\"\n");
    t.Write("word/model/model/tests/CTest.cpp",
            "#include \"word/doc/DStsh.h\"\n#include \"sheet/edit/Journal.h\"\n");
    t.Write("workbook/engine/D.cpp",
            "#include \"workbook/base/WStr.h\"\n// #include \"workbook/fileio/X.h\"\n"
            "#include \"workbook/chart/ChartLayer.h\"\n");
    t.Write("workbook/newfolder/E.cpp", "#include \"workbook/base/WStr.h\"\n");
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
        "word/model/model/C.cpp:2: word/doc/DStsh.h: reaches up from word/model to word/doc\n"
        "word/model/model/tests/CTest.cpp:2: sheet/edit/Journal.h: crosses from Scribon into Tallion\n"
        "workbook/engine/D.cpp:3: workbook/chart/ChartLayer.h: reaches up from workbook/engine to "
        "workbook/chart\n"
        "workbook/newfolder/E.cpp:1: workbook/base/WStr.h: sits in no layer of the table\n"
        "word/model/CMakeLists.txt:2: word_model links word_doc: reaches up from word/model to word/doc\n");
}

// Sibling folders at any depth may not include each other in a circle, whatever their ranks; a program's
// folder may not include another program's, save the known offenders of the table.
TEST(Layering, CheckerFindsCirclesAndCrossings) {
    SyntheticTree t("layering-circles");
    // A circle of two folders of one layer.
    t.Write("workbook/engine/formula/F.cpp", "#include \"workbook/engine/charts/C.h\"\n");
    t.Write("workbook/engine/charts/C.cpp", "#include \"workbook/engine/formula/F.h\"\n");
    // A circle of three folders, two levels below the layer's folder.
    t.Write("word/model/records/a/A.cpp", "#include \"word/model/records/b/B.h\"\n");
    t.Write("word/model/records/b/B.cpp", "#include \"word/model/records/c/C.h\"\n");
    t.Write("word/model/records/c/C.cpp", "#include \"word/model/records/a/A.h\"\n");
    // One way only, and a circle that only test code closes: no circle.
    t.Write("workbook/fileio/xls/X.cpp", "#include \"workbook/fileio/xlsx/Y.h\"\n");
    t.Write("sheet/edit/undo/U.cpp", "#include \"sheet/edit/redo/R.h\"\n");
    t.Write("sheet/edit/redo/tests/RTest.cpp", "#include \"sheet/edit/undo/U.h\"\n");
    // A folder's own files and its sub-folders are no siblings.
    t.Write("sheet/app/T.cpp", "#include \"sheet/app/view/V.h\"\n");
    t.Write("sheet/app/view/V.cpp", "#include \"sheet/app/T.h\"\n");
    // A circle of two folders of a layer with no inner layers.
    t.Write("platformlib/metafile/M.cpp", "#include \"platformlib/pictures/P.h\"\n");
    t.Write("platformlib/pictures/P.cpp", "#include \"platformlib/metafile/M.h\"\n");
    // Two libraries linking each other.
    t.Write("workbook/chart/draw/CMakeLists.txt",
            "add_library(chart_draw STATIC D.cpp)\ntarget_link_libraries(chart_draw PUBLIC chart_hit)\n");
    t.Write("workbook/chart/hit/CMakeLists.txt",
            "add_library(chart_hit STATIC H.cpp)\ntarget_link_libraries(chart_hit PUBLIC chart_draw)\n");
    // Programs: one crossing into another program's folder, two reaching the workbook model below them
    // both, and the workbook model reaching up into the spreadsheet program.
    t.Write("slides/app/V.cpp", "#include \"word/app/ScribonStart.h\"\n");
    t.Write("slides/pptx/P.cpp", "#include \"workbook/base/WStr.h\"\n");
    t.Write("sheet/edit/S.cpp", "#include \"workbook/chart/ChartLayer.h\"\n");
    t.Write("word/app/W.cpp", "#include \"sheet/edit/Journal.h\"\n");
    t.Write("workbook/chart/C.cpp", "#include \"sheet/app/TlyTable.h\"\n");
    size_t sources = 0;
    size_t links = 0;
    std::vector<std::string> knownMet;
    std::string report = Report(Check(Tree{t.root(), "", ""}, &sources, &links, &knownMet));
    EXPECT_EQ(
        report,
        "slides/app/V.cpp:1: word/app/ScribonStart.h: crosses from Vistrel into Scribon\n"
        "word/app/W.cpp:1: sheet/edit/Journal.h: crosses from Scribon into Tallion\n"
        "workbook/chart/C.cpp:1: sheet/app/TlyTable.h: reaches up from workbook to sheet\n"
        "platformlib/: sibling folders metafile, pictures include each other in a circle; metafile -> "
        "pictures at platformlib/metafile/M.cpp:1; pictures -> metafile at platformlib/pictures/P.cpp:1\n"
        "word/model/records/: sibling folders a, b, c include each other in a circle; a -> b at "
        "word/model/records/a/A.cpp:1; b -> c at word/model/records/b/B.cpp:1; c -> a at "
        "word/model/records/c/C.cpp:1\n"
        "workbook/chart/: sibling folders draw, hit include each other in a circle; draw -> hit at "
        "workbook/chart/draw/CMakeLists.txt:2; hit -> draw at workbook/chart/hit/CMakeLists.txt:2\n"
        "workbook/engine/: sibling folders charts, formula include each other in a circle; charts -> "
        "formula at workbook/engine/charts/C.cpp:1; formula -> charts at workbook/engine/formula/F.cpp:1\n");
    EXPECT_EQ(knownMet, std::vector<std::string>{});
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
        {"workbook/base/WStr.cpp", "workbook/engine/CellValue.h"},
        {"workbook/engine/MemSheet.cpp", "workbook/fileio/XlsDocument.h"},
        {"workbook/engine/CalcChain.cpp", "workbook/document/Document.h"},
        {"workbook/fileio/XlsSave.cpp", "workbook/document/DocumentServices.h"},
        {"workbook/engine/formula/Formula.cpp", "workbook/chart/ChartLayer.h"},
        {"workbook/fileio/XlsOpen.cpp", "workbook/document/Document.cpp"},
        {"workbook/document/Document.cpp", "workbook/chart/ChartLayer.h"},
        {"workbook/chart/ChartLayer.cpp", "sheet/edit/Journal.h"},
        {"sheet/edit/Journal.cpp", "sheet/app/TlyTable.h"},
        {"slides/model/PptAutoNumber.cpp", "slides/ppt/DPowerPointFile.h"},
        {"slides/model/viewstate/ViewState.cpp", "slides/pptx/DXmlPowerPointFile.h"},
        {"slides/ppt/PptStructure.cpp", "slides/views/DWindow.h"},
        {"slides/pptx/XmlValues.cpp", "slides/app/DVistrelMainView.h"},
        {"slides/views/DWindow.cpp", "slides/app/DVistrelMainView.h"},
        // The two slide models stand side by side.
        {"slides/pptx/DXmlPowerPointFile.cpp", "slides/ppt/DPowerPointFile.h"},
        {"slides/ppt/DPowerPointFile.cpp", "slides/pptx/DXmlPowerPointFile.h"},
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
    // A link line added to a lower folder's CMakeLists.txt: each layer of the spreadsheet is a library
    // of its own, so a link up between them is seen too.
    const Case links[] = {
        {"word/model/lists/CMakeLists.txt", "target_link_libraries(word_lists PUBLIC word_doc)"},
        {"workbook/engine/CMakeLists.txt", "target_link_libraries(sheet_engine PUBLIC sheet_document)"},
        {"workbook/fileio/CMakeLists.txt", "target_link_libraries(sheet_fileio PUBLIC sheet_document)"},
        {"workbook/document/CMakeLists.txt", "target_link_libraries(sheet_document PUBLIC sheet_chart)"},
    };
    for (const Case& c : links) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.include);
        Tree tree{SourceDir(), c.file, c.include};
        size_t sources = 0;
        size_t links = 0;
        std::vector<Finding> findings = Check(tree, &sources, &links);
        ASSERT_EQ(findings.size(), 1u) << Report(findings);
        std::string line = c.include;
        std::string target = line.substr(line.find('(') + 1, line.find(' ') - line.find('(') - 1);
        std::string library = line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2);
        EXPECT_NE(findings[0].what.find(target + " links " + library), std::string::npos) << findings[0].what;
    }
}

// An include added to the real tree that closes a circle between sibling folders of one layer is found,
// and found alone.
TEST(Layering, OneInjectedCircleIsFound) {
    struct Case {
        const char* file;
        const char* include;
    };
    const Case cases[] = {
        // charts already include formula.
        {"workbook/engine/formula/Formula.cpp", "workbook/engine/charts/ChartModel.h"},
        // The metafile players draw through the pictures' raster drawing; the dispatch that calls the players
        // sits above them both.
        {"platformlib/pictures/GraphicSniff.cpp", "platformlib/metafile/PictReader.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.include);
        ASSERT_TRUE(fs::exists(fs::path(SourceDir()) / c.file));
        Tree tree{SourceDir(), c.file, std::string("#include \"") + c.include + "\""};
        size_t sources = 0;
        size_t links = 0;
        std::vector<Finding> findings = Check(tree, &sources, &links);
        ASSERT_EQ(findings.size(), 1u) << Report(findings);
        EXPECT_NE(findings[0].what.find(std::string(" at ") + c.file + ":"), std::string::npos)
            << findings[0].what;
    }
}

// The known offenders are reported by name while the tree still needs them; a line the tree no longer
// needs fails, so that it is deleted rather than left to let a new offender in.
TEST(Layering, KnownOffendersAreStillNeeded) {
    std::map<std::string, size_t> uses;
    for (const std::string& rel : Files(SourceDir())) {
        if (rel.ends_with("CMakeLists.txt"))
            continue;
        Place place = PlaceOf(rel);
        if (!place.top || !place.top->program)
            continue;
        for (const auto& [number, to] : Source(SourceDir(), rel).includes)
            for (const KnownCrossing& known : kKnownCrossings)
                if (place.top->program == std::string(known.program) &&
                    to.compare(0, strlen(known.folder) + 1, std::string(known.folder) + "/") == 0)
                    ++uses[std::string(known.program) + " -> " + known.folder];
    }
    for (const KnownCrossing& known : kKnownCrossings) {
        std::string name = std::string(known.program) + " -> " + known.folder;
        std::cout << "known offender: " << name << " (" << uses[name] << " includes): " << known.reason
                  << "\n";
        EXPECT_GT(uses[name], 0u) << name << " is no longer needed: delete its line";
    }
    Tree tree{SourceDir(), "", ""};
    size_t sources = 0;
    size_t links = 0;
    std::vector<std::string> met;
    Check(tree, &sources, &links, &met);
    for (const KnownCircle& known : kKnownCircles) {
        std::cout << "known offender: the circle among the folders of " << known.parent
                  << "/: " << known.reason << "\n";
        EXPECT_NE(std::find(met.begin(), met.end(), known.parent), met.end())
            << known.parent << "/ has no circle left: delete its line";
    }
}
