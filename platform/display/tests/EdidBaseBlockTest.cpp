/*
 * Checks how EdidBaseBlock reads the 128-byte base block of an EDID: vendor letters, descriptor
 * types, monitor name and the identity put together from them. Small cases use hand-made
 * descriptors or blocks from makeEdid, and the last test compares the results with recorded values
 * for a list of monitors.
 */
#include "platform/display/EdidBaseBlock.h"
#include "testsupport/EdidBuilder.h"

#include <gtest/gtest.h>

#include <fstream>

using dmr::EdidBaseBlock;

namespace {

// Builds one 18-byte descriptor with its head at byte 0 and its text at byte 5. The text may have
// at most 13 bytes, since a longer one would be copied past the end.
std::vector<std::uint8_t> descriptor(std::vector<std::uint8_t> head, const std::string& text)
{
    std::vector<std::uint8_t> d(18, 0);
    std::copy(head.begin(), head.end(), d.begin());
    std::copy(text.begin(), text.end(), d.begin() + 5);
    return d;
}

}  // namespace

// Three letters of five bits each are packed big-endian and offset by 64. 0x0443 holds 1, 2, 3 and
// gives "ABC"; the values 0 and 31 lie outside A to Z and come out as '@' and '_'.
TEST(EdidBaseBlock, DecodesVendorLettersIncludingOutOfRangeValues)
{
    const struct {
        std::uint8_t b8, b9;
        const char* text;
    } cases[] = {{0x04, 0x43, "ABC"}, {0x6A, 0x54, "ZRT"}, {0x00, 0x00, "@@@"}, {0x7F, 0xFF, "___"}};
    for (const auto& c : cases) {
        const std::uint8_t bytes[2] = {c.b8, c.b9};
        EXPECT_EQ(EdidBaseBlock::vendorSignature(bytes), c.text);
    }
}

// Byte 0 is looked at first (-2 when set), then byte 2 (-1 when set); otherwise byte 3 is the
// type. The 7 in byte 1 makes no difference.
TEST(EdidBaseBlock, BlockTypeLooksAtBytesZeroTwoAndThreeOnly)
{
    EXPECT_EQ(EdidBaseBlock::blockType(descriptor({1, 0, 0, 0xFC}, "").data()), -2);
    EXPECT_EQ(EdidBaseBlock::blockType(descriptor({0, 0, 1, 0xFC}, "").data()), -1);
    EXPECT_EQ(EdidBaseBlock::blockType(descriptor({0, 7, 0, 0xFC}, "").data()), 0xFC);
    EXPECT_EQ(EdidBaseBlock::blockType(descriptor({0, 0, 0, 0xFF}, "").data()), 0xFF);
}

TEST(EdidBaseBlock, MonitorNameEndsAtTheFirstByteThatIsNotPrintable)
{
    // Thirteen characters fill the field with no terminator, trailing blanks are kept, and a name
    // whose very first byte is not printable counts as none at all.
    const struct {
        std::string bytes;
        std::optional<std::string> name;
    } cases[] = {
        {"ABCDEFGHIJKLM", std::string("ABCDEFGHIJKLM")},
        {"ABC\n         ", std::string("ABC")},
        {"AB  \n", std::string("AB  ")},
        {std::string("AB\0CD", 5), std::string("AB")},
        {"U2415\r\n", std::string("U2415")},
        {"AB\x01" "CD\n", std::string("AB")},
        {"AB\xFF", std::string("AB")},
        {"\xC3\xA9t\xC3\xA9\n", std::nullopt},
        {"\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EdidBaseBlock::monitorName(descriptor({0, 0, 0, 0xFC}, c.bytes).data()), c.name) << c.bytes;
}

TEST(EdidBaseBlock, OnlyTheFirstNameDescriptorCountsAndTheFallbackNamesTheProduct)
{
    // Without a name the model is the vendor and the product code, low byte first: 0x5B7F becomes
    // "7f:5b".
    auto e = dmrtest::makeEdid({"ABC", 0x5B7F, 1, ""});
    EXPECT_EQ(EdidBaseBlock::modelName(e.data()), "ABC:7f:5b");

    // A first name descriptor without text is not passed over for a later one.
    e[90 + 3] = 0xFC;
    // Descriptors start at byte 54 and take 18 bytes each, so 90 is the third and 108 the fourth.
    // A first text byte of 0xFF is not printable and leaves this name empty.
    e[90 + 5] = 0xFF;
    e[108 + 3] = 0xFC;
    e[108 + 5] = 'X';
    e[108 + 6] = '\n';
    EXPECT_EQ(EdidBaseBlock::findMonitorName(e.data()), std::nullopt);
    EXPECT_EQ(EdidBaseBlock::modelName(e.data()), "ABC:7f:5b");
}

TEST(EdidBaseBlock, IdentityNeedsAFullBaseBlockAndReadsOnlyTheFirst)
{
    const auto product = [](const std::uint8_t* b) { return EdidBaseBlock::productCode(b); };
    const auto serial = [](const std::uint8_t* b) { return EdidBaseBlock::serialNumber(b); };
    auto e = dmrtest::makeEdid({"ZRT", 0x5B7F, 0x12345678, "ZRT 27Q900"});
    EXPECT_FALSE(EdidBaseBlock::identity(e.data(), 127, product, serial));
    // The bytes after the first 128 are filler that must not show up in the identity.
    e.resize(256, 0xEE);
    const auto id = EdidBaseBlock::identity(e.data(), e.size(), product, serial);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->vendorName, "ZRT");
    EXPECT_EQ(id->modelName, "ZRT 27Q900");
    // Numbers are given as decimal text: 0x5B7F is 23423 and 0x12345678 is 305419896.
    EXPECT_EQ(id->productID, "23423");
    EXPECT_EQ(id->serialNumber, "305419896");
    EXPECT_EQ(id->version, 1u);
    EXPECT_EQ(id->revision, 4u);
}

TEST(EdidBaseBlock, AgreesWithEdidDecodeOnRealMonitors)
{
    std::ifstream in(std::string(DMR_TESTDATA_DIR) + "/edids.json");
    ASSERT_TRUE(in) << "testdata missing";
    const auto monitors = nlohmann::json::parse(in);
    // An empty list would let the test pass without comparing anything.
    ASSERT_FALSE(monitors.empty());
    for (const auto& m : monitors) {
        const auto e = dmrtest::unhex(m["hex"].get<std::string>());
        EXPECT_GE(e.size(), 128u);
        // The checks below read fixed offsets and would run past a short block.
        if (e.size() < 128u)
            continue;
        const std::string where = m["source_path"].get<std::string>();
        EXPECT_EQ(EdidBaseBlock::vendorSignature(&e[8]), m["manufacturer"].get<std::string>()) << where;
        EXPECT_EQ(EdidBaseBlock::productCode(&e[10]), m["product_code"].get<unsigned>()) << where;
        // The recorded data has null where the EDID holds no serial number, which is read as 0.
        EXPECT_EQ(EdidBaseBlock::serialNumber(&e[12]), m["serial_number"].is_null() ? 0u
                                                                                  : m["serial_number"].get<unsigned>())
            << where;
        // Names are compared only where the record has one and does not mark it as ambiguous.
        if (m["name"].is_string() && !m.contains("ambiguous")) {
            EXPECT_EQ(EdidBaseBlock::findMonitorName(e.data()), m["name"].get<std::string>()) << where;
        }
    }
}
