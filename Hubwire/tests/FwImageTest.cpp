// The firmware image container: loading a file into an FwContext, finding
// the vendor-config block and decoding its details and container ID.
#include "Hubwire/tests/HubwireFixture.h"

#include <cstring>

#include "Hubwire/src/ErrCode.h"
#include "Hubwire/src/FwImage.h"

namespace hubwire::test {
namespace {

// One search: an image of `size` pattern bytes, signatures planted at offsets from its start, and
// the offset the search returns, or -1 for no block.
struct BlockCase {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> signaturesAt;
    long expected;
};

class FwImageBlock : public ::testing::TestWithParam<BlockCase> {};

// Candidates lie at the size minus multiples of 256, and the one nearest the end wins. In 1000
// bytes they are 744, 488 and 232, so a signature at 488 is found, while one at 512 is missed
// although it is aligned from the start.
TEST_P(FwImageBlock, FindsTheBlockNearestTheEndOnBoundariesCountedFromTheEnd)
{
    const BlockCase& c = GetParam();
    std::vector<std::uint8_t> image = patternImage(c.size);
    for (std::size_t at : c.signaturesAt)
        addVendorConfig(image, at, false);
    EXPECT_EQ(FwImage::FindVendorConfig(image.data(), image.size()), c.expected);
}

// With 300 bytes the only candidate is 44, because a second step back would pass the start; the
// signature at 0 therefore goes unseen. With 1024 bytes both 256 and 512 are candidates and 512 is
// met first.
INSTANTIATE_TEST_SUITE_P(
    Images, FwImageBlock,
    ::testing::Values(BlockCase{"ExactlyOneBlock", 256, {0}, 0},
                      BlockCase{"TwoBlocksTakesTheLater", 1024, {256, 512}, 512},
                      BlockCase{"UnalignedLengthCountsFromTheEnd", 1000, {1000 - 512}, 1000 - 512},
                      BlockCase{"UnalignedLengthIgnoresStartAlignedBlocks", 1000, {512}, -1},
                      BlockCase{"PartialBlockAtTheStartIsNotLookedAt", 300, {0}, -1},
                      BlockCase{"NoSignature", 4096, {}, -1}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// FindVendorConfig accepts three byte pairs; addVendorConfig plants only 0x55 0xAA, so the other
// two are written by hand at 256, the last candidate of a 512-byte image.
TEST(FwImageBlock, TheOtherTwoSignaturesMarkABlockToo)
{
    for (const auto& sig : {std::array<std::uint8_t, 2>{0xAA, 0x55}, std::array<std::uint8_t, 2>{0x3C, 0xC3}}) {
        std::vector<std::uint8_t> image = patternImage(512);
        image[256] = sig[0];
        image[257] = sig[1];
        EXPECT_EQ(FwImage::FindVendorConfig(image.data(), image.size()), 256);
    }
}

class FwImageLoad : public ::testing::Test {
protected:
    // Runs after failed loads too, so FwReset has to accept a context that holds no valid image.
    void TearDown() override { FwReset(&context); }
    FwContext context{};
};

// Builds 1024 bytes with a block at 512, the given detail area and a container ID. ID byte i is
// 0x11 * i, so the printed ID shows directly whether the bytes keep their stored order. The area
// is copied whole and must not be longer than kDetailSize, or it would run into what follows.
std::vector<std::uint8_t> imageWithDetails(const std::vector<std::uint8_t>& area)
{
    std::vector<std::uint8_t> image = patternImage(1024);
    addVendorConfig(image, 512, false);
    std::memcpy(image.data() + 512 + FwImage::kDetailOffset, area.data(), area.size());
    for (std::size_t i = 0; i < FwImage::kContainerIdSize; ++i)
        image[512 + FwImage::kContainerIdOffset + i] = static_cast<std::uint8_t>(0x10 * i + i);
    return image;
}

TEST_F(FwImageLoad, DecodesDetailStringsAndContainerId)
{
    std::vector<std::uint8_t> area(FwImage::kDetailSize, 0);
    const char* texts[] = {"RTS5411", "v1.2", "ZRT"};
    std::size_t at = 0;
    for (const char* t : texts) {
        // An entry's length byte counts itself and the byte after it as well as the text:
        // "RTS5411" gives 9, so the next entry starts at 9, "v1.2" gives 6 and puts the third at
        // 15.
        area[at] = static_cast<std::uint8_t>(std::strlen(t) + 2);
        area[at + 1] = 0x01;
        std::memcpy(area.data() + at + 2, t, std::strlen(t));
        at += std::strlen(t) + 2;
    }
    const std::string path = writeTempFile("details.bin", imageWithDetails(area));
    ASSERT_EQ(FwInit(&context, 1, path.c_str()), 1);
    EXPECT_EQ(context.m_bValid, 1);
    EXPECT_EQ(context.m_nImageSize, 1024);
    EXPECT_EQ(context.m_pVendorConfig, context.m_pImage + 512);
    // This field lies seven bytes before the block, 512 - 7 = 505, and so outside the block
    // itself.
    EXPECT_EQ(context.m_pConfigField[3], context.m_pImage + 505);
    EXPECT_STREQ(context.m_szDetail1, "RTS5411");
    EXPECT_STREQ(context.m_szDetail2, "v1.2");
    EXPECT_STREQ(context.m_szDetail3, "ZRT");
    EXPECT_STREQ(context.m_szContainerId, "{00112233-4455-6677-8899-aabbccddeeff}");

    ASSERT_EQ(FwReset(&context), 1);
    EXPECT_EQ(context.m_bValid, 0);
    EXPECT_EQ(context.m_pImage, nullptr);
    EXPECT_EQ(context.m_pVendorConfig, nullptr);
    EXPECT_EQ(context.m_nImageSize, 0);
    EXPECT_STREQ(context.m_szDetail1, "");
    // A reset clears the detail strings but leaves the container ID of the last image in place.
    EXPECT_STREQ(context.m_szContainerId, "{00112233-4455-6677-8899-aabbccddeeff}");
}

struct DetailCase {
    const char* name;
    std::vector<std::uint8_t> area;
    const char* detail1;
    const char* detail2;
    const char* detail3;
};

class FwImageDetails : public FwImageLoad, public ::testing::WithParamInterface<DetailCase> {};

// A length below 2 cannot cover its own two leading bytes and ends the decoding, as does an entry
// that would run past the area; strings not reached stay empty.
TEST_P(FwImageDetails, StopsAtAShortLengthOrAnEntryPastTheArea)
{
    const DetailCase& c = GetParam();
    std::vector<std::uint8_t> area = c.area;
    // The zero padding reads as a length of 0, which ends the decoding after the bytes a case
    // supplies.
    area.resize(FwImage::kDetailSize, 0);
    const std::vector<std::uint8_t> image = imageWithDetails(area);
    ASSERT_EQ(FwImage::Fill(&context, image.data(), image.size(), true), 1);
    EXPECT_STREQ(context.m_szDetail1, c.detail1);
    EXPECT_STREQ(context.m_szDetail2, c.detail2);
    EXPECT_STREQ(context.m_szDetail3, c.detail3);
}

// In SecondPastTheArea the second entry starts at 4 and ends at 36, one past the 35 bytes that
// EntryEndingExactlyAtTheArea fills. In EmptyEntriesCount two entries of length 2 use up the first
// two strings, "c" becomes the third, and the bytes after it are ignored.
INSTANTIATE_TEST_SUITE_P(
    Areas, FwImageDetails,
    ::testing::Values(DetailCase{"FirstLengthZero", {0}, "", "", ""},
                      DetailCase{"FirstLengthOne", {1, 0, 'a'}, "", "", ""},
                      DetailCase{"SecondPastTheArea", {4, 0, 'a', 'b', 32, 0}, "ab", "", ""},
                      DetailCase{"EntryEndingExactlyAtTheArea", {35, 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                                                 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                                                 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                                                 'x', 'x'},
                                 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "", ""},
                      DetailCase{"EmptyEntriesCount", {2, 0, 2, 0, 3, 0, 'c', 9, 0, 'd'}, "", "", "c"}),
    [](const ::testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

// A file that cannot be opened and an empty one share code 6; code 7 means shorter than one
// 256-byte block. The short file's size is still recorded in the context although the image is not
// valid, so m_nImageSize alone does not tell that a load succeeded.
TEST_F(FwImageLoad, RejectsMissingEmptyAndShortFilesWithTheirCodes)
{
    EXPECT_EQ(FwInit(&context, 0, "/nonexistent/hubwire.bin"), 0);
    EXPECT_EQ(ErrCode::last(), 6);
    EXPECT_EQ(FwInit(&context, 0, writeTempFile("empty.bin", {}).c_str()), 0);
    EXPECT_EQ(ErrCode::last(), 6);
    EXPECT_EQ(FwInit(&context, 0, writeTempFile("short.bin", patternImage(255)).c_str()), 0);
    EXPECT_EQ(ErrCode::last(), 7);
    EXPECT_EQ(context.m_bValid, 0);
    EXPECT_EQ(context.m_nImageSize, 255);
    EXPECT_EQ(FwInit(&context, 0, nullptr), 0);
}

// The same context is loaded again after the failure without a reset in between. When no block is
// asked for, the load succeeds and m_pVendorConfig stays null, so callers have to check it before
// use.
TEST_F(FwImageLoad, ABlockIsRequiredOnlyWhenAskedFor)
{
    const std::string path = writeTempFile("plain.bin", patternImage(4096));
    EXPECT_EQ(FwInit(&context, 1, path.c_str()), 0);
    EXPECT_EQ(context.m_bValid, 0);
    ASSERT_EQ(FwInit(&context, 0, path.c_str()), 1);
    EXPECT_EQ(context.m_bValid, 1);
    EXPECT_EQ(context.m_pVendorConfig, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(context.m_pImage, context.m_pImage + 4096), patternImage(4096));
}

// The field seven bytes before the block would lie ahead of the image, so its pointer is null
// rather than out of bounds.
TEST_F(FwImageLoad, BlockAtTheVeryStartHasNoFieldBeforeIt)
{
    std::vector<std::uint8_t> image = patternImage(256);
    addVendorConfig(image, 0, false);
    ASSERT_EQ(FwImage::Fill(&context, image.data(), image.size(), true), 1);
    EXPECT_EQ(context.m_pVendorConfig, context.m_pImage);
    EXPECT_EQ(context.m_pConfigField[3], nullptr);
}

}  // namespace
}  // namespace hubwire::test
