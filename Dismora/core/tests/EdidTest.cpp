/*
 * Checks the decoding of a monitor's EDID into a dictionary of texts and numbers. Built blocks
 * cover exact values, short and overlong data and a missing name; a JSON file of recorded EDIDs
 * then compares the same decoder with known answers.
 */
#include "Dismora/core/EDID.h"
#include "testsupport/EdidBuilder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

QByteArray bytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

}  // namespace

TEST(MainEdid, DecodesTheIdentityOfABaseBlock)
{
    // The numbers come back as decimal text: 0x5B7F is 23423 and 0x12345678 is 305419896. The name
    // has 13 letters, the full length of an EDID text descriptor, so no end mark follows it.
    auto e = dmrtest::makeEdid({"ABC", 0x5B7F, 0x12345678, "ABCDEFGHIJKLM"});
    const auto info = EDID::parsedDictionaryForEDID(bytes(e));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 6);
    EXPECT_EQ(info->value("vendorName").toString(), "ABC");
    EXPECT_EQ(info->value("productID").toString(), "23423");
    EXPECT_EQ(info->value("serialNumber").toString(), "305419896");
    EXPECT_EQ(info->value("modelName").toString(), "ABCDEFGHIJKLM");
    EXPECT_EQ(info->value("EDIDVersion").toUInt(), 1u);
    EXPECT_EQ(info->value("EDIDRevision").toUInt(), 4u);
}

TEST(MainEdid, ShortDataGivesNothingAndLongerDataIsReadFromItsFirstBlock)
{
    const auto e = dmrtest::makeEdid({"ABC", 0x5B7F, 1, "ABC"});
    // One byte less than the 128 of a base block.
    EXPECT_FALSE(EDID::parsedDictionaryForEDID(bytes(e).left(127)));
    EXPECT_FALSE(EDID::parsedDictionaryForEDID(QByteArray()));
    const auto info = EDID::parsedDictionaryForEDID(bytes(e) + QByteArray(128, '\x55'));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("modelName").toString(), "ABC");

    // Without a name descriptor the name is made from vendor and product ID, low byte first:
    // 0x5B7F gives 7f:5b.
    const auto nameless = EDID::parsedDictionaryForEDID(bytes(dmrtest::makeEdid({"ABC", 0x5B7F, 1, ""})));
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->value("modelName").toString(), "ABC:7f:5b");
}

TEST(MainEdid, AgreesWithEdidDecodeOnRealMonitors)
{
    std::ifstream in(std::string(DMR_TESTDATA_DIR) + "/edids.json");
    ASSERT_TRUE(in);
    const auto monitors = nlohmann::json::parse(in);
    ASSERT_FALSE(monitors.empty());
    for (const auto& m : monitors) {
        const auto info = EDID::parsedDictionaryForEDID(bytes(dmrtest::unhex(m["hex"].get<std::string>())));
        const QString where = QString::fromStdString(m["source_path"].get<std::string>());
        EXPECT_TRUE(info) << where.toStdString();
        // Skips just this monitor, so that the remaining ones are still compared.
        if (!info)
            continue;
        EXPECT_EQ(info->value("vendorName").toString().toStdString(), m["manufacturer"].get<std::string>());
        EXPECT_EQ(info->value("productID").toString().toStdString(), std::to_string(m["product_code"].get<int>()));
        // A serial number recorded as null is expected as the text 0.
        const unsigned serial = m["serial_number"].is_null() ? 0u : m["serial_number"].get<unsigned>();
        EXPECT_EQ(info->value("serialNumber").toString().toStdString(), std::to_string(serial));
        const std::string version = m["version"].get<std::string>();
        EXPECT_EQ(QString("%1.%2").arg(info->value("EDIDVersion").toUInt()).arg(info->value("EDIDRevision").toUInt())
                      .toStdString(),
                  version);
    }
}
