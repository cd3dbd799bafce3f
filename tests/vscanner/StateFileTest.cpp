#include "ScannerHarness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vscanner::test {
namespace {

using H = ScannerHarness;
namespace fs = std::filesystem;

class StateFileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("vscanner-state-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = (dir / "scanner.state").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string path;
};

TEST_F(StateFileFixture, NonVolatileMemorySurvivesARestartOfTheModel)
{
    Bytes page;
    {
        H h;
        ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
        h.clock->Advance(std::chrono::seconds(1));
        ASSERT_EQ(h.Run(H::Cdb10(0x2C, 0x10080000, 0)).status, ScsiStatus::Good);
        ASSERT_EQ(h.Run(H::Cdb10(0x2D, 0x10080000, 4), Bytes{1, 2, 3, 4}).status, ScsiStatus::Good);
        ASSERT_EQ(h.Run(H::Cdb10(0x2C, 0x10060000, 0)).status, ScsiStatus::Good);  // interrupted load
        page = h.scanner->ServicePage(0);
        h.scanner->SetEepromWord(9, 0xBEEF);
        std::string error;
        ASSERT_TRUE(h.scanner->SaveState(path, &error)) << error;
    }
    EXPECT_FALSE(fs::exists(path + ".tmp." + std::to_string(::getpid())));

    ScannerConfig other;
    other.seed = 99;  // different opaque bytes unless the file restores them
    H h(other);
    std::string error;
    ASSERT_TRUE(h.scanner->LoadState(path, &error)) << error;
    EXPECT_EQ(h.scanner->FlashBytes(0x10080000, 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(h.scanner->ServicePage(0), page);
    EXPECT_EQ(h.scanner->EepromWord(9), 0xBEEF);
    EXPECT_EQ(h.scanner->Mode(), FirmwareMode::Boot);  // the guard block was left erased
}

TEST_F(StateFileFixture, ADamagedFileChangesNothing)
{
    {
        H h;
        ASSERT_TRUE(h.scanner->SaveState(path));
    }
    fs::resize_file(path, fs::file_size(path) - 100);
    ScannerConfig cfg;
    cfg.seed = 5;
    H h(cfg);
    const Bytes before = h.scanner->ServicePage(0);
    std::string error;
    EXPECT_FALSE(h.scanner->LoadState(path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(h.scanner->ServicePage(0), before);
    EXPECT_FALSE(h.scanner->LoadState((dir / "missing").string()));
    EXPECT_FALSE(h.scanner->SaveState((dir / "no-such-dir" / "x").string(), &error));
}

} // namespace
} // namespace vscanner::test
