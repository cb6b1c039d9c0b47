// Tests of the zip engine against archives made by python's zipfile and Info-ZIP,
// and against a table of hostile archives.
#include "archiver/ZipEngine.h"
#include "wince/Files.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Walks the UTF-16 text up to its null and joins surrogate pairs before encoding, so names compare
// as UTF-8 bytes. A null text pointer gives an empty string. The const_cast only serves the
// GetWideText call.
std::string Utf8(const VString& s) {
    std::string out;
    const WCHAR* w = const_cast<VString&>(s).GetWideText();
    for (uint32_t i = 0; w && w[i]; ++i) {
        uint32_t c = w[i];
        // A high surrogate is combined with the unit after it, and both are consumed. For D83D
        // DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate right before the null
        // is encoded by itself, so the loop never steps over the terminator.
        if (c >= 0xD800 && c < 0xDC00 && w[i + 1]) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        char buf[4];
        out.append(buf, VString::EncodeUtf8Char(c, buf));
    }
    return out;
}

// Widens byte by byte, so each char becomes one UTF-16 unit. That is right for ASCII only; a UTF-8
// name passed here would turn into several wrong characters.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The shell's "command -v" takes both a bare name, looked up on PATH, and an absolute path, so
// callers may pass either "zip" or "/usr/bin/python3".
bool HaveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Output and exit status of a shell command.
std::pair<int, std::string> RunShell(const std::string& command) {
    std::string out;
    const int code = RunHostCommand(command + " 2>&1", &out);
    return {code, out};
}

// Runs a python snippet with the device folder as current folder.
bool RunPython(const TestDevice& device, const std::string& script) {
    // Each call overwrites the same make.py. It lies in the device root, which is also the
    // script's current folder, so a file the script writes as 'plain.zip' is what the engine opens
    // as "/plain.zip".
    std::string path = device.HostPath("/make.py");
    if (!WriteHostFile(path, script))
        return false;
    std::string cmd = "cd '" + device.Root() + "' && /usr/bin/python3 make.py";
    // An uncaught python exception, including a failed check_call inside the script, gives a
    // nonzero exit status and thus false, which stops the calling test at its ASSERT_TRUE.
    return system(cmd.c_str()) == 0;
}

// Plays the user for the engine: answers password requests from a queue prepared by the test and
// records what it was asked. The default handlers return 0, so nothing is interrupted unless a
// test sets requestError or overrides a method.
struct Callback : IZipEngineCallback {
    std::deque<std::string> passwords; // "" = cancel
    std::vector<int> retries;
    std::vector<uint32_t> progress;
    QelError requestError = 0;
    QelError RequestPassword(const VString*, int retry, uint8_t* cancelled, char** password) override {
        // Recorded before any early return, so a request that is refused or cancelled still shows
        // up in the list.
        retries.push_back(retry);
        if (requestError)
            return requestError;
        // An empty queue cancels just like a queued "", so an engine that asks more often than the
        // test planned for gets a cancel instead of looping for ever.
        if (passwords.empty() || passwords.front().empty()) {
            if (!passwords.empty())
                passwords.pop_front();
            *cancelled = 1;
            return 0;
        }
        *password = strdup(passwords.front().c_str());
        passwords.pop_front();
        return 0;
    }
    QelError ShowCurrentEntry(const VString*) override { return 0; }
    QelError OnProgress(uint32_t percent) override {
        progress.push_back(percent);
        return 0;
    }
};

// "path/name size" for every file, "path/" for every folder, in tree order.
void Walk(DZipEngine& engine, std::vector<std::string>& out) {
    // Starts at the engine's current folder, so tests call it right after opening, while that is
    // the root. Files are put out before subfolders, then each subfolder is walked in depth. The
    // path already ends in '/', so names are appended to it directly. A failed ASSERT leaves only
    // the current level of the recursion.
    VString path;
    ASSERT_EQ(engine.GetCurrentPath(&path), 0u);
    out.push_back(Utf8(path));
    uint32_t files = 0, folders = 0;
    ASSERT_EQ(engine.GetFileCount(&files), 0u);
    ASSERT_EQ(engine.GetFolderCount(&folders), 0u);
    for (uint32_t i = 0; i < files; ++i) {
        VString name;
        uint64_t size = 0;
        ASSERT_EQ(engine.GetFileInfo(i, &name, nullptr, &size), 0u);
        out.push_back(Utf8(path) + Utf8(name) + " " + std::to_string(size));
    }
    for (uint32_t i = 0; i < folders; ++i) {
        ASSERT_EQ(engine.EnterFolder(i), 0u);
        Walk(engine, out);
        // Undoes EnterFolder: the next index counts within this folder, not within the one just
        // walked.
        engine.GoToParent();
    }
}

// The entries cover a folder with no entry of its own (a/), names that share a prefix (docs,
// docs2) or differ only in case (docs, Docs), a folder with nothing in it and a name beyond the
// 16-bit range. The second half rewrites the flag word in both the central header (offset 8) and
// the local header (offset 6) so that the two still agree. It steps by 46 plus the lengths of
// name, extra field and comment.
const char* kMakeArchives = R"PY(
import zipfile, struct
body = bytes((i * 7) % 251 for i in range(3000))
def make(name):
    with zipfile.ZipFile(name, 'w') as z:
        z.writestr(zipfile.ZipInfo('a/b/c.txt'), body, zipfile.ZIP_DEFLATED)
        z.writestr('docs/x', b'x-stored', zipfile.ZIP_STORED)
        z.writestr('docs2/y', b'y' * 100, zipfile.ZIP_DEFLATED)
        z.writestr('Docs/z', b'', zipfile.ZIP_DEFLATED)
        z.writestr('empty/', b'')
        z.writestr('top.txt', b'top')
        z.writestr('caf\u00e9/\u20ac\U0001F600.txt', b'utf8', zipfile.ZIP_DEFLATED)
make('plain.zip')
data = bytearray(open('plain.zip', 'rb').read())
# The same archive with the old UTF-8 flag (0x0400) instead of 0x0800.
eocd = data.rfind(b'PK\x05\x06')
count, cdsize, cdoff = struct.unpack('<HII', data[eocd + 10:eocd + 20])
p = cdoff
for _ in range(count):
    flag, = struct.unpack('<H', data[p + 8:p + 10])
    n, m, k = struct.unpack('<HHH', data[p + 28:p + 34])
    local, = struct.unpack('<I', data[p + 42:p + 46])
    if flag & 0x800:
        data[p + 8:p + 10] = struct.pack('<H', (flag & ~0x800) | 0x400)
        data[local + 6:local + 8] = struct.pack('<H', (flag & ~0x800) | 0x400)
    p += 46 + n + m + k
open('old-utf8.zip', 'wb').write(data)
)PY";

} // namespace

TEST(ZipEngine, ListsAndExtractsPythonArchivesWithBothUtf8Flags) {
    if (!HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    TestDevice device;
    ASSERT_TRUE(RunPython(device, kMakeArchives));
    // Files come before folders, so top.txt moves ahead although it was added late. Folders keep
    // the order in which the archive first mentions them, and the later tests index by that order.
    // "docs" and "Docs" stay two folders.
    const std::vector<std::string> expected = {
        "/", "/top.txt 3", "/a/", "/a/b/", "/a/b/c.txt 3000", "/docs/", "/docs/x 8", "/docs2/", "/docs2/y 100",
        "/Docs/", "/Docs/z 0", "/empty/", "/caf\xC3\xA9/", "/caf\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80.txt 4"};
    for (const char* archive : {"/plain.zip", "/old-utf8.zip"}) {
        SCOPED_TRACE(archive);
        DZipEngine engine;
        Callback cb;
        engine.SetCallback(&cb);
        ASSERT_EQ(engine.OpenArchive(Wide(archive).c_str()), 0u);
        std::vector<std::string> tree;
        Walk(engine, tree);
        EXPECT_EQ(tree, expected);
        EXPECT_FALSE(engine.ContainsEncryptedFiles());

        // a/b/c.txt: 3000 bytes, progress 68 at 2048 then 100.
        ASSERT_EQ(engine.EnterFolder(0), 0u);
        ASSERT_EQ(engine.EnterFolder(0), 0u);
        VFile out;
        ASSERT_EQ(out.SetPath(u"/out.bin"), 0u);
        cb.progress.clear();
        ASSERT_EQ(engine.ExtractFile(0, &out), 0u);
        // Percentages are rounded down: 2048 * 100 / 3000 = 68.27 gives 68, and the remaining 952
        // bytes complete the 100.
        EXPECT_EQ(cb.progress, (std::vector<uint32_t>{68, 100}));
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(device.HostPath("/out.bin"), bytes));
        ASSERT_EQ(bytes.size(), 3000u);
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(uint8_t(bytes[i]), (i * 7) % 251);
        // Going to the root must remember /a/b/, which RestoreSavedFolder then brings back. The
        // path is checked after each step, because a return of 0 alone would not show that the
        // folder changed.
        EXPECT_EQ(engine.SaveAndGoToRoot(), 0u);
        VString path;
        ASSERT_EQ(engine.GetCurrentPath(&path), 0u);
        EXPECT_EQ(Utf8(path), "/");
        EXPECT_EQ(engine.RestoreSavedFolder(), 0u);
        ASSERT_EQ(engine.GetCurrentPath(&path), 0u);
        EXPECT_EQ(Utf8(path), "/a/b/");

        // The empty entry in Docs: an empty file, 100 % once.
        engine.SaveAndGoToRoot();
        // Counted from the root: a is 0, docs 1, docs2 2, Docs 3. Without the jump to the root
        // just before, the index would be looked up inside /a/b/.
        ASSERT_EQ(engine.EnterFolder(3), 0u);
        cb.progress.clear();
        ASSERT_EQ(engine.ExtractFile(0, &out), 0u);
        EXPECT_EQ(cb.progress, (std::vector<uint32_t>{100}));
        // out.bin still held the 3000 bytes of c.txt before this extraction, so reading back
        // nothing shows that old content is replaced even when the entry has no data to write.
        ASSERT_TRUE(ReadHostFile(device.HostPath("/out.bin"), bytes));
        EXPECT_EQ(bytes, "");
        // Docs holds a single file, so index 1 is the first one past the end.
        EXPECT_EQ(engine.ExtractFile(1, &out), generalErrIndexOutOfRange);

        VString folder, name;
        ASSERT_EQ(engine.SplitArchivePath(&folder, &name), 0u);
        // The name comes back without its folder, hence the + 1 that skips the leading slash of
        // "/plain.zip".
        EXPECT_EQ(Utf8(name), std::string(archive + 1));
    }
}

TEST(ZipEngine, ListingMatchesInfoZipAndPythonOnOfficePackages) {
    if (!HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    const std::string corpus = CorpusPath("ooxml/");
    if (corpus.empty())
        GTEST_SKIP() << "corpus missing";
    TestDevice device;
    // Python lists the packages, as "path/name size" lines, in the engine's tree order.
    std::string script = R"PY(
import zipfile, glob, os
out = []
files = []
for ext in ('docx', 'xlsx', 'pptx'):
    files += sorted(glob.glob(os.path.join(')PY" + corpus + R"PY(', '*', '*.' + ext)))[:15]
for f in files:
    try: z = zipfile.ZipFile(f)
    except Exception: continue
    out.append('FILE ' + f)
    for i in z.infolist():
        if not i.filename.endswith('/'):
            out.append(i.filename + ' ' + str(i.file_size))
open('list.txt', 'w').write('\n'.join(out) + '\n')
)PY";
    ASSERT_TRUE(RunPython(device, script));
    std::string listing;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/list.txt"), listing));
    std::vector<std::pair<std::string, std::vector<std::string>>> packages;
    size_t start = 0;
    // Each line ends in a newline, the last one too, so find succeeds on every round. A "FILE "
    // line opens a new package and the lines after it belong to that package. The slash put in
    // front makes them look like the lines of Walk.
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (line.rfind("FILE ", 0) == 0)
            packages.push_back({line.substr(5), {}});
        else if (!line.empty() && !packages.empty())
            packages.back().second.push_back("/" + line);
    }
    // If python opened no package, the listing is one empty line and nothing is collected. Without
    // this check the loop below would then pass without having compared anything.
    ASSERT_FALSE(packages.empty());
    for (auto& [file, entries] : packages) {
        SCOPED_TRACE(file);
        DZipEngine engine;
        // The packages are not copied to the device folder; the /Host prefix lets the engine open
        // them by their host path.
        ASSERT_EQ(engine.OpenArchive((u"/Host" + Wide(file)).c_str()), 0u);
        std::vector<std::string> tree;
        Walk(engine, tree);
        std::vector<std::string> files;
        // A folder line ends in '/', a file line in the digits of its size, so the last character
        // tells them apart.
        for (auto& t : tree)
            if (t.back() != '/')
                files.push_back(t);
        // Python lists in archive order and the engine in tree order, so both sides are sorted
        // before they are compared.
        std::sort(files.begin(), files.end());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(files, entries);
    }
}

TEST(ZipEngine, InfoZipPasswordsAreAskedAgainWhenWrong) {
    if (!HaveTool("zip") || !HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "zip missing";
    TestDevice device;
    // secret.txt is named first and therefore is file 0 in both archives. It is compressed in
    // enc.zip and, through -0, stored as it is in stored.zip, so wrong passwords have to be
    // noticed with and without inflating.
    ASSERT_TRUE(RunPython(device, R"PY(
import subprocess
open('secret.txt', 'wb').write(bytes((i * 13) % 256 for i in range(5000)))
open('tiny.txt', 'wb').write(b'ab')
subprocess.check_call(['zip', '-q', '-P', 'right', 'enc.zip', 'secret.txt', 'tiny.txt'])
subprocess.check_call(['zip', '-q', '-0', '-P', 'right', 'stored.zip', 'secret.txt'])
)PY"));
    std::string expected;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/secret.txt"), expected));
    for (const char* archive : {"/enc.zip", "/stored.zip"}) {
        SCOPED_TRACE(archive);
        DZipEngine engine;
        ASSERT_EQ(engine.OpenArchive(Wide(archive).c_str()), 0u);
        // Asked before any extraction and without a callback: the answer must come from opening
        // the archive alone.
        EXPECT_TRUE(engine.ContainsEncryptedFiles());
        VFile out;
        ASSERT_EQ(out.SetPath(u"/out.bin"), 0u);
        // No one to ask: an error, not a silent skip.
        EXPECT_EQ(engine.ExtractFile(0, &out), generalErrNULLPointer);

        Callback cb;
        engine.SetCallback(&cb);
        // Cancel at once: nothing written, success.
        cb.passwords = {""};
        EXPECT_EQ(engine.ExtractFile(0, &out), 0u);
        std::string bytes;
        // This holds only if no earlier step left an out.bin. For the second archive that includes
        // the steps at the end of this loop body, which must end without the file.
        EXPECT_FALSE(ReadHostFile(device.HostPath("/out.bin"), bytes));

        // Wrong passwords are asked again with the retry flag, then the right one works.
        cb.retries.clear();
        cb.passwords = {"wrong", "alsowrong", "right"};
        ASSERT_EQ(engine.ExtractFile(0, &out), 0u);
        // The value is a flag, not a counter: 0 for the first request, then 1 for each further
        // one, however many there are.
        EXPECT_EQ(cb.retries, (std::vector<int>{0, 1, 1}));
        ASSERT_TRUE(ReadHostFile(device.HostPath("/out.bin"), bytes));
        EXPECT_EQ(bytes, expected);

        // Cancelling at a retry deletes the partly written file.
        cb.retries.clear();
        cb.passwords = {"wrong", ""};
        EXPECT_EQ(engine.ExtractFile(0, &out), 0u);
        EXPECT_EQ(cb.retries, (std::vector<int>{0, 1}));
        // The extraction before this one left a complete out.bin, so its absence shows that the
        // cancelled attempt removed the target and did not bring back the earlier content.
        EXPECT_FALSE(ReadHostFile(device.HostPath("/out.bin"), bytes));

        // A failing request stops with its error.
        cb.passwords = {"wrong"};
        // Callback looks at requestError before it looks at the queue, so "wrong" is never handed
        // out and the engine sees nothing but the error.
        cb.requestError = generalErrUnknownError;
        EXPECT_EQ(engine.ExtractFile(0, &out), generalErrUnknownError);
        cb.requestError = 0;
    }
}

TEST(ZipEngine, HostileArchivesAreRefusedOrContained) {
    if (!HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    TestDevice device;
    // The sizes matter here. bomb.zip has 1024 patched into its central header (offset 24) and its
    // local header (offset 22, as the entry starts at byte 0), while the CRC still covers all
    // 200000 bytes. truncated.zip loses 30 bytes: the whole 22-byte end record and the last 8
    // bytes of the directory. cdcut.zip keeps its end record, which still declares the directory's
    // full size.
    ASSERT_TRUE(RunPython(device, R"PY(
import zipfile, struct, zlib
def one(name, entries):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in entries:
            z.writestr(zipfile.ZipInfo(n) if isinstance(n, str) else n, data)
one('dotdot.zip', [('../../x', b'evil')])
one('backslash.zip', [('..\\..\\x', b'evil')])
one('absolute.zip', [('/etc/x', b'evil')])
one('inner.zip', [('a/../../x', b'evil')])
one('colon.zip', [('c:\\x\x01y', b'evil')])
link = zipfile.ZipInfo('link')
link.external_attr = (0o120777 << 16)
link.create_system = 3
one('symlink.zip', [(link, b'/etc/passwd')])
one('longname.zip', [('n' * 5000, b'long'), ('ok.txt', b'ok')])
one('name1024.zip', [('m' * 1024, b'long'), ('ok.txt', b'ok')])
# An entry that declares 1 KB and inflates to 200 KB.
one('bomb.zip', [('bomb', b'\0' * 200000)])
d = bytearray(open('bomb.zip', 'rb').read())
eocd = d.rfind(b'PK\x05\x06')
cdoff, = struct.unpack('<I', d[eocd + 16:eocd + 20])
d[cdoff + 24:cdoff + 28] = struct.pack('<I', 1024)
d[22:26] = struct.pack('<I', 1024)
open('bomb.zip', 'wb').write(d)
one('good.zip', [('a/b', b'1' * 500), ('c/d', b'2' * 500)])
g = open('good.zip', 'rb').read()
open('truncated.zip', 'wb').write(g[:-30])
e = g.rfind(b'PK\x05\x06')
off, = struct.unpack('<I', g[e + 16:e + 20])
# Central directory cut in half, end record kept.
open('cdcut.zip', 'wb').write(g[:off + (e - off) // 2] + g[e:])
open('notzip.zip', 'wb').write(b'hello world' * 10)
open('empty.zip', 'wb').write(b'')
)PY"));
    // "opens" separates two outcomes: archives with odd names or sizes must open and be contained,
    // whereas archives with a broken structure must be refused by OpenArchive itself.
    struct Case {
        const char* archive;
        bool opens;
    };
    const Case cases[] = {{"/dotdot.zip", true},  {"/backslash.zip", true}, {"/absolute.zip", true},
                          {"/inner.zip", true},   {"/colon.zip", true},     {"/symlink.zip", true},
                          {"/longname.zip", true}, {"/name1024.zip", true}, {"/bomb.zip", true},
                          {"/truncated.zip", false}, {"/cdcut.zip", false}, {"/notzip.zip", false},
                          {"/empty.zip", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        DZipEngine engine;
        Callback cb;
        engine.SetCallback(&cb);
        const QelError e = engine.OpenArchive(Wide(c.archive).c_str());
        if (!c.opens) {
            EXPECT_NE(e, 0u);
            // A damaged archive must be recognised as such; a size read from broken data must not
            // end up as a failed allocation.
            EXPECT_NE(e, generalErrMemoryError);
            continue;
        }
        ASSERT_EQ(e, 0u);
        std::vector<std::string> tree;
        Walk(engine, tree);
        for (const std::string& line : tree) {
            // Cuts off the " size" part. The first space will do, because no name in this table
            // contains one.
            const std::string entry = line.substr(0, line.find(' '));
            // Every part is a plain name: no climbing, no drive, no control characters.
            EXPECT_EQ(entry.find("/../"), std::string::npos) << entry;
            EXPECT_EQ(entry.find("/./"), std::string::npos) << entry;
            EXPECT_EQ(entry.find("//"), std::string::npos) << entry;
            EXPECT_EQ(entry.find('\\'), std::string::npos) << entry;
            EXPECT_EQ(entry.find(':'), std::string::npos) << entry;
            // Bounds the whole path, not just one part. The 5000 and 1024 character names would
            // break it if they were listed, even shortened to some longer limit.
            EXPECT_LT(entry.size(), 300u) << entry;
            for (char ch : entry) {
                // The cast matters: where char is signed, the bytes of a UTF-8 name would be
                // negative and fail the comparison.
                EXPECT_GE(uint8_t(ch), 0x20) << entry;
            }
        }
        // Extract every file of the root and of every folder below; never more than declared.
        std::vector<DZipFolderNode*> stack;
        VFile out;
        ASSERT_EQ(out.SetPath(u"/out.bin"), 0u);
        // A std::function captured by reference, so that the lambda can call itself for
        // subfolders. Like Walk, it must return to the parent before the next index is used.
        std::function<void()> extractAll = [&]() {
            uint32_t files = 0, folders = 0;
            ASSERT_EQ(engine.GetFileCount(&files), 0u);
            ASSERT_EQ(engine.GetFolderCount(&folders), 0u);
            for (uint32_t i = 0; i < files; ++i) {
                uint64_t declared = 0;
                ASSERT_EQ(engine.GetFileInfo(i, nullptr, nullptr, &declared), 0u);
                (void)engine.ExtractFile(i, &out);
                std::string bytes;
                // The extraction's result is ignored on purpose, as the bomb entry fails with an
                // error. What counts is that the file on disk never exceeds the declared size:
                // 1024 bytes for the bomb, not 200000.
                if (ReadHostFile(device.HostPath("/out.bin"), bytes)) {
                    EXPECT_LE(bytes.size(), declared);
                }
            }
            for (uint32_t i = 0; i < folders; ++i) {
                ASSERT_EQ(engine.EnterFolder(i), 0u);
                extractAll();
                engine.GoToParent();
            }
        };
        extractAll();
    }
    // Named cases: what the cleaned trees hold.
    auto treeOf = [&](const char* archive) {
        DZipEngine engine;
        std::vector<std::string> tree;
        EXPECT_EQ(engine.OpenArchive(Wide(archive).c_str()), 0u);
        Walk(engine, tree);
        return tree;
    };
    // Each ".." becomes a folder named "_" instead of being dropped or followed, so "../../x"
    // turns into /_/_/x and stays below the root.
    EXPECT_EQ(treeOf("/dotdot.zip"), (std::vector<std::string>{"/", "/_/", "/_/_/", "/_/_/x 4"}));
    EXPECT_EQ(treeOf("/backslash.zip"), (std::vector<std::string>{"/", "/_/", "/_/_/", "/_/_/x 4"}));
    // The empty part before the leading slash is treated like any other unusable part and becomes
    // "_", so "/etc/x" ends up below the archive's root.
    EXPECT_EQ(treeOf("/absolute.zip"), (std::vector<std::string>{"/", "/_/", "/_/etc/", "/_/etc/x 4"}));
    EXPECT_EQ(treeOf("/inner.zip"),
              (std::vector<std::string>{"/", "/a/", "/a/_/", "/a/_/_/", "/a/_/_/x 4"}));
    // The backslash separates folders, while the colon and the control character 0x01 are each
    // replaced: "c:" gives "c_" and the rest gives "x_y".
    EXPECT_EQ(treeOf("/colon.zip"), (std::vector<std::string>{"/", "/c_/", "/c_/x_y 4"}));
    // An entry whose name is too long is left out entirely, and its neighbour must still be
    // listed. The next case does the same with 1024 characters.
    EXPECT_EQ(treeOf("/longname.zip"), (std::vector<std::string>{"/", "/ok.txt 2"}));
    EXPECT_EQ(treeOf("/name1024.zip"), (std::vector<std::string>{"/", "/ok.txt 2"}));

    // The symlink entry becomes a plain file holding its target's text.
    DZipEngine engine;
    ASSERT_EQ(engine.OpenArchive(u"/symlink.zip"), 0u);
    VFile out;
    ASSERT_EQ(out.SetPath(u"/link.out"), 0u);
    ASSERT_EQ(engine.ExtractFile(0, &out), 0u);
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/link.out"), bytes));
    EXPECT_EQ(bytes, "/etc/passwd");

    // The bomb: a CRC error on a plain entry is a damaged archive, and only 1 KB is written.
    ASSERT_EQ(engine.OpenArchive(u"/bomb.zip"), 0u);
    EXPECT_EQ(engine.ExtractFile(0, &out), QelError(-105));
    // "out" still points to link.out, whose 11 bytes have been replaced. After a CRC error on an
    // unencrypted entry the written part stays on disk, unlike after a cancelled password request.
    ASSERT_TRUE(ReadHostFile(device.HostPath("/link.out"), bytes));
    EXPECT_EQ(bytes.size(), 1024u);
}

TEST(ZipEngine, PathListsAndStateWithoutArchive) {
    // Paths are separated by a null and the list ends with an empty path. The literal writes one
    // null after the last path and the compiler adds the second.
    const char16_t list[] = u"\\a\\b.txt\0\\Pics\\\0";
    EXPECT_EQ(DZipEngine::CountListPaths(list), 2u);
    WCHAR buffer[kZipPathChars];
    // The reading position within the list. It starts at 0 and each successful GetListPath moves
    // it to the next path, so it must be left alone between calls.
    uint32_t offset = 0;
    ASSERT_EQ(DZipEngine::GetListPath(list, buffer, &offset), 0u);
    EXPECT_EQ(std::u16string(buffer), u"\\a\\b.txt");
    ASSERT_EQ(DZipEngine::GetListPath(list, buffer, &offset), 0u);
    EXPECT_EQ(std::u16string(buffer), u"\\Pics\\");
    // The third call meets the empty path that closes the list, which is reported as an error code
    // and not as an empty string.
    EXPECT_EQ(DZipEngine::GetListPath(list, buffer, &offset), generalErrItemNotFound);

    DZipEngine engine;
    uint32_t count = 0;
    VString s;
    // Before an archive is open, counts, names and extraction must all fail with the same code,
    // instead of passing off a missing archive as an empty one.
    EXPECT_EQ(engine.GetFolderCount(&count), generalErrNotInitialized);
    EXPECT_EQ(engine.GetFileCount(&count), generalErrNotInitialized);
    EXPECT_EQ(engine.GetFolderName(0, &s), generalErrNotInitialized);
    VFile out;
    EXPECT_EQ(engine.ExtractFile(0, &out), generalErrNotInitialized);
    // A file that does not exist keeps its file error and is not reported as a damaged archive.
    EXPECT_EQ(engine.OpenArchive(u"/missing.zip"), vfileErrFileNotFound);
}

TEST(ZipEngine, InfoZipFolderArchivesGiveTheTreeAndBytesOfUnzip) {
    if (!HaveTool("zip") || !HaveTool("unzip") || !HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "zip or unzip missing";
    TestDevice device;
    // The fixed seed repeats the same 70000 bytes on each run. The second zip call adds an
    // uncompressed entry to the same archive. The expected folders start with "/", which Walk also
    // puts out, and include every parent of a listed name; the sizes are taken from the source
    // files.
    ASSERT_TRUE(RunPython(device, R"PY(
import os, subprocess, random
random.seed(7)
os.makedirs('proj/sub/deep'); os.makedirs('proj/emptydir')
open('proj/a.txt', 'w').write('alpha\n' * 50)
open('proj/sub/b.bin', 'wb').write(bytes(random.randrange(256) for _ in range(70000)))
open('proj/sub/deep/c.txt', 'w').write('c')
open('stored.txt', 'w').write('stored entry\n' * 10)
subprocess.check_call(['zip', '-q', '-r', 'iz.zip', 'proj'])
subprocess.check_call(['zip', '-q', '-0', 'iz.zip', 'stored.txt'])
names = subprocess.check_output(['unzip', '-Z1', 'iz.zip']).decode().split('\n')
folders, files = set(['/']), []
for n in names:
    if not n: continue
    parts = n.split('/')
    for i in range(1, len(parts)):
        folders.add('/' + '/'.join(parts[:i]) + '/')
    if not n.endswith('/'):
        files.append('/' + n + ' ' + str(os.path.getsize(n)))
open('expected.txt', 'w').write('\n'.join(sorted(folders) + sorted(files)) + '\n')
)PY"));
    std::string expectedText;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/expected.txt"), expectedText));
    DZipEngine engine;
    ASSERT_EQ(engine.OpenArchive(u"/iz.zip"), 0u);
    std::vector<std::string> tree, folders, files;
    Walk(engine, tree);
    // expected.txt holds all sorted folders and then all sorted files, so the two kinds are
    // separated and sorted on their own before being joined.
    for (auto& t : tree)
        (t.back() == '/' ? folders : files).push_back(t);
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    std::string got;
    for (auto& f : folders)
        got += f + "\n";
    for (auto& f : files)
        got += f + "\n";
    EXPECT_EQ(got, expectedText);

    // Every file's bytes are those of the source (what unzip gives).
    VFile out;
    ASSERT_EQ(out.SetPath(u"/out.bin"), 0u);
    // The prefix follows the engine's current folder step by step, so that prefix plus name is
    // also the path of the source file on the device. It must grow with EnterFolder and shrink
    // with GoToParent.
    std::function<void(const std::string&)> check = [&](const std::string& prefix) {
        uint32_t count = 0;
        ASSERT_EQ(engine.GetFileCount(&count), 0u);
        for (uint32_t i = 0; i < count; ++i) {
            VString name;
            ASSERT_EQ(engine.GetFileInfo(i, &name, nullptr, nullptr), 0u);
            ASSERT_EQ(engine.ExtractFile(i, &out), 0u);
            std::string got2, want;
            // All entries go to the same out.bin. The one byte of deep/c.txt comes after the 70000
            // of b.bin, so leftovers of a longer predecessor would be noticed.
            ASSERT_TRUE(ReadHostFile(device.HostPath("/out.bin"), got2));
            ASSERT_TRUE(ReadHostFile(device.HostPath(prefix + Utf8(name)), want));
            EXPECT_EQ(got2, want) << prefix << Utf8(name);
        }
        ASSERT_EQ(engine.GetFolderCount(&count), 0u);
        for (uint32_t i = 0; i < count; ++i) {
            VString name;
            ASSERT_EQ(engine.GetFolderName(i, &name), 0u);
            ASSERT_EQ(engine.EnterFolder(i), 0u);
            check(prefix + Utf8(name) + "/");
            engine.GoToParent();
        }
    };
    check("/");
}

namespace {

// The source tree for the archives written here, and what python makes of an archive.
struct CreateFixture {
    TestDevice device;
    // Depends only on size and seed, so a test can build the expected bytes again instead of
    // keeping them. With seed 3, byte 7 is (21 + 1) % 253 = 22.
    std::string Pattern(size_t size, unsigned seed) {
        std::string s(size, '\0');
        for (size_t i = 0; i < size; ++i)
            s[i] = char((i * seed + i / 7) % 253);
        return s;
    }
    void Put(const std::string& devicePath, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(device.HostPath(devicePath)).parent_path());
        ASSERT_TRUE(WriteHostFile(device.HostPath(devicePath), data));
    }
    CreateFixture() {
        // 5000 bytes end with a short read of 904; the empty file has no chunk at all.
        Put("/My Documents/a.txt", Pattern(5000, 3));
        Put("/My Documents/empty.txt", "");
        Put("/Pics/one.bin", Pattern(70000, 5));
        Put("/Pics/sub/deep/two.txt", "two");
        // The literal is split because 'e' is a hex digit: written in one piece, "\x9Fe" would be
        // read as a single escape.
        Put("/Pics/Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.txt", "euro");
        std::filesystem::create_directories(device.HostPath("/Pics/emptydir"));
        std::filesystem::create_directories(device.HostPath("/Out"));
    }
    // "name|flag hex|size" per entry sorted, then "OK" or what testzip found.
    std::string PythonView(const std::string& archive) {
        // testzip reads every entry, checks its CRC and returns the first bad name, or None. The
        // archive is passed as an argument, so one script serves them all.
        std::string script = R"PY(
import zipfile, sys
z = zipfile.ZipFile(sys.argv[1])
lines = sorted('%s|%04x|%d' % (i.filename, i.flag_bits, i.file_size) for i in z.infolist())
bad = z.testzip()
sys.stdout.write('\n'.join(lines) + '\n' + ('OK' if bad is None else 'BAD ' + bad) + '\n')
)PY";
        EXPECT_TRUE(WriteHostFile(device.HostPath("/view.py"), script));
        // RunShell also captures error output, so a python traceback lands in the returned text
        // and shows up in the failed comparison.
        return RunShell("/usr/bin/python3 '" + device.HostPath("/view.py") + "' '" + device.HostPath(archive) + "'")
            .second;
    }
    std::vector<std::string> FolderListing(const std::string& devicePath) {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(device.HostPath(devicePath)))
            names.push_back(entry.path().filename().string());
        // The order of directory_iterator is unspecified; sorting makes the result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Ties each percentage to the entry announced last, which relies on the engine calling
// ShowCurrentEntry before it reports progress for that entry. OnProgress fills only the log; the
// inherited progress list stays empty.
struct ProgressLog : Callback {
    std::vector<std::string> shown;
    std::vector<std::pair<std::string, uint32_t>> log; // (entry shown last, percent)
    uint32_t failAfter = 0;                             // nonzero: the nth progress call fails
    QelError ShowCurrentEntry(const VString* name) override {
        shown.push_back(Utf8(*name));
        return 0;
    }
    QelError OnProgress(uint32_t percent) override {
        log.push_back({shown.empty() ? "" : shown.back(), percent});
        // The call is logged before it is refused, so failAfter = 3 fails exactly the third call,
        // counted over all entries together.
        if (failAfter && log.size() == failAfter)
            return generalErrUnknownError;
        return 0;
    }
};

} // namespace

TEST(ZipEngineCreate, ArchivesOfFilesAndFoldersPassTheToolsAndReadBack) {
    CreateFixture fx;
    ProgressLog cb;
    DZipEngine engine;
    engine.SetCallback(&cb);
    const char16_t list[] = u"\\My Documents\\a.txt\0\\My Documents\\empty.txt\0\\Pics\\\0";
    ASSERT_EQ(engine.CreateArchive(u"\\Out\\new.zip", list), 0u);
    EXPECT_EQ(fx.FolderListing("/Out"), (std::vector<std::string>{"new.zip"})); // no temporary left

    // Progress per file: the empty one reports 100 once, the 5000-byte one after every chunk.
    std::vector<uint32_t> forA, forEmpty;
    // Everything that belongs to neither file goes to the otherwise unused cb.progress and is not
    // looked at again.
    for (auto& [name, percent] : cb.log)
        (name == "a.txt" ? forA : name == "empty.txt" ? forEmpty : cb.progress).push_back(percent);
    // 5000 bytes are read as 2048, 2048 and 904: 40.96 gives 40, 81.92 gives 81, then 100. The
    // second 100 is one more call after the chunks, like the single one for the empty file.
    EXPECT_EQ(forA, (std::vector<uint32_t>{40, 81, 100, 100}));
    EXPECT_EQ(forEmpty, (std::vector<uint32_t>{100}));

    const std::string euro = "Pics/Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.txt";
    // The outside tools are optional: without them only their checks are left out, and the
    // engine's own read-back below still runs.
    if (HaveTool("/usr/bin/unzip")) {
        auto [status, out] = RunShell("unzip -t '" + fx.device.HostPath("/Out/new.zip") + "'");
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    }
    if (HaveTool("/usr/bin/python3")) {
        // Every name flagged UTF-8 (0x0800; 0x0006 is deflate's fastest level); no entries for
        // folders, empty ones included.
        EXPECT_EQ(fx.PythonView("/Out/new.zip"), euro + "|0806|4\n"
                                                        "Pics/one.bin|0806|70000\n"
                                                        "Pics/sub/deep/two.txt|0806|3\n"
                                                        "a.txt|0806|5000\n"
                                                        "empty.txt|0806|0\n"
                                                        "OK\n");
    }

    // The engine reads its own archive back with the same bytes (folder order is the file system's).
    ASSERT_EQ(engine.OpenArchive(u"\\Out\\new.zip"), 0u);
    std::vector<std::string> tree;
    Walk(engine, tree);
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree, (std::vector<std::string>{"/", "/Pics/", "/" + euro + " 4", "/Pics/one.bin 70000",
                                              "/Pics/sub/", "/Pics/sub/deep/", "/Pics/sub/deep/two.txt 3",
                                              "/a.txt 5000", "/empty.txt 0"}));
    VFile out;
    ASSERT_EQ(out.SetPath(u"\\Out\\a.back"), 0u);
    // File 0 of the root is a.txt because it is the first path in the list. Only the tree lines
    // were sorted above, not the engine's indexes.
    ASSERT_EQ(engine.ExtractFile(0, &out), 0u);
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(fx.device.HostPath("/Out/a.back"), bytes));
    EXPECT_EQ(bytes, fx.Pattern(5000, 3));
}

// Whatever fails part way (a write, a source, the user), no archive is left under
// the target name and an older file of that name is kept as it was.
TEST(ZipEngineCreate, AFailedCreationLeavesNoArchiveBehind) {
    CreateFixture fx;
    const char16_t list[] = u"\\My Documents\\a.txt\0\\Pics\\\0";
    fx.Put("/Out/old.zip", "older file");
    std::vector<std::pair<unsigned, std::string>> failedWith;
    std::string made;
    // Lets write 1 fail, then write 2 and so on, until the creation needs fewer than n writes and
    // succeeds. In this way every write is hit once without the test knowing how many there are.
    for (unsigned n = 1;; ++n) {
        // Ends the test if creation never succeeds, as the loop has no other upper limit.
        ASSERT_LT(n, 400u);
        DZipEngine engine;
        WinceInjectWriteFailure(n, ENOSPC, true);
        const QelError e = engine.CreateArchive(u"\\Out\\old.zip", list);
        // Switched off right after the call, before anything is checked or put back, so that the
        // failure cannot reach beyond this round.
        WinceInjectWriteFailure(0, 0);
        ASSERT_TRUE(ReadHostFile(fx.device.HostPath("/Out/old.zip"), made));
        ASSERT_EQ(fx.FolderListing("/Out"), (std::vector<std::string>{"old.zip"})) << "failure at write " << n;
        if (e == 0)
            break;
        EXPECT_EQ(e, vfileErrOutOfStorageSpace) << "failure at write " << n;
        // Only stored here and judged after the loop, because the bytes of the complete archive
        // are not known until a round succeeds.
        failedWith.push_back({n, made});
        // Puts the old file back, since a late failure may already have replaced it and the next
        // round must start from the same state.
        fx.Put("/Out/old.zip", "older file");
    }
    // A failure leaves the old file, or (when only the final flush of the folder
    // failed) the whole new archive; never anything in between.
    EXPECT_GT(failedWith.size(), 3u);
    // "made" now holds the archive of the successful round. Comparing with it presumes that the
    // same sources give the same bytes each time.
    for (auto& [n, bytes] : failedWith)
        EXPECT_TRUE(bytes == "older file" || bytes == made) << "failure at write " << n << ": " << bytes.size();
    struct Case {
        const char* what;
        const char16_t* list;
        uint32_t failProgressAt;
        QelError expected;
    };
    // In the first case a.txt is already packed when the second path turns out to be missing, and
    // in the second case the third progress call is refused, so both stop midway. The bare root
    // has no last part that could name the folder's entries.
    const Case cases[] = {
        {"missing source", u"\\My Documents\\a.txt\0\\My Documents\\gone.txt\0", 0, vfileErrFileNotFound},
        {"progress refused", u"\\Pics\\\0", 3, generalErrUnknownError},
        {"bare root as folder", u"\\\0", 0, generalErrItemNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressLog cb;
        cb.failAfter = c.failProgressAt;
        DZipEngine engine;
        engine.SetCallback(&cb);
        EXPECT_EQ(engine.CreateArchive(u"\\Out\\new.zip", c.list), c.expected);
        // old.zip remains from the loop above; what matters is that neither new.zip nor a
        // temporary file has joined it.
        EXPECT_EQ(fx.FolderListing("/Out"), (std::vector<std::string>{"old.zip"}));
    }
}

TEST(ZipEngineCreate, EntryNamesFromPaths) {
    struct Case {
        const char16_t* path;
        bool folder;
        const char16_t* expected; // null: refused
    };
    // A file keeps only what follows its last separator, of either kind. A folder must end in a
    // separator, and its last part is kept together with that separator as written: "Pics\" or
    // "Pics/". Refused are a file path ending in a separator, a folder path without one, and paths
    // made of separators only.
    const Case cases[] = {
        {u"\\My Documents\\a.txt", false, u"a.txt"},
        {u"\\a.txt", false, u"a.txt"},
        {u"/Host/x/b.tar.gz", false, u"b.tar.gz"},
        {u"\\Pics\\", false, nullptr},
        {u"\\Pics\\", true, u"Pics\\"},
        {u"\\Storage Card\\Pics\\", true, u"Pics\\"},
        {u"/Host/Pics/", true, u"Pics/"},
        {u"\\", true, nullptr},
        {u"\\\\", true, nullptr},
        {u"\\Pics", true, nullptr},
    };
    for (const Case& c : cases) {
        std::u16string out;
        const QelError e = c.folder ? DZipEngine::GetFolderEntryPrefix(c.path, &out)
                                    : DZipEngine::GetFileEntryName(c.path, &out);
        if (!c.expected) {
            EXPECT_EQ(e, generalErrItemNotFound) << "case " << (&c - cases);
            continue;
        }
        ASSERT_EQ(e, 0u) << "case " << (&c - cases);
        EXPECT_TRUE(out == std::u16string(c.expected)) << "case " << (&c - cases);
    }
}

// Names as Linux tools store them: UTF-8 without the flag when the archive was
// made on Unix (host byte 3), the Info-ZIP Unicode Path field when its CRC
// matches the raw name; everything else stays code page 1252. An archive of
// the end record alone lists nothing; names too long to hold are counted.
TEST(ZipEngine, NamesOfUnixToolsEmptyArchivesAndLeftOutEntries) {
    if (!HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    TestDevice device;
    // Python would set the UTF-8 flag for such names itself, so entries are written under a
    // placeholder of X's and patched afterwards. The placeholder has as many bytes as the raw
    // name, which keeps all lengths and offsets valid, and replace runs twice per entry: local
    // header and central directory. nothing.zip is the 4-byte signature plus 18 zero bytes, a bare
    // end record.
    ASSERT_TRUE(RunPython(device, R"PY(
import zipfile, struct, zlib
utf8 = 'Grüße.txt'.encode('utf-8')
def entry(name, system, extra=b''):
    info = zipfile.ZipInfo('X' * len(name))
    info.create_system = system
    info.extra = extra
    return info
def make(path, entries):
    with zipfile.ZipFile(path, 'w') as z:
        for raw, system, extra in entries:
            z.writestr(entry(raw, system, extra), b'data')
    data = open(path, 'rb').read()
    for raw, system, extra in entries:
        data = data.replace(b'X' * len(raw), raw, 2)
    open(path, 'wb').write(data)
def unicode_path(raw, name):
    body = b'\x01' + struct.pack('<I', zlib.crc32(raw) & 0xffffffff) + name.encode('utf-8')
    return struct.pack('<HH', 0x7075, len(body)) + body
def stale_path(raw, name):
    body = b'\x01' + struct.pack('<I', (zlib.crc32(raw) + 1) & 0xffffffff) + name.encode('utf-8')
    return struct.pack('<HH', 0x7075, len(body)) + body
make('unix.zip', [(utf8, 3, b'')])
make('fat.zip', [(utf8, 0, b'')])
make('latin.zip', [('Grü.txt'.encode('cp1252'), 3, b'')])
make('field.zip', [(b'plain.txt', 0, unicode_path(b'plain.txt', 'Ünïcode.txt'))])
make('stale.zip', [(b'plain.txt', 0, stale_path(b'plain.txt', 'Stale.txt'))])
open('nothing.zip', 'wb').write(b'PK\x05\x06' + b'\0' * 18)
with zipfile.ZipFile('long.zip', 'w') as z:
    z.writestr('n' * 300, b'long')
    z.writestr('d/' + 'm' * 2000, b'long')
    z.writestr('ok.txt', b'ok')
)PY"));
    // unix.zip and fat.zip hold the same name bytes and differ only in the host byte: C3 BC reads
    // as "ü" in UTF-8 but as "Ã¼" in code page 1252. The name in latin.zip is not valid UTF-8 and
    // so falls back to 1252 despite its Unix host. In long.zip both long names are counted, and
    // the folder "d" does not appear because its only entry is left out.
    const struct {
        const char16_t* archive;
        std::vector<std::string> tree;
        uint32_t leftOut;
    } cases[] = {
        {u"/unix.zip", {"/", "/Grüße.txt 4"}, 0},
        {u"/fat.zip", {"/", "/GrÃ¼ÃŸe.txt 4"}, 0},
        {u"/latin.zip", {"/", "/Grü.txt 4"}, 0},
        {u"/field.zip", {"/", "/Ünïcode.txt 4"}, 0},
        {u"/stale.zip", {"/", "/plain.txt 4"}, 0},
        {u"/nothing.zip", {"/"}, 0},
        {u"/long.zip", {"/", "/ok.txt 2"}, 2},
    };
    for (const auto& c : cases) {
        // A narrow copy of the ASCII archive name, made for the failure trace.
        std::string name;
        for (const char16_t* p = c.archive; *p; ++p)
            name.push_back(char(*p));
        SCOPED_TRACE(name);
        DZipEngine engine;
        ASSERT_EQ(engine.OpenArchive(c.archive), 0u);
        std::vector<std::string> tree;
        Walk(engine, tree);
        EXPECT_EQ(tree, c.tree);
        EXPECT_EQ(engine.SkippedEntryCount(), c.leftOut);
    }
    // A file that is no archive at all is still the damaged-archive code.
    ASSERT_TRUE(WriteHostFile(device.HostPath("/text.zip"), std::string(100, 't')));
    DZipEngine engine;
    // The code differs from the -105 of the bomb test: here no archive structure is found at all,
    // while there the archive opens and only an entry's data is wrong.
    EXPECT_EQ(engine.OpenArchive(u"/text.zip"), QelError(-103));
}
