/*
 * Checks where LoadSharedLibrary looks for a library, in which order, and that it stops at the
 * first candidate that opens. FakeSearch answers lookups of machine values from a map and replaces
 * the opening step with one that notes each path and accepts a single one. The last test opens a
 * real module to check symbol lookup, moving and a missing file.
 */
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

using platform::CSharedLibrary;
using platform::LoadSharedLibrary;
using platform::SharedLibrarySearch;

namespace {

// A search over fake machine values that records every candidate and loads only `good`.
struct FakeSearch {
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> tried;
    // The one path that opens; any other candidate gets a null handle.
    std::string good;
    int token = 0;

    // The functions in the result capture this object, so it must stay alive and in place while
    // the search is used.
    SharedLibrarySearch Make()
    {
        SharedLibrarySearch s;
        s.machineValue = [this](const std::string& section, const std::string& entry) -> std::optional<std::string> {
            auto it = values.find({section, entry});
            if (it == values.end())
                return std::nullopt;
            return it->second;
        };
        s.programFilesFolder = "/opt";
        s.commonFilesFolder = "/usr/local/lib";
        // A handle that is never dlclose'd for real: the test's own dlopen of the bridge module.
        s.open = [this](const std::string& c) -> void* {
            tried.push_back(c);
            return c == good ? handle : nullptr;
        };
        return s;
    }
    void* handle = nullptr;
};

const std::string kShared = platform::kSharedFilesSection;
const std::string kVersion = platform::kCurrentVersionSection;

} // namespace

TEST(SharedLibrary, SearchOrderStopsAtTheFirstLoad)
{
    // The order expected: the value stored for the library itself, the shared folder stored under
    // an empty entry, the given program files folder, the stored one, the given common files
    // folder, the stored one, and last the bare name.
    const std::vector<std::string> all = {
        "/etc/bridge/lib.so",
        "/srv/shared/libX.so",
        "/opt/Norvane Electronics/Shared Files/libX.so",
        "/pf/Norvane Electronics/Shared Files/libX.so",
        "/usr/local/lib/Norvane Electronics/libX.so",
        "/cf/Norvane Electronics/libX.so",
        "libX.so",
    };
    // The round with hit equal to the size lets nothing open, so the whole list must be tried.
    for (std::size_t hit = 0; hit <= all.size(); ++hit) {
        FakeSearch f;
        f.values = {{{kShared, "libX.so"}, "/etc/bridge/lib.so"},
                    {{kShared, ""}, "/srv/shared"},
                    {{kVersion, "ProgramFilesDir"}, "/pf"},
                    {{kVersion, "CommonFilesDir"}, "/cf"}};
        void* handle = ::dlopen(KORVO_TEST_BRIDGE3, RTLD_NOW);
        ASSERT_NE(handle, nullptr);
        f.handle = handle;
        f.good = hit < all.size() ? all[hit] : "none";
        CSharedLibrary lib = LoadSharedLibrary("libX.so", f.Make());
        EXPECT_EQ(static_cast<bool>(lib), hit < all.size());
        // The candidates up to and including the hit: hit 2 expects three paths, and hit 7 expects
        // min(8, 7) = 7.
        const std::vector<std::string> expected(all.begin(), all.begin() + static_cast<long>(std::min(hit + 1, all.size())));
        EXPECT_EQ(f.tried, expected) << "hit " << hit;
        // After a load the handle belongs to lib; closing it here too would drop the module once
        // too often.
        if (!lib)
            ::dlclose(handle);
    }
}

TEST(SharedLibrary, MissingValuesAndFoldersAreLeftOut)
{
    FakeSearch f;
    SharedLibrarySearch s = f.Make();
    s.programFilesFolder.reset();
    s.commonFilesFolder.reset();
    EXPECT_FALSE(LoadSharedLibrary("libX.so", s));
    EXPECT_EQ(f.tried, std::vector<std::string>{"libX.so"});

    FakeSearch g;
    // The folders are set in this search, yet a name with a slash in it is tried as it stands and
    // nowhere else.
    EXPECT_FALSE(LoadSharedLibrary("./sub/libX.so", g.Make()));
    EXPECT_EQ(g.tried, std::vector<std::string>{"./sub/libX.so"}); // a path alone
}

TEST(SharedLibrary, LoadsARealLibraryAndFindsItsEntries)
{
    SharedLibrarySearch s;
    s.open = [](const std::string& c) { return ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL); };
    CSharedLibrary lib = LoadSharedLibrary(KORVO_TEST_BRIDGE_OLD, s);
    ASSERT_TRUE(lib);
    EXPECT_NE(lib.Symbol("DrvLaunchBridge"), nullptr);
    // The older module lacks the newer entry, and a missing symbol comes back as null.
    EXPECT_EQ(lib.Symbol("DrvLaunchBridge3"), nullptr);
    CSharedLibrary moved = std::move(lib);
    // The moved-from library must be empty, so that one handle has one owner.
    EXPECT_FALSE(lib);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(LoadSharedLibrary(std::string(KORVO_TEST_BRIDGE_OLD) + ".missing", s));
}
