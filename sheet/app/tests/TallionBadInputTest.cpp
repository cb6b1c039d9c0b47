// Bad input on Tallion's command line, made here from a committed workbook: each kind shows its
// own message in words naming the file (never a bare code), the program ends cleanly after it, and
// the input's bytes are unchanged. A workbook with an odd style record opens and the title bar
// names it.
#include "sheet/app/tests/TallionTestSupport.h"

namespace {

class TallionBadInputTest : public TallionProcessTest {
protected:
    struct Seen {
        std::string message; // the first dialog's text, "opens" when none
        std::string taskbar; // what the title bar shows
        int code = -1;
    };
    Seen Show(const std::string& name, const std::string& hostPath) {
        // Each file as on a fresh start: a failed open leaves the crash flag, which would make the
        // next start begin a new workbook instead.
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
        SetTallionString(u"OpenFilePath", u"");
        Seen seen;
        seen.code = Run(name, "wait 2500\ndump @/" + name + ".dump\nkey enter\nwait 1500\n", {hostPath});
        const std::vector<std::string> dump = Lines(name + ".dump");
        seen.message = "opens";
        for (size_t i = 0; i < dump.size(); ++i) {
            if (dump[i].rfind("Dialog", 0) != 0) continue;
            for (size_t k = i + 1; k < dump.size() && dump[k].rfind("  ", 0) == 0; ++k)
                if (dump[k].find("Static id=65535") != std::string::npos) {
                    const std::string text = TallionField({dump[k]}, "Static", "text");
                    seen.message = text.size() > 2 ? text.substr(1, text.size() - 2) : "?";
                }
            break;
        }
        const std::string taskbar = TallionField(dump, "taskbar", "text");
        seen.taskbar = taskbar.size() > 2 ? taskbar.substr(1, taskbar.size() - 2) : "";
        return seen;
    }
};

bool HasHexCode(const std::string& text) {
    // Six digits or more in a row: a code such as 7370202 or 07370104.
    int run = 0;
    for (char c : text) {
        run = isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run >= 6) return true;
    }
    return false;
}

} // namespace

TEST_F(TallionBadInputTest, EachKindOfBadWorkbookShowsItsOwnWordsAndStaysUnchanged) {
    std::string good;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/formats.xls", good));
    ASSERT_GT(good.size(), 4096u);
    // The compound file's directory sector and its FAT sector, from the header.
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(good[at])) | uint32_t(uint8_t(good[at + 1])) << 8 |
               uint32_t(uint8_t(good[at + 2])) << 16 | uint32_t(uint8_t(good[at + 3])) << 24;
    };
    const size_t directory = 512 * (size_t(u32(0x30)) + 1), fat = 512 * (size_t(u32(0x4C)) + 1);
    ASSERT_LT(directory + 256, good.size());
    ASSERT_LT(fat + 512, good.size());
    std::string storage = good; // the workbook stream's entry says it is a storage
    storage[directory + 128 + 66] = 1;
    std::string chains = good; // every sector chain ends at once
    for (size_t i = 0; i < 512; ++i) chains[fat + i] = char(0xFE);
    std::string random(3000, 0);
    uint32_t seed = 20261216;
    for (char& ch : random) ch = char((seed = seed * 1103515245 + 12345) >> 16);
    std::string oldBiff("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00\x00\x00\x0A\x00\x00\x00", 16);

    mkdir((device_.Root() + "/bad").c_str(), 0755);
    mkdir((device_.Root() + "/bad/Folder.xls").c_str(), 0755);
    const struct Case {
        const char* name;
        bool make;
        std::string bytes;
        int textId; // 0: the workbook opens
        const char* words;
    } cases[] = {
        {"Missing.xls", false, "", 45440, "cannot be found"},
        {"Missing.xlsx", false, "", 45440, "cannot be found"},
        {"Folder.xls", false, "", 45441, "is a folder, not a workbook"},
        {"Empty.xls", true, "", 45442, "is empty"},
        {"Empty.xlsx", true, "", 45442, "is empty"},
        {"Notes.xls", true, "Shopping: bread, milk.\n", 45443, "is not a workbook"},
        {"Random.xlsx", true, random, 45443, "is not a workbook"},
        {"Paper.xlsx", true, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n", 45443, "is not a workbook"},
        {"Old.xls", true, oldBiff, 45444, "old version"},
        {"Cut.xls", true, good.substr(0, good.size() / 2), 45445, "is damaged or incomplete"},
        {"Header.xls", true, good.substr(0, 1536), 45445, "is damaged or incomplete"},
        {"Storage.xls", true, storage, 45445, "is damaged or incomplete"},
        {"Chains.xls", true, chains, 45445, "is damaged or incomplete"},
        {"Package.xlsx", true, std::string("PK\x03\x04", 4) + std::string(200, 'x'), 45445, "is damaged or incomplete"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = device_.Root() + "/bad/" + c.name;
        if (c.make) {
            ASSERT_TRUE(WriteHostFile(host, c.bytes));
        }
        const std::string name = "bad" + std::to_string(n++);
        const Seen seen = Show(name, host);
        EXPECT_EQ(seen.code, 0) << Errors(name);
        EXPECT_NE(seen.message.find(c.words), std::string::npos) << "text " << c.textId << ": " << seen.message;
        EXPECT_EQ(seen.message.rfind(c.name, 0), 0u) << seen.message;
        EXPECT_FALSE(HasHexCode(seen.message)) << seen.message;
        if (c.make) {
            std::string now;
            ASSERT_TRUE(ReadHostFile(host, now));
            EXPECT_TRUE(now == c.bytes);
        } else {
            EXPECT_EQ(TallionFileExists(host), c.textId == 45441);
        }
    }
}

TEST_F(TallionBadInputTest, AnOddStyleRecordOpensAndTheTitleBarNamesTheWorkbook) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/odd_records/style_on_xf0.xls", bytes));
    const std::string host = device_.Root() + "/My Documents/Odd Style.xls";
    ASSERT_TRUE(WriteHostFile(host, bytes));
    const Seen seen = Show("odd", host);
    EXPECT_EQ(seen.code, 0) << Errors("odd");
    EXPECT_EQ(seen.message, "opens");
    EXPECT_EQ(seen.taskbar, "Odd Style.xls");
}

// Save As with a name typed with a workbook extension: the workbook's own extension is kept as
// typed (never doubled), and the other format's is not written under a name that lies about the
// file: Tallion asks to save under its own extension instead, and Cancel saves nothing.
TEST_F(TallionBadInputTest, SaveAsKeepsATypedExtensionAndNeverDoublesIt) {
    const int kFile = 0, kSaveAs = 3;
    const struct Case {
        const char* fixture;
        const char* typed;
        const char* answer;   // to the question, when one is asked
        const char* question; // a part of its text, "" when none is asked
        const char* saved;    // the file made in "\My Documents", "" when none
        const char* notMade;
    } cases[] = {
        {"formats.xls", "t8_same.xls", "", "", "t8_same.xls", "t8_same.xls.xls"},
        {"formats.xls", "t8_conv.xlsx", "key enter\n", "Save it as t8_conv.xls?", "t8_conv.xls", "t8_conv.xlsx.xls"},
        {"formats.xlsx", "t8_back.xls", "key escape\n", "Save it as t8_back.xlsx?", "", "t8_back.xls.xlsx"},
        {"formats.xlsx", "t8_macro.xlsm", "", "", "t8_macro.xlsm", "t8_macro.xlsm.xlsx"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string name = "saveas" + std::to_string(n++);
        const std::string device = CopyFixture(c.fixture, name + "-" + c.fixture);
        ASSERT_FALSE(device.empty());
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
        SetTallionString(u"OpenFilePath", u"");
        const std::string script = "wait 1500\n" + MenuKeys({kFile, kSaveAs}) + "wait 500\ntext \"" + c.typed +
                                   "\"\nkey softkey1\nwait 800\ndump @/" + name + ".dump\n" + c.answer +
                                   "wait 1000\nquit\n";
        EXPECT_EQ(Run(name, script, {HostOf(device)}), 0) << Errors(name);
        const std::string dump = Dump(name + ".dump");
        if (*c.question) {
            EXPECT_NE(dump.find(c.question), std::string::npos) << dump;
        } else {
            EXPECT_EQ(dump.find("Dialog text=\"Tallion\""), std::string::npos) << dump;
        }
        if (*c.saved) {
            const std::string saved = HostOf(std::string("\\My Documents\\") + c.saved);
            EXPECT_TRUE(TallionFileExists(saved)) << c.saved;
            EXPECT_NE(SheetDumpOf(saved).find('\t'), std::string::npos) << "no cells in " << c.saved;
        }
        EXPECT_FALSE(TallionFileExists(HostOf(std::string("\\My Documents\\") + c.notMade))) << c.notMade;
    }
    EXPECT_FALSE(TallionFileExists(HostOf("\\My Documents\\t8_back.xlsx")));
}
