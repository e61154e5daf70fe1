// The EDID parser on small hand-made blocks: the USB marker of the product
// name, the serial notation, the timing readers and blocks without data.
#include "testsupport/EdidBlock.h"

#include <Vantoric/CEDID.h>
#include <Vantoric/CEDIDInfo.h>
#include <Vantoric/VantoricErrors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using vantoric::test::EdidBlock;

namespace {

// Reduces each entry to width, height and refresh, in list order, so one comparison checks both
// the values and their sequence. The preferred flag is dropped and has to be checked separately.
std::vector<std::tuple<int, int, int>> timings(const std::vector<SRESOLUTIONINFO>& list)
{
    std::vector<std::tuple<int, int, int>> out;
    for (const SRESOLUTIONINFO& r : list)
        out.emplace_back(r.usWidth, r.usHeight, r.usRefresh);
    return out;
}

}  // namespace

// One name descriptor and what the parser should make of it. text is a std::string because the
// descriptor bytes may include a zero, which would cut a C string short.
struct ProductNameCase {
    const char* label;
    unsigned descriptor;
    std::string text;
    const char* expected;
    bool usb;
    std::uint32_t usbResult;  // isUSBSupported: 0 flag known, 36 not
};

class ProductName : public ::testing::TestWithParam<ProductNameCase> {};

// Reads the name and the USB marker from the same descriptor, as one must not disturb the other.
TEST_P(ProductName, TextAndUsbMarker)
{
    const ProductNameCase& c = GetParam();
    EdidBlock block;
    block.descriptor(c.descriptor, 0xFC, c.text);
    CEDID edid(block.data());
    char text[16];
    // Filled with a visible character so that a missing terminator shows up in the string
    // comparison.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(edid.GetModelNumber(text), 0u);
    EXPECT_STREQ(text, c.expected);
    // Starts as the opposite of the expected value, so the parser has to write the flag even when
    // it answers 36.
    bool usb = !c.usb;
    EXPECT_EQ(edid.isUSBSupported(usb), c.usbResult);
    EXPECT_EQ(usb, c.usb);
}

// marker_zero and blank_padding both give no USB but differ in the result: a zero byte is a known
// no (0), while blanks say nothing (36). Thirteen characters fill the text and leave no room for a
// marker, and a line feed at offset 11 followed by 1 does not count as one either. The literal in
// control_byte is split because "\x02CD" would be read as a single hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductName,
    ::testing::Values(ProductNameCase{"marker_one", 3, EdidBlock::padded("ABC", '\x01'), "ABC", true, 0},
                      ProductNameCase{"marker_zero", 3, EdidBlock::padded("ABC", '\0'), "ABC", false, 0},
                      ProductNameCase{"blank_padding", 3, EdidBlock::padded("ABC"), "ABC", false, 36},
                      ProductNameCase{"thirteen_characters", 2, "ABCDEFGHIJKLM", "ABCDEFGHIJKLM", false, 36},
                      ProductNameCase{"line_feed_at_11", 4, "ABCDEFGHIJK\n\x01", "ABCDEFGHIJK", false, 36},
                      ProductNameCase{"fourth_descriptor", 4, EdidBlock::padded("ZR27U1", '\x01'), "ZR27U1", true, 0},
                      ProductNameCase{"carriage_return", 3, EdidBlock::padded("U2415\r", '\x01'), "U2415", true, 0},
                      ProductNameCase{"control_byte", 3, EdidBlock::padded("AB\x02" "CD"), "AB", false, 36},
                      ProductNameCase{"not_ascii", 3, EdidBlock::padded("AB\xC3\xA9"), "AB", false, 36},
                      ProductNameCase{"no_text", 3, EdidBlock::padded("", '\x01'), "", true, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CEDIDProductName, LaterDescriptorWinsAndMissingNameLeavesOutputAlone)
{
    EdidBlock block;
    block.descriptor(2, 0xFC, EdidBlock::padded("FIRST")).descriptor(3, 0xFC, EdidBlock::padded("SECOND"));
    char text[16] = {};
    CEDID(block.data()).GetModelNumber(text);
    EXPECT_STREQ(text, "SECOND");

    // A detailed timing in descriptor 4 stops the search there; descriptor 1 is never read.
    EdidBlock none;
    // Bytes 108 and 109 are the pixel clock of descriptor 4: 0x1D01 is 7425 steps of 10 kHz, or
    // 74.25 MHz. A clock other than zero is what makes the descriptor a timing.
    none.descriptor(1, 0xFC, EdidBlock::padded("IGNORED")).set(108, 0x01).set(109, 0x1D);
    std::strcpy(text, "kept");
    CEDID edid(none.data());
    EXPECT_EQ(edid.GetModelNumber(text), 0u);
    EXPECT_STREQ(text, "kept");
    // Starts true to show that the flag is cleared even though the answer is 36.
    bool usb = true;
    EXPECT_EQ(edid.isUSBSupported(usb), 36u);
    EXPECT_FALSE(usb);
}

// The expected notation: two characters, then the last three decimal digits of the number as raw
// values 0 to 9, not as the characters '0' to '9'. 123456 ends in 4, 5, 6, and 999 has nothing
// above its last three digits, so it begins with "00".
struct SerialCase {
    std::uint32_t number;
    char first;
    char second;
    int digits[3];
};

class SerialNotation : public ::testing::TestWithParam<SerialCase> {};

// Compared position by position because a digit of value 0 is also a string terminator: 629042
// gives 'J', 'H', 0, 4, 2, and a string comparison would stop after "JH".
TEST_P(SerialNotation, FromSerialNumberField)
{
    const SerialCase& c = GetParam();
    EdidBlock block;
    block.serial(c.number);
    char text[14] = {};
    EXPECT_EQ(CEDID(block.data()).GetSerialNumber(text, false), 0u);
    EXPECT_EQ(text[0], c.first);
    EXPECT_EQ(text[1], c.second);
    EXPECT_EQ(text[2], c.digits[0]);
    EXPECT_EQ(text[3], c.digits[1]);
    EXPECT_EQ(text[4], c.digits[2]);
    EXPECT_EQ(text[5], 0);
}

// 2231412011 has bit 31 set: it is read unsigned, so its digits stay 0 to 9.
INSTANTIATE_TEST_SUITE_P(Cases, SerialNotation,
                         ::testing::Values(SerialCase{123456, '3', 'M', {4, 5, 6}}, SerialCase{999, '0', '0', {9, 9, 9}},
                                           SerialCase{0, '0', '0', {0, 0, 0}},
                                           SerialCase{629042, 'J', 'H', {0, 4, 2}},
                                           SerialCase{2231412011u, '0', 'S', {0, 1, 1}},
                                           SerialCase{0xFFFFFFFFu, '0', '0', {2, 9, 5}}),
                         [](const ::testing::TestParamInfo<SerialCase>& info) {
                             // Test names must be unique within the suite, so a number may appear
                             // in only one case.
                             return "Serial" + std::to_string(info.param.number);
                         });

// With true, the text of a 0xFF descriptor is preferred and the number field is the fallback; with
// false, the number field is read even when such text exists.
TEST(CEDIDSerial, DescriptorTextWhenAskedAndPresent)
{
    EdidBlock block;
    block.serial(123456).descriptor(2, 0xFF, "CN42171145\n  ").descriptor(4, 0xFF, "LAST13CHARSXY");
    EdidBlock returned;
    returned.descriptor(3, 0xFF, "CN4217\r\n\x01    ");
    char ended[14] = {};
    CEDID(returned.data()).GetSerialNumber(ended, true);
    EXPECT_STREQ(ended, "CN4217") << "neither the carriage return nor what follows it";
    CEDID edid(block.data());
    char text[14] = {};
    edid.GetSerialNumber(text, true);
    // Descriptor 4 wins over descriptor 2. Its 13 characters fill the descriptor with no line feed
    // to end them, so the 14th byte of the buffer is needed for the terminator.
    EXPECT_STREQ(text, "LAST13CHARSXY");
    edid.GetSerialNumber(text, false);
    EXPECT_EQ(std::string(text, 2), "3M");

    EdidBlock without;
    without.serial(999);
    char fallback[14] = {};
    CEDID(without.data()).GetSerialNumber(fallback, true);
    EXPECT_EQ(std::string(fallback, 2), "00");
    EXPECT_EQ(fallback[2], 9);
}

// Each getter reads its own fixed bytes of one block: 16 and 17 for week and year, 20 for the
// input type, 21 and 22 for the size in centimetres.
TEST(CEDIDIdentity, ManufacturerPnpDateSizeVersionAndType)
{
    EdidBlock block;
    block.manufacturer("ZRT").product(0x1234).set(16, 12).set(17, 30).set(20, 0x80).set(21, 60).set(22, 34);
    CEDID edid(block.data());
    char letters[4];
    edid.GetManufacturerName(letters);
    EXPECT_STREQ(letters, "ZRT");
    char pnp[6];
    edid.GetPlugAndPlayID(pnp);
    // Only the three letters are compared as text; the two bytes after them are the binary product
    // code, expected with the high byte first.
    EXPECT_EQ(std::string(pnp, 3), "ZRT");
    EXPECT_EQ(static_cast<std::uint8_t>(pnp[3]), 0x12);
    EXPECT_EQ(static_cast<std::uint8_t>(pnp[4]), 0x34);
    EXPECT_EQ(pnp[5], 0);
    char date[3];
    edid.GetManufactureDate(date);
    EXPECT_EQ(date[0], 12);
    // The year comes back as stored, counted from 1990, so 30 stands for 2020.
    EXPECT_EQ(date[1], 30);
    std::uint8_t type = 0;
    edid.GetDisplayType(type);
    // Bit 7 of byte 20 marks a digital input, hence 0x80 gives type 1.
    EXPECT_EQ(type, 1);
    std::uint16_t h = 0, v = 0;
    edid.GetScreenSize(h, v);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(v, 34);
    char version[4];
    edid.GetEDIDVersion(version);
    EXPECT_STREQ(version, "1.3");
    std::uint8_t revision = 0;
    edid.GetEDIDRevision(revision);
    EXPECT_EQ(revision, 3);
}

TEST(CEDIDIdentity, LetterCodesWithoutLetterAreNotMistakenForTheMaker)
{
    EdidBlock block;  // manufacturer bytes 0: letter code 0 three times
    char letters[4];
    CEDID(block.data()).GetManufacturerName(letters);
    EXPECT_STRNE(letters, "ZRT");
    // Stricter than the comparison above: no position may hold a capital letter. EDID letter codes
    // begin at 1 for 'A', so code 0 has no letter.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(letters[i] >= 'A' && letters[i] <= 'Z') << i;
}

TEST(CEDIDTimings, EstablishedTimingsInBitOrderAndOnlyRow16EntersTheFrequencies)
{
    EdidBlock block;
    // 0x21 sets bit 5 (640x480 at 60) and bit 0 (800x600 at 60). The expected list has 800x600
    // first, so the bits are taken from the lowest up.
    block.set(35, 0x21);
    CEDID edid(block.data());
    std::vector<SRESOLUTIONINFO> list;
    EXPECT_EQ(edid.GetSupportedEstablishedInfo(list, block.data() + 35, 3), 0u);
    using T = std::tuple<int, int, int>;
    EXPECT_EQ(timings(list), (std::vector<T>{T{800, 600, 60}, T{640, 480, 60}}));
    std::set<std::int32_t> frequencies;
    edid.GetFrequencies(frequencies);
    // Both modes run at 60 Hz, yet neither is expected among the frequencies.
    EXPECT_TRUE(frequencies.empty());

    EdidBlock manufacturer;
    // Bit 7 of byte 37 is 1152x870 at 75, the one established timing here whose rate does reach
    // the frequencies.
    manufacturer.set(37, 0x80);
    CEDID withRow16(manufacturer.data());
    // Emptied so that the comparison sees only the second block's timings.
    list.clear();
    withRow16.GetSupportedEstablishedInfo(list, manufacturer.data() + 35, 3);
    EXPECT_EQ(timings(list), (std::vector<T>{T{1152, 870, 75}}));
    withRow16.GetFrequencies(frequencies);
    EXPECT_EQ(frequencies, (std::set<std::int32_t>{75}));
}

TEST(CEDIDTimings, StandardTimingsAspectCodesAndUnusedPairs)
{
    using T = std::tuple<int, int, int>;
    // 1920x1080@60, unused, 1280x1024@75 (5:4), 1680x1050@60 (16:10), 1024x768@85 (4:3),
    // then slots padded with 00 00 instead of 01 01: no 248-pixel modes.
    const std::uint8_t standard[16] = {0xD1, 0xC0, 0x01, 0x01, 0x81, 0x8F, 0xB3, 0x00,
                                       0x61, 0x59, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01};
    EdidBlock block;
    // The first byte gives the width as (value + 31) * 8, and the second holds the aspect code in
    // its top two bits and the refresh minus 60 in the rest. 0x81 0x8F: (129 + 31) * 8 = 1280,
    // code 2 is 5:4 and so 1024 lines, 15 + 60 = 75 Hz. A zero first byte would give 31 * 8 = 248.
    std::memcpy(block.bytes.data() + 38, standard, 16);
    CEDID edid(block.data());
    std::vector<SRESOLUTIONINFO> list;
    EXPECT_EQ(edid.GetSupportedStandardTimingInfo(list, block.data() + 38, 16), 0u);
    EXPECT_EQ(timings(list), (std::vector<T>{T{1920, 1080, 60}, T{1280, 1024, 75}, T{1680, 1050, 60},
                                             T{1024, 768, 85}}));
    std::set<std::int32_t> frequencies;
    edid.GetFrequencies(frequencies);
    // The two 60 Hz modes leave a single entry, as the set holds each rate once.
    EXPECT_EQ(frequencies, (std::set<std::int32_t>{60, 75, 85}));
}

TEST(CEDIDTimings, PreferredTimingTruncatesAndIsListedLast)
{
    EdidBlock block;
    // Bit 1 of byte 24 announces a preferred timing in descriptor 1, which begins at byte 54. Byte
    // 35 adds 800x600 as a second, ordinary entry.
    block.set(24, 0x02).set(35, 0x01);
    // 148.5 MHz, 1920 + 280 by 1080 + 45.
    const std::uint8_t dtd[8] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40};
    std::memcpy(block.bytes.data() + 54, dtd, 8);
    CEDID edid(block.data());
    SRESOLUTIONINFO preferred;
    EXPECT_EQ(edid.GetPreferredResolution(preferred), 0u);
    EXPECT_EQ(preferred.usWidth, 1920);
    EXPECT_EQ(preferred.usHeight, 1080);
    // 2200 x 1125 pixels at 148.5 MHz come to 60 Hz by hand, but the truncating reader is expected
    // to answer 59, so a change to rounding up would fail here.
    EXPECT_EQ(preferred.usRefresh, 59);
    EXPECT_TRUE(preferred.bIsPreferred);

    std::vector<SRESOLUTIONINFO> list;
    EXPECT_EQ(edid.GetSupportedResolutions(list), 0u);
    // Asserted, not just expected, because the next lines index both entries.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].bIsPreferred);
    EXPECT_TRUE(list[1].bIsPreferred);
}

TEST(CEDIDTimings, NoPreferredTimingAnswers9AfterTheOtherTimings)
{
    EdidBlock block;
    block.set(35, 0x01);
    CEDID edid(block.data());
    SRESOLUTIONINFO preferred;
    EXPECT_EQ(edid.GetPreferredResolution(preferred), eMONERR_EDID_NO_PREFERRED_TIMING);
    std::vector<SRESOLUTIONINFO> list;
    // The error code does not mean an empty list: the established timing is still delivered, so a
    // caller can use the entries despite the nonzero answer.
    EXPECT_EQ(edid.GetSupportedResolutions(list), eMONERR_EDID_NO_PREFERRED_TIMING);
    EXPECT_EQ(list.size(), 1u);
}

TEST(CEDIDTimings, BlankPreferredTimingGivesZeroRatesInsteadOfDividingByZero)
{
    EdidBlock block;
    block.set(24, 0x02);
    block.set(54, 0x01);  // a clock, but no active or blanking pixels
    SRESOLUTIONINFO preferred;
    // The nonzero clock makes this a timing, so the answer is success with zeros, and callers must
    // expect a width and refresh of 0.
    EXPECT_EQ(CEDID(block.data()).GetPreferredResolution(preferred), 0u);
    EXPECT_EQ(preferred.usWidth, 0);
    EXPECT_EQ(preferred.usRefresh, 0);
}

// The bit in byte 24 is not enough by itself: descriptor 1 must also hold a timing. A name
// descriptor has zeros where a timing has its clock, so the reader answers as if nothing had been
// announced.
TEST(CEDIDTimings, FirstDescriptorThatIsNoTimingGivesNoPreferredTiming)
{
    EdidBlock block;
    block.set(24, 0x02).set(35, 0x01).descriptor(1, 0xFC, EdidBlock::padded("NAME FIRST"));
    CEDID edid(block.data());
    SRESOLUTIONINFO preferred{7, 7, 7, false};
    EXPECT_EQ(edid.GetPreferredResolution(preferred), eMONERR_EDID_NO_PREFERRED_TIMING);
    std::vector<SRESOLUTIONINFO> list;
    EXPECT_EQ(edid.GetSupportedResolutions(list), eMONERR_EDID_NO_PREFERRED_TIMING);
    EXPECT_EQ(list.size(), 1u) << "the established timing only";
}

TEST(CEDIDTimings, InterlacedPreferredTimingReportsItsFrameHeight)
{
    // 1920x1080i: 74.25 MHz, 1920 + 280 by 540 + 22 lines per field.
    const std::uint8_t dtd[18] = {0x01, 0x1D, 0x80, 0x18, 0x71, 0x1C, 0x16, 0x20,
                                  0x58, 0x2C, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9E};
    EdidBlock block;
    block.set(24, 0x02);
    std::memcpy(block.bytes.data() + 54, dtd, sizeof dtd);
    SRESOLUTIONINFO preferred;
    ASSERT_EQ(CEDID(block.data()).GetPreferredResolution(preferred), 0u);
    EXPECT_EQ(preferred.usWidth, 1920);
    // Bit 7 of the last byte (0x9E) marks interlacing, and the stored 540 lines are those of one
    // field: 2 * 540 = 1080.
    EXPECT_EQ(preferred.usHeight, 1080);

    // 0x1E is 0x9E without bit 7, so the same 540 lines are now the whole frame and are not
    // doubled.
    block.set(54 + 17, 0x1E);  // the same timing, progressive
    ASSERT_EQ(CEDID(block.data()).GetPreferredResolution(preferred), 0u);
    EXPECT_EQ(preferred.usHeight, 540);
}

TEST(CEDIDConstruction, NullBlockIsInvalidAndReadsAsZeros)
{
    // The cast makes the argument a typed pointer, so the constructor that takes block data is the
    // one chosen.
    CEDID edid(static_cast<const std::uint8_t*>(nullptr));
    EXPECT_FALSE(edid.IsValid());
    // Starts at 1 so that the zeros below prove that the getter wrote both values.
    std::uint16_t h = 1, v = 1;
    edid.GetScreenSize(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

// Callers of the interface cannot tell a missing preferred timing from the return value: the 9 of
// the EDID becomes 0, and only the data passed out shows what was found.
TEST(CEDIDInfoInterface, ForwardsToTheEdidAndAlwaysAnswers0)
{
    EdidBlock block;
    block.set(35, 0x01);  // no preferred timing: the EDID itself answers 9
    CEDID edid(block.data());
    CEDIDInfo info(&edid);
    IEDIDInfo& asInterface = info;
    std::vector<SRESOLUTIONINFO> list;
    EXPECT_EQ(asInterface.GetSupportedResolutions(list), 0u);
    EXPECT_EQ(list.size(), 1u);
    SRESOLUTIONINFO preferred;
    EXPECT_EQ(asInterface.GetPreferredResolution(preferred), 0u);
    // Seeded with an entry that has to disappear: the call replaces what the set held and does not
    // add to it.
    std::set<std::int32_t> frequencies{1};
    EXPECT_EQ(asInterface.GetFrequencies(frequencies), 0u);
    EXPECT_TRUE(frequencies.empty());
    EXPECT_EQ(asInterface.Start(), 0u);
    EXPECT_EQ(asInterface.Stop(), 0u);
}
