// The record window against direct reads of the same stream: records on and across the window's
// edges, truncated records and headers, a lower read failure, a change of the stream after the
// window was filled, and continued strings read through the window's face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffRecord.h"
#include "workbook/base/BiffString.h"
#include "workbook/fileio/ExtentStream.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace biff_record_window_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Appends a record: type and length as two little-endian 16-bit numbers, then the body. A declared
// length of zero or more goes into the header in place of the body's size, which lets a test
// promise more bytes than it writes.
void PutRecord(Bytes* out, uint16_t type, const Bytes& body, int declared = -1) {
    const uint32_t length = declared >= 0 ? uint32_t(declared) : uint32_t(body.size());
    out->push_back(uint8_t(type));
    out->push_back(uint8_t(type >> 8));
    out->push_back(uint8_t(length));
    out->push_back(uint8_t(length >> 8));
    out->insert(out->end(), body.begin(), body.end());
}

// Bytes that can be worked out again from the seed. As 131 is odd, seeds that differ in their low
// eight bits start with different bytes, so a record read from the wrong place shows up.
Bytes Filled(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed * 131 + i * 7);
    return b;
}

// A lower stream over bytes that fails every read reaching failFrom with failWith, after
// delivering the bytes before it.
struct Lower {
    Bytes bytes;
    // The default lies past any stream, so nothing fails until a test lowers it.
    uint64_t failFrom = UINT64_MAX;
    QelError failWith = kQelOk;
    // Counts calls, not bytes, the failed ones included.
    uint32_t reads = 0;
};

// The stream keeps the pointer it is given, so the Lower has to stay in place for as long as the
// stream is used.
BiffStream LowerStream(Lower* lower) {
    BiffStream s{};
    s.read = [](void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* l = static_cast<Lower*>(user);
        ++l->reads;
        uint64_t end = position + count;
        uint64_t stop = std::min<uint64_t>(end, l->bytes.size());
        // The bytes in front of the failure are still delivered. With 100 bytes and failFrom 98, a
        // read of 10 at 95 gives 3 bytes and failWith; without a failure it gives 5 bytes and
        // vfileErrEOF.
        if (stop > l->failFrom)
            stop = l->failFrom;
        // A position at or past the stop gives no bytes; the plain unsigned difference would wrap
        // to a huge count.
        const uint32_t n = position < stop ? uint32_t(stop - position) : 0;
        if (n)
            memcpy(buffer, l->bytes.data() + position, n);
        if (n < count)
            *error = end > l->failFrom ? l->failWith : vfileErrEOF;
        return n;
    };
    // The size takes no notice of failFrom, so a walk goes on up to the failure instead of ending
    // in front of it.
    s.getSize = [](void* user) -> uint64_t { return static_cast<Lower*>(user)->bytes.size(); };
    s.user = lower;
    return s;
}

EngineAllocator TestAllocator() {
    return MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
}

// An extent stream over a lower stream, as the workbook's stack has it at its top.
struct Stack {
    // The extent stream reads through a pointer to this member, and the destructor closes the
    // extent stream while the member is still alive.
    Lower lower;
    ExtentStream* extent = nullptr;
    BiffStream top{};
    explicit Stack(const Bytes& bytes) {
        lower.bytes = bytes;
        ExtentStreamConfig config{};
        config.base = LowerStream(&lower);
        config.allocator = TestAllocator();
        EXPECT_EQ(ExtentStreamCreate(&config, &extent), kQelOk);
        top = ExtentStreamMakeStream(extent);
    }
    ~Stack() { ExtentStreamClose(&extent); }
    // A copy would hold an extent stream that reads the other object's bytes, and both destructors
    // would close it.
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
};

// Ties opening and closing to a scope. The tests declare it after its Stack, so it is closed
// before the stream it reads from. A capacity of 0 asks for the smallest window.
struct Window {
    BiffRecordWindow w;
    Window(BiffStream* stream, uint32_t capacity) {
        const EngineAllocator allocator = TestAllocator();
        BiffRecordWindowOpen(&w, stream, &allocator, capacity);
    }
    ~Window() { BiffRecordWindowClose(&w); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

// Tells a record handed out in the window's own memory from one that was put into the caller's
// buffer.
bool InWindow(const BiffRecordWindow& w, const uint8_t* p) {
    return w.bytes && p >= w.bytes && p < w.bytes + w.capacity;
}

struct WalkResult {
    std::vector<std::string> steps; // one line per record: header and record answers with the bytes
    uint32_t fromWindow = 0;
};

// Walks every record from 0 to the end, reading each through the window or directly.
WalkResult Walk(BiffStream* stream, BiffRecordWindow* window) {
    WalkResult out;
    // The size is taken once, so the stream must not change during a walk.
    const uint64_t size = stream->getSize(stream->user);
    std::vector<uint8_t> buffer(kBiffRecordBufferSize, 0xAA);
    for (uint64_t p = 0; p < size;) {
        uint16_t type = 0, length = 0;
        QelError e = window ? BiffWindowReadHeader(window, uint32_t(p), &type, &length)
                            : BiffReadRecordHeader(stream, uint32_t(p), &type, &length);
        std::string line = std::to_string(p) + " header " + std::to_string(e);
        // The failed answer is kept as a step before the walk stops, so two walks are equal only
        // if they fail at the same place with the same error.
        if (e != kQelOk) {
            out.steps.push_back(line);
            break;
        }
        line += " " + std::to_string(type) + "/" + std::to_string(length);
        const uint8_t* record = nullptr;
        if (window) {
            e = BiffWindowReadRecord(window, uint32_t(p), type, length, buffer.data(), &record);
            // Counted apart from the steps, because the steps have to be equal for both ways of
            // reading.
            if (e == kQelOk && InWindow(*window, record))
                ++out.fromWindow;
        } else {
            // The body read puts the header in front of the body in the buffer, so both ways give
            // 4 + length bytes to compare.
            e = BiffReadRecordBody(stream, uint32_t(p), type, length, buffer.data(), kBiffWholeBody);
            record = buffer.data();
        }
        line += " record " + std::to_string(e);
        if (e == kQelOk)
            line += " " + std::string(reinterpret_cast<const char*>(record), 4 + length);
        out.steps.push_back(line);
        if (e != kQelOk)
            break;
        // Moves on by the length the header declares. A Number record with a body of 14 at
        // position 0 puts the next header at 18.
        p += 4 + uint64_t(length);
    }
    return out;
}

// Walks each stream twice, directly and through a window, and wants the same steps. The two counts
// in a case keep the comparison from passing on two walks that both stop early, or on a window
// that leaves the work to the caller's buffer.
TEST(BiffRecordWindow, RecordsReadThroughTheWindowEqualDirectReads) {
    struct Case {
        const char* name;
        Bytes stream;
        uint32_t capacity;
        uint32_t records;    // records the walk reads whole
        uint32_t fromWindow; // of which the window serves
    };
    std::vector<Case> cases;
    {
        // Small records of every length up to 40 bytes: the minimal window ends inside headers and
        // bodies alike.
        Bytes s;
        uint32_t n = 0;
        // Lengths run from 0 to 40 and start over, until the stream is three record buffers long
        // and the smallest window cannot hold it at once.
        for (uint32_t i = 0; s.size() < 3 * kBiffRecordBufferSize; ++i, ++n)
            PutRecord(&s, uint16_t(0x200 + i % 7), Filled(i % 41, i));
        // All n records are expected from the window, so one that crosses its edge has to be
        // brought into it whole and not pieced together in the caller's buffer.
        cases.push_back({"small records, smallest window", s, 0, n, n});
        cases.push_back({"small records, 64 KB window", s, kBiffRecordWindowSize, n, n});
    }
    {
        // Records of the largest body back to back, and empty ones between them.
        Bytes s;
        // Four pairs make the 8 records expected below. A body of the largest size needs nearly
        // the whole smallest window, and the empty record behind it is only a header.
        for (uint32_t i = 0; i < 4; ++i) {
            PutRecord(&s, kBiffRecContinue, Filled(kBiffMaxBody, i));
            PutRecord(&s, kBiffRecEof, {});
        }
        cases.push_back({"largest bodies, smallest window", s, kBiffRecordBufferSize, 8, 8});
        cases.push_back({"largest bodies, 20 KB window", s, 20000, 8, 8});
    }
    {
        Bytes s;
        PutRecord(&s, kBiffRecNumber, Filled(14, 1));
        PutRecord(&s, kBiffRecLabel, Filled(30, 2));
        // Leaves 27 of the 30 bytes the second header declares: its header reads well and its body
        // does not, so one record counts as whole.
        s.resize(s.size() - 3);
        cases.push_back({"stream ends inside the last body", s, 0, 1, 1});
    }
    {
        Bytes s;
        PutRecord(&s, kBiffRecNumber, Filled(14, 1));
        // Two bytes of a four-byte header, so the walk's last step is a failed header with no
        // record answer.
        s.push_back(0x04);
        s.push_back(0x02);
        cases.push_back({"stream ends inside the last header", s, 0, 1, 1});
    }
    {
        Bytes s;
        PutRecord(&s, kBiffRecNumber, Filled(14, 1));
        // The bytes are all there; the record must be turned down for its length alone.
        PutRecord(&s, kBiffRecLabel, Filled(kBiffMaxBody + 1, 2));
        cases.push_back({"a body longer than any record's", s, 0, 1, 1});
    }
    {
        // Declared longer than what follows, though the stream goes on past the window.
        Bytes s;
        // The header promises 8000 bytes and 100 follow, so not even the first record is whole.
        PutRecord(&s, kBiffRecLabel, Filled(100, 3), 8000);
        cases.push_back({"declared past the end", s, 0, 0, 0});
    }
    for (const Case& c : cases) {
        // Each walk gets a stack of its own, which keeps the counts of lower reads apart.
        Stack direct(c.stream), windowed(c.stream);
        Window window(&windowed.top, c.capacity);
        ASSERT_NE(window.w.bytes, nullptr) << c.name;
        const WalkResult expected = Walk(&direct.top, nullptr);
        const WalkResult got = Walk(&windowed.top, &window.w);
        EXPECT_EQ(got.steps, expected.steps) << c.name;
        // Counted from the direct walk, so the case's number is checked without the window. A
        // record that was read has its bytes after the answer, hence the space behind the 0.
        uint32_t whole = 0;
        for (const std::string& line : expected.steps)
            whole += line.find(" record 0 ") != std::string::npos;
        EXPECT_EQ(whole, c.records) << c.name;
        EXPECT_EQ(got.fromWindow, c.fromWindow) << c.name;
        // The window reads the stream in large pieces: far fewer reads than records.
        if (c.records > 100)
            EXPECT_LT(windowed.lower.reads * 20, direct.lower.reads) << c.name;
    }
}

TEST(BiffRecordWindow, ALowerFailureReachesOnlyTheRecordsPastIt) {
    Bytes s;
    for (uint32_t i = 0; i < 400; ++i)
        PutRecord(&s, kBiffRecRk, Filled(10, i));
    // A record takes 4 + 10 bytes, so record 150 starts at 2100 and its body at 2104. The failure
    // at 2106 leaves the header readable and breaks the body after two bytes.
    const uint64_t failFrom = 14 * 150 + 6; // inside the body of record 150
    // The whole stream is 5600 bytes, so a window of 20000 meets the failure while it fills for
    // the first records. It must still serve those and hold the error back until record 150 is
    // asked for.
    for (uint32_t capacity : {0u, 20000u, kBiffRecordWindowSize}) {
        Stack direct(s), windowed(s);
        for (Stack* stack : {&direct, &windowed}) {
            stack->lower.failFrom = failFrom;
            stack->lower.failWith = vfileErrUnknown;
        }
        Window window(&windowed.top, capacity);
        const WalkResult expected = Walk(&direct.top, nullptr);
        const WalkResult got = Walk(&windowed.top, &window.w);
        EXPECT_EQ(got.steps, expected.steps) << capacity;
        // The 150 whole records, numbered from 0, and the failed one.
        ASSERT_EQ(got.steps.size(), 151u) << capacity;
        // The error must come through as the lower stream gave it, not as an end of file.
        EXPECT_NE(got.steps.back().find("record " + std::to_string(vfileErrUnknown)), std::string::npos)
            << got.steps.back();
        EXPECT_EQ(got.fromWindow, 150u) << capacity;
    }
}

// Reads record 10 before and after each change made behind the window's back. Records take 4 + 14
// bytes, so it stands at 180.
TEST(BiffRecordWindow, AChangeOfTheStreamIsReadAnew) {
    Bytes s;
    for (uint32_t i = 0; i < 50; ++i)
        PutRecord(&s, kBiffRecNumber, Filled(14, i));
    Stack stack(s);
    Window window(&stack.top, 0);
    uint16_t type = 0, length = 0;
    const uint8_t* record = nullptr;
    std::vector<uint8_t> buffer(kBiffRecordBufferSize);
    ASSERT_EQ(BiffWindowReadHeader(&window.w, 18 * 10, &type, &length), kQelOk);
    ASSERT_EQ(BiffWindowReadRecord(&window.w, 18 * 10, type, length, buffer.data(), &record), kQelOk);
    // The test needs the old bytes to be in the window by now; otherwise the later reads would
    // prove nothing.
    ASSERT_TRUE(InWindow(window.w, record));
    struct Step {
        const char* name;
        std::function<void()> change;
        uint16_t type;
        uint16_t length;
        uint8_t first; // first body byte of the record at 18 * 10 afterwards
    };
    // A whole record of 4 + 9 bytes, so inserting it at a record's start leaves the stream a
    // proper run of records.
    const Bytes label = [] {
        Bytes r;
        PutRecord(&r, kBiffRecLabel, Bytes(9, 0x5A));
        return r;
    }();
    // The steps build on each other and must stay in this order: the write marks record 10 with
    // 0x77, the insert moves it from 180 to 193 behind the label, and the delete brings it back
    // with the mark still on it.
    const Step steps[] = {
        {"write", [&] { ASSERT_EQ(StreamWriteU32(&stack.top, 18 * 10 + 4, 0x77777777u), kQelOk); },
         kBiffRecNumber, 14, 0x77},
        {"insert before",
         [&] {
             QelError e = kQelOk;
             ASSERT_EQ(ExtentStreamInsert(stack.extent, label.data(), uint32_t(label.size()), 18 * 10, &e),
                       label.size());
         },
         kBiffRecLabel, 9, 0x5A},
        {"delete",
         [&] { ASSERT_EQ(ExtentStreamDelete(stack.extent, 18 * 10, uint32_t(label.size())), kQelOk); },
         kBiffRecNumber, 14, 0x77},
    };
    for (const Step& step : steps) {
        step.change();
        ASSERT_EQ(BiffWindowReadHeader(&window.w, 18 * 10, &type, &length), kQelOk) << step.name;
        EXPECT_EQ(type, step.type) << step.name;
        EXPECT_EQ(length, step.length) << step.name;
        ASSERT_EQ(BiffWindowReadRecord(&window.w, 18 * 10, type, length, buffer.data(), &record), kQelOk)
            << step.name;
        EXPECT_EQ(record[4], step.first) << step.name;
        // The fresh bytes must come from the window again; going round it after a change would
        // give the right bytes too.
        EXPECT_TRUE(InWindow(window.w, record)) << step.name;
    }
}

// Builds one long string table, then reads it string by string from the stream and through the
// window's face, whole and cut short. Texts are also checked against the ones built here, so a
// mistake common to both ways does not pass.
TEST(BiffRecordWindow, ContinuedStringsReadThroughTheFaceAsThroughTheStream) {
    // An SST-like run of strings, many of them split over CONTINUE records, some switching width.
    Bytes s;
    // The eight bytes in front of the first string stay zero; the cursors below start behind them.
    Bytes body = {0, 0, 0, 0, 0, 0, 0, 0};
    uint16_t type = kBiffRecSst;
    const uint32_t limit = 700; // small records put the splits everywhere
    std::vector<size_t> continues;
    // Closes the current record and starts the next one. The first goes out as the SST and the
    // later ones as CONTINUE, whose offsets are kept for the cuts.
    auto flush = [&] {
        if (type == kBiffRecContinue)
            continues.push_back(s.size());
        PutRecord(&s, type, body);
        type = kBiffRecContinue;
        body.clear();
    };
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < 600; ++i) {
        std::u16string text;
        const bool wide = i % 5 == 0;
        for (uint32_t k = 0; k < 5 + i % 37; ++k)
            text.push_back(char16_t(wide ? 0x0410 + (i + k) % 32 : 'a' + (i + k) % 26));
        texts.push_back(text);
        // Some strings carry rich-text runs, some extension data, some both.
        const Bytes runs = i % 11 == 3 || i % 6 == 1 ? Filled(8, i) : Bytes();
        const Bytes ext = i % 13 == 4 || i % 6 == 1 ? Filled(5 + i % 4, i + 1) : Bytes();
        // A string's header is its character count in two bytes and a byte of flags, then the run
        // count in two bytes and the extension size in four, each only if its flag is set. The
        // data follows the text in the same order, runs first.
        Bytes header = {uint8_t(text.size()), uint8_t(text.size() >> 8),
                        uint8_t((wide ? kBiffStringWide : 0) | (runs.empty() ? 0 : kBiffStringRich) |
                                (ext.empty() ? 0 : kBiffStringExtension))};
        // A run takes four bytes, so the 8 bytes made above are written as a count of 2.
        if (!runs.empty())
            header.insert(header.end(), {uint8_t(runs.size() / 4), 0});
        if (!ext.empty())
            header.insert(header.end(), {uint8_t(ext.size()), 0, 0, 0});
        // Keeps a header in one record, together with at least the first character of its text.
        if (body.size() + header.size() + (wide ? 2 : 1) > limit)
            flush();
        body.insert(body.end(), header.begin(), header.end());
        bool current = wide;
        for (size_t k = 0; k < text.size(); ++k) {
            // A character is not split either: at 699 bytes a narrow one still fits the limit of
            // 700, while a wide one moves to the next record.
            if (body.size() + (current ? 2 : 1) > limit) {
                flush();
                // The rest says its own width: a narrow string goes on wide every other time.
                current = wide || k % 2 == 0;
                // A record that goes on with a text begins with one byte giving the width; the
                // count is not repeated. A wide string has to stay wide, since its characters do
                // not fit in one byte.
                body.push_back(uint8_t(current ? 1 : 0));
            }
            body.push_back(uint8_t(text[k]));
            if (current)
                body.push_back(uint8_t(text[k] >> 8));
        }
        // Runs and extension data go whole into the next record when they do not fit.
        if (body.size() + runs.size() + ext.size() > limit)
            flush();
        body.insert(body.end(), runs.begin(), runs.end());
        body.insert(body.end(), ext.begin(), ext.end());
    }
    // The last record is still in the body and would otherwise be missing from the stream.
    flush();
    ASSERT_GT(continues.size(), 20u);
    // Taking a CONTINUE from the middle leaves many strings to compare before each cut.
    const size_t middle = continues[continues.size() / 2];
    const EngineHost host = [] {
        EngineHost h{};
        h.allocator = TestAllocator();
        return h;
    }();
    struct Case {
        const char* name;
        size_t cut; // the stream cut to this size (0: whole)
        uint32_t capacity;
    };
    const Case cases[] = {
        {"whole, smallest window", 0, 0},
        {"whole, 64 KB window", 0, kBiffRecordWindowSize},
        {"cut inside a CONTINUE header", middle + 2, 0},
        {"cut inside a CONTINUE body", middle + 4 + 301, 0},
        {"cut before a CONTINUE, 64 KB window", middle, kBiffRecordWindowSize},
    };
    for (const Case& c : cases) {
        Bytes bytes = s;
        if (c.cut)
            bytes.resize(c.cut);
        Stack direct(bytes), windowed(bytes);
        Window window(&windowed.top, c.capacity);
        // What is left of the first record behind the eight bytes, from the length in its header.
        // Position 12 is those eight bytes plus the four of the header.
        const uint32_t first = ReadU16LE(bytes.data() + 2) - 8;
        BiffStringCursor a{12, first, 0}, b{12, first, 0};
        uint32_t read = 0;
        for (uint32_t i = 0; i < texts.size(); ++i) {
            BiffStringParts pa{}, pb{};
            // Kept so the same string can be passed over later from the same start.
            const BiffStringCursor before = b;
            const uint32_t keep = kBiffStringKeepText | kBiffStringKeepRuns | kBiffStringKeepExt;
            const QelError ea = BiffReadContinuedString(&host, &direct.top, &a, &pa, keep);
            // The reader takes the face as it takes any BiffStream, so this is the same code over
            // the window.
            const QelError eb = BiffReadContinuedString(&host, &window.w.face, &b, &pb, keep);
            // At a cut both ways must fail on the same string with the same error; that ends the
            // case.
            ASSERT_EQ(eb, ea) << c.name << " string " << i;
            if (ea != kQelOk)
                break;
            EXPECT_EQ(std::u16string(pb.text), texts[i]) << c.name << " string " << i;
            // Position and bytes left carry over to the next string, so a difference here would
            // spoil the strings after it.
            EXPECT_EQ(b.position, a.position) << c.name << " string " << i;
            EXPECT_EQ(b.left, a.left) << c.name << " string " << i;
            // The counts have to agree before the comparisons below use them to measure both
            // arrays.
            ASSERT_EQ(pb.runCount, pa.runCount) << c.name << " string " << i;
            ASSERT_EQ(pb.extSize, pa.extSize) << c.name << " string " << i;
            EXPECT_EQ(Bytes(pb.runs, pb.runs + 4 * pb.runCount), Bytes(pa.runs, pa.runs + 4 * pa.runCount))
                << c.name << " string " << i;
            EXPECT_EQ(Bytes(pb.ext, pb.ext + pb.extSize), Bytes(pa.ext, pa.ext + pa.extSize))
                << c.name << " string " << i;
            // Passing over a string ends where reading it does.
            BiffStringCursor skip = before;
            // With no parts to fill and nothing to keep, only the cursor moves.
            ASSERT_EQ(BiffReadContinuedString(&host, &window.w.face, &skip, nullptr, 0), kQelOk);
            EXPECT_EQ(skip.position, b.position) << c.name << " string " << i;
            BiffStringPartsFree(&host, &pa);
            BiffStringPartsFree(&host, &pb);
            ++read;
        }
        // Without this count, two readers that both failed at the first string of a whole stream
        // would pass.
        if (!c.cut)
            EXPECT_EQ(read, texts.size()) << c.name;
        else
            EXPECT_LT(read, texts.size()) << c.name;
    }
}

} // namespace

}  // namespace biff_record_window_test
