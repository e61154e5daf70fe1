/*
 * Checks the agent's EDID reading with three kinds of input: built blocks with known answers, a
 * file of real monitors, and a simulated display read through its services. The reading joins the
 * decimal texts of neighbouring bytes instead of combining their bits, so the small helpers at the
 * top work out that rule on their own and supply the expected values for the real monitors. The
 * last test installs a simulated world for the process, connects the services to it and takes it
 * out again at the end.
 */
#include "DMRMultiMonitor/agent/EDID.h"
#include "platform/display/SimDisplayServices.h"
#include "testsupport/EdidBuilder.h"
#include "shared/RavelAddition.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The length is passed along, so zero bytes inside the block are kept, and the result is a copy
// that does not depend on the vector.
QByteArray bytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// The agent's reading, spelt out: decimal texts joined, read as a number.
std::string joinedProduct(const std::vector<std::uint8_t>& e)
{
    // Leading zeros vanish when the text is read as a number: bytes 0 and 0 give "00", which
    // becomes 0.
    return std::to_string(std::stol(std::to_string(e[11]) + std::to_string(e[10])) & 0xFFFF);
}

std::string joinedSerial(const std::vector<std::uint8_t>& e)
{
    // Four bytes of 255 join to 255255255255, which needs a 64-bit type before the value is cut to
    // the largest signed 32-bit number.
    const long long value = std::stoll(std::to_string(e[12]) + std::to_string(e[13]) + std::to_string(e[14])
                                       + std::to_string(e[15]));
    return std::to_string(std::min<long long>(value, 2147483647));
}

}  // namespace

TEST(AgentEdid, JoinsTheDecimalTextsOfProductAndSerialBytes)
{
    const struct {
        std::uint16_t product;
        std::uint32_t serial;
        const char* productText;
        const char* serialText;
    } cases[] = {
        {0x5B7F, 0x12345678, "25591", "120865218"},  // 91|127 -> 91127 & 0xFFFF; 120|86|52|18
        {0xCBCA, 0xCBCAC9C8, "6594", "2147483647"},  // 203|202 -> 203202 & 0xFFFF; 200201202203 stops at the limit
        {0x0000, 0x00000000, "0", "0"},
        {0x0100, 0x00000001, "10", "1000"},
    };
    for (const auto& c : cases) {
        const auto info = EDID::parsedDictionaryForEDID(bytes(dmrtest::makeEdid({"ABC", c.product, c.serial, "ABC"})));
        EXPECT_TRUE(info);
        if (!info)
            continue;
        EXPECT_EQ(info->value("productID").toString(), c.productText) << c.productText;
        EXPECT_EQ(info->value("serialNumber").toString(), c.serialText) << c.serialText;
        EXPECT_EQ(info->value("vendorName").toString(), "ABC");
        EXPECT_EQ(info->size(), 6);
    }
    // 127 bytes are one short of an EDID base block, so there must be no result.
    EXPECT_FALSE(EDID::parsedDictionaryForEDID(QByteArray(127, '\0')));
}

TEST(AgentEdid, RealMonitorsDecodeTheAgentsWay)
{
    std::ifstream in(std::string(DMR_TESTDATA_DIR) + "/edids.json");
    ASSERT_TRUE(in);
    const auto monitors = nlohmann::json::parse(in);
    // An empty list would let the loop below pass without checking a single monitor.
    ASSERT_FALSE(monitors.empty());
    for (const auto& m : monitors) {
        SCOPED_TRACE(m["source_path"].get<std::string>());
        const auto e = dmrtest::unhex(m["hex"].get<std::string>());
        const auto info = EDID::parsedDictionaryForEDID(bytes(e));
        EXPECT_TRUE(info);
        if (!info)
            continue;
        EXPECT_EQ(info->value("productID").toString().toStdString(), joinedProduct(e));
        EXPECT_EQ(info->value("serialNumber").toString().toStdString(), joinedSerial(e));
        EXPECT_EQ(info->value("vendorName").toString().toStdString(), m["manufacturer"].get<std::string>());
    }
}

TEST(AgentEdid, TheAgentsIdentityOfAVirtualDisplayUsesItsOwnDecoding)
{
    std::string error;
    auto world = dmrsim::World::fromJson(
        dmrtest::worldText("sdk", {dmrtest::worldDisplay(1, {"ZRT", 0x5B7F, 0x12345678, "ZRT ONE"}, 0)}), &error);
    ASSERT_TRUE(world) << error;
    dmrsim::installInProcess(world);
    {
        // The services and the identity built on them live in this inner block, so they are gone
        // before the world is taken out below.
        dmr::SimDisplayServices services(dmrsim::WorldAccess::connect(&error));
        const RavelAddition identity(&EDID::parsedDictionaryForEDID, services);
        const auto info = identity.detailedDeviceInfo(1);
        ASSERT_TRUE(info);
        // The agent's storage string of this display.
        EXPECT_EQ(QString("%1_%2_%3").arg(info->value("modelName").toString(), info->value("productID").toString(),
                                          info->value("serialNumber").toString()),
                  "ZRT ONE_25591_120865218");
    }
    dmrsim::installInProcess(nullptr);
}
