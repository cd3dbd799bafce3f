/*
 * Checks what a simulated scanner reports about itself, and which names and configurations are
 * turned down. Each table row builds its own scanner, then compares the INQUIRY data, the vital
 * product page, the service page and the USB identity with the row. The sensor layout must show
 * both in the page's width and in the service page's code.
 */
#include "ScannerHarness.h"

#include <string>

namespace vscanner::test {
namespace {

// Copies n bytes from offset from, without a range check, so callers assert the size first.
std::string Text(const Bytes& b, std::size_t from, std::size_t n) { return std::string(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n)); }

TEST(VirtualScannerIdentity, InquiryAndVitalProductDataPerModel)
{
    struct Case {
        Model model;
        SensorLayout layout;
        // Padded to 16 characters, since the whole fixed-width field is compared.
        const char* product;
        std::uint32_t maxWidth;
        std::uint16_t pid;
    };
    // QFM850 stands here twice: the layout changes its width but not its product text or USB id.
    const Case cases[] = {
        {Model::QF7410A, SensorLayout::A, "QF-7410A        ", 5616, 0x0741},
        {Model::QF7010A, SensorLayout::A, "QF-7010A        ", 5616, 0x0701},
        {Model::QFM845, SensorLayout::A, "QF-M845         ", 5616, 0x0845},
        {Model::QFM850, SensorLayout::A, "QF-M850         ", 5616, 0x0850},
        {Model::QFM850, SensorLayout::B, "QF-M850         ", 5184, 0x0850},
        {Model::QFM840, SensorLayout::B, "QF-M840         ", 5184, 0x0840},
        {Model::QF8010A, SensorLayout::A, "QF-8010A        ", 5616, 0x0801},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        ScannerConfig cfg;
        cfg.model = c.model;
        cfg.layout = c.layout;
        cfg.mainRevision = "0.12";
        ScannerHarness h(cfg);
        const auto inq = h.Run(Cdb6({0x12, 0, 0, 0, 0x24, 0}), {}, 36);
        ASSERT_EQ(inq.status, ScsiStatus::Good);
        ASSERT_EQ(inq.dataIn.size(), 36u);
        EXPECT_EQ(Text(inq.dataIn, 8, 8), "NORVANE ");
        EXPECT_EQ(Text(inq.dataIn, 16, 16), c.product);
        EXPECT_EQ(Text(inq.dataIn, 32, 4), "0.12");

        // Bit 0 of the second byte asks for a vital product page, here 0xF0; 0x1E is the 30 bytes
        // expected.
        const auto vpd = h.Run(Cdb6({0x12, 0x01, 0xF0, 0, 0x1E, 0}), {}, 30);
        ASSERT_EQ(vpd.status, ScsiStatus::Good);
        ASSERT_EQ(vpd.dataIn.size(), 30u);
        EXPECT_EQ((vpd.dataIn[5] << 8) | vpd.dataIn[6], 600);
        EXPECT_EQ((vpd.dataIn[7] << 8) | vpd.dataIn[8], 600);
        // Big-endian; 5616 arrives as 00 00 15 F0. The casts keep the high bytes from being
        // shifted into the sign bit of an int.
        const std::uint32_t width = (std::uint32_t{vpd.dataIn[20]} << 24) | (std::uint32_t{vpd.dataIn[21]} << 16) |
                                    (std::uint32_t{vpd.dataIn[22]} << 8) | vpd.dataIn[23];
        EXPECT_EQ(width, c.maxWidth);
        EXPECT_GE((vpd.dataIn[26] << 8) | vpd.dataIn[27], 8400);

        // The sensor layout code on the service page agrees with the width.
        const auto page = h.scanner->ServicePage(0);
        EXPECT_EQ(page[60], c.layout == SensorLayout::B ? 2 : 0);
        EXPECT_EQ(page[62], page[60]);

        EXPECT_EQ(ModelFromName(GetModelInfo(c.model).name), c.model);
        const auto id = h.scanner->Identity();
        EXPECT_EQ(id.friendlyName, std::string("NORVANE ") + GetModelInfo(c.model).name + " USB");
        EXPECT_EQ(id.usbProductId, c.pid);
        EXPECT_EQ(id.usbVendorId, kDefaultUsbVendorId);
    }
}

TEST(VirtualScannerIdentity, RejectsImpossibleConfigurations)
{
    EXPECT_FALSE(ModelFromName("QF-740").has_value());
    // One trailing space is enough to fail, so the lookup does not trim.
    EXPECT_FALSE(ModelFromName("QF-7410A ").has_value());
    ScannerConfig layoutB;
    // The same model is accepted with layout A in the table above.
    layoutB.model = Model::QF7410A;
    layoutB.layout = SensorLayout::B;
    EXPECT_THROW(CVirtualScanner(layoutB, nullptr), std::invalid_argument);
    ScannerConfig bootMain;
    bootMain.mainRevision = "B0.1";
    EXPECT_THROW(CVirtualScanner(bootMain, nullptr), std::invalid_argument);
}

} // namespace
} // namespace vscanner::test
