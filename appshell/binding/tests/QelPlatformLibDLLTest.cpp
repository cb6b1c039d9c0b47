// The loader's answers when the library is missing, lacks its export, gives no
// factory, or lies in a folder whose path is too long. Loading the real library
// is tested beside it (platformlib/factory/tests).
#include "appshell/binding/QelPlatformLibDLL.h"

#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::u16string DeviceFolder(const std::string& hostFolder) {
    std::filesystem::create_directories(hostFolder);
    return WinceDevicePath(hostFolder) + u"\\";
}

IQelClassFactory* const kSentinel = reinterpret_cast<IQelClassFactory*>(0x1234);

TEST(QelPlatformLibDLL, BrokenLibrariesGiveNoFactory) {
    TestDevice device;
    struct Case {
        const char* folder;
        bool loads;
    } cases[] = {
        {"empty", false},       // no library file at all
        {"nofactory", true},    // a library without the export
        {"nullfactory", true},  // an export that answers success with nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string host = BinaryDir() + "/tests/" + c.folder;
        if (!c.loads) host = ScratchDir() + "/" + c.folder;
        QelPlatformLibDLL loader;
        EXPECT_EQ(loader.LoadFromFolder(DeviceFolder(host).c_str()), c.loads);
        EXPECT_EQ(loader.IsLoaded(), c.loads);
        IQelClassFactory* factory = kSentinel;
        EXPECT_EQ(loader.GetClassFactory(&factory), generalErrUnknownProc);
        EXPECT_EQ(factory, nullptr);
        EXPECT_EQ(loader.GetClassFactory(nullptr), generalErrInvalidParameter);
        loader.Unload();
        loader.Unload();
        EXPECT_FALSE(loader.IsLoaded());
    }
}

TEST(QelPlatformLibDLL, NeverLoadedOrUnloadedTwice) {
    QelPlatformLibDLL loader;
    loader.Unload();
    IQelClassFactory* factory = kSentinel;
    EXPECT_EQ(loader.GetClassFactory(&factory), generalErrUnknownProc);
    EXPECT_EQ(factory, nullptr);
    // The test program's own folder holds no library.
    EXPECT_FALSE(loader.Load());
    EXPECT_FALSE(loader.IsLoaded());
}

TEST(QelPlatformLibDLL, LoadingAgainReleasesTheLibraryHeld) {
    TestDevice device;
    const std::u16string folder = DeviceFolder(BinaryDir() + "/tests/nofactory");
    QelPlatformLibDLL loader;
    ASSERT_TRUE(loader.LoadFromFolder(folder.c_str()));
    ASSERT_NE(GetModuleHandleW(kQelPlatformLibFile), nullptr);
    // The program's own folder holds no library: the one held before must be gone all the same.
    EXPECT_FALSE(loader.Load());
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(GetModuleHandleW(kQelPlatformLibFile), nullptr);

    ASSERT_TRUE(loader.LoadFromFolder(folder.c_str()));
    EXPECT_FALSE(loader.LoadFromFolder(u""));
    EXPECT_EQ(GetModuleHandleW(kQelPlatformLibFile), nullptr);
}

TEST(QelPlatformLibDLL, FolderTooLongForThePathIsRefused) {
    TestDevice device;
    std::string host = BinaryDir() + "/tests/nofactory";
    std::u16string folder = DeviceFolder(host);
    QelPlatformLibDLL loader;
    ASSERT_TRUE(loader.LoadFromFolder(folder.c_str()));
    // A folder whose full library path would pass the platform's limit is
    // refused, not cut to some other file's name.
    std::u16string padded = folder;
    while (padded.size() + 18 < 260) padded += u".\\";
    EXPECT_FALSE(loader.LoadFromFolder(padded.c_str()));
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_FALSE(loader.LoadFromFolder(nullptr));
    EXPECT_FALSE(loader.LoadFromFolder(u""));
}

} // namespace
