/*
 * Checks how claiming a scanner combines the answer of a launcher library with a named lock file.
 * Hooks replace the system check, the library loader and the lock folder, so a claim meets either
 * a test bridge module or no library, and locks in a temporary folder. The last argument of Claim
 * is false to take the scanner and true to give it back. The results are read from the bridge's
 * record of calls, the names asked of the loader and a probe of the lock.
 */
#include "platform/ScannerClaim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

using platform::CNamedLock;
using platform::CScannerClaim;
using platform::CSharedLibrary;

namespace {

const std::string kClaim = "ZAM_MUTEX_QF-M845-Norvane QF-M845";

// Keeps a bridge module loaded for the whole test so its record of calls survives the claim's
// own unloading, and reads that record.
class Bridge {
public:
    // dlopen of a module already loaded gives the same image with a higher count, so calls made
    // through the claim's handle land in the record read here. The result is the answer the bridge
    // will give: the tests use 0 for consent and 1 for refusal.
    explicit Bridge(const char* path, int result) : m_path(path), m_handle(::dlopen(path, RTLD_NOW))
    {
        if (m_handle)
            reinterpret_cast<void (*)(int)>(::dlsym(m_handle, "TestBridgeReset"))(result);
    }
    ~Bridge()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    bool Loaded() const { return m_handle != nullptr; }
    // Needs a loaded module, which is why the tests assert Loaded() first.
    std::string Calls() const { return reinterpret_cast<const char* (*)()>(::dlsym(m_handle, "TestBridgeCalls"))(); }
    CSharedLibrary Load() const { return CSharedLibrary(::dlopen(m_path, RTLD_NOW)); }

private:
    const char* m_path;
    void* m_handle;
};

class ScannerClaimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "claim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A null bridge stands for a system without the launcher library. The loader keeps the
    // pointer, so the bridge has to outlive the claim; the tests declare it first.
    CScannerClaim::Hooks Hooks(const Bridge* bridge)
    {
        CScannerClaim::Hooks h;
        h.launcherSystem = [] { return true; };
        h.load = [this, bridge](const std::string& name) {
            loads += name + ";";
            return bridge ? bridge->Load() : CSharedLibrary();
        };
        h.lockFolder = dir;
        return h;
    }
    bool LockTaken() const
    {
        // A second lock object on the same name is refused even within one process, so the probe
        // sees the claim's lock.
        CNamedLock probe(kClaim, dir);
        return probe.TryAcquire() == CNamedLock::Result::HeldElsewhere;
    }

    std::filesystem::path dir;
    std::string loads;
};

} // namespace

TEST_F(ScannerClaimTest, OtherSystemsNeitherAskTheLauncherNorLock)
{
    CScannerClaim::Hooks h = Hooks(nullptr);
    h.launcherSystem = [] { return false; };
    CScannerClaim claim(h);
    EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", false));
    EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", true));
    // No name was asked of the loader, so the launcher was left alone on the claim and on the
    // release.
    EXPECT_EQ(loads, "");
    EXPECT_FALSE(std::filesystem::exists(dir / CNamedLock::FileNameFor(kClaim)));
    // The default guard is that of Linux: false.
    EXPECT_TRUE(CScannerClaim().Claim(kClaim, "QF-M845", false));
}

TEST_F(ScannerClaimTest, AsksTheLauncherAndHoldsTheLockUntilReleased)
{
    // One module offers the newer entry point, the other the older one; the claim has to find
    // whichever is there.
    struct Case {
        const char* module;
        const char* entry;
    } cases[] = {{KORVO_TEST_BRIDGE3, "DrvLaunchBridge3"}, {KORVO_TEST_BRIDGE_OLD, "DrvLaunchBridge"}};
    for (const auto& c : cases) {
        Bridge bridge(c.module, 0);
        ASSERT_TRUE(bridge.Loaded());
        // The fixture's string outlives a round of the loop, so the names of the first module
        // would add to those of the second.
        loads.clear();
        CScannerClaim claim(Hooks(&bridge));
        EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", false));
        EXPECT_TRUE(claim.HoldsLock());
        EXPECT_TRUE(LockTaken());
        EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", false)); // a later factory cycle
        EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", true));
        EXPECT_FALSE(claim.HoldsLock());
        EXPECT_FALSE(LockTaken());
        const std::string e = c.entry;
        // Three calls to Claim give three entries, the last with flag 1 for the release. The
        // library is loaded again for each of them.
        EXPECT_EQ(bridge.Calls(), e + "(QF-M845,0);" + e + "(QF-M845,0);" + e + "(QF-M845,1);");
        EXPECT_EQ(loads, "libDrvLaunchBridge.so;libDrvLaunchBridge.so;libDrvLaunchBridge.so;");
    }
}

TEST_F(ScannerClaimTest, RefusalTakesNoLock)
{
    Bridge bridge(KORVO_TEST_BRIDGE3, 1);
    ASSERT_TRUE(bridge.Loaded());
    CScannerClaim claim(Hooks(&bridge));
    EXPECT_FALSE(claim.Claim(kClaim, "QF-7410A", false));
    EXPECT_FALSE(claim.HoldsLock());
    EXPECT_FALSE(LockTaken());
}

TEST_F(ScannerClaimTest, NoLauncherLibraryCountsAsConsent)
{
    CScannerClaim claim(Hooks(nullptr));
    // The loader returns an empty library, and the claim goes on to take the lock as if the
    // launcher had agreed.
    EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", false));
    EXPECT_TRUE(claim.HoldsLock());
}

TEST_F(ScannerClaimTest, ALockHeldElsewhereIsNotTakenOver)
{
    CNamedLock other(kClaim, dir);
    ASSERT_EQ(other.TryAcquire(), CNamedLock::Result::Acquired);
    CScannerClaim claim(Hooks(nullptr));
    // The claim still succeeds: the lock held by another does not decide the answer, it is just
    // not taken.
    EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", false));
    EXPECT_FALSE(claim.HoldsLock());
    // The release must leave alone a lock this claim did not get.
    EXPECT_TRUE(claim.Claim(kClaim, "QF-M845", true));
    EXPECT_TRUE(other.IsHeld());
}
