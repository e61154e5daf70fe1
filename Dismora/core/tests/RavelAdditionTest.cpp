/*
 * Loads simulated worlds of one or two displays and checks how each display is identified: its
 * device dictionary, its name and the service it is matched to. The kind of world, sdk or
 * i2c-service, decides which of two lookup roads answers, and the same EDID fields give different
 * dictionaries on the two. Numbers are expected as decimal text of the fields in kOne and kTwo. A
 * test that needs several worlds calls TearDown between loads.
 */
#include "Dismora/core/tests/IdentityWorld.h"

using dmrtest::EdidFields;
using dmrtest::worldDisplay;

namespace {

class RavelAdditionTest : public dmrtest::IdentityWorld {
protected:
    QVariantMap info(std::uint32_t id)
    {
        // A missing dictionary is recorded as a failure but the test goes on: the empty map
        // returned instead makes the later value checks fail rather than dereference nothing.
        const auto d = identity->detailedDeviceInfo(id);
        EXPECT_TRUE(d) << id;
        return d.value_or(QVariantMap());
    }
};

const EdidFields kOne{"ZRT", 0x5B7F, 0x12345678, "ZRT ONE"};
// The serial has its top bit set, so that a signed and an unsigned reading differ: 2147483649
// against -2147483647.
const EdidFields kTwo{"ABC", 0x0102, 0x80000001, "ABC TWO"};

}  // namespace

TEST_F(RavelAdditionTest, FirstRoadReadsTheEdidOfTheMatchingFramebuffer)
{
    load("sdk", {worldDisplay(1, kOne, 0), worldDisplay(2, kTwo, 1920)});
    EXPECT_FALSE(identity->isAppleSiliconChip());
    const QVariantMap one = info(1);
    EXPECT_EQ(one.value("vendorName"), "ZRT");
    EXPECT_EQ(one.value("modelName"), "ZRT ONE");
    // 0x5B7F in decimal; the serial below is 0x12345678 in the same way.
    EXPECT_EQ(one.value("productID"), "23423");
    EXPECT_EQ(one.value("serialNumber"), "305419896");
    EXPECT_EQ(one.value("EDIDVersion").toInt(), 1);
    EXPECT_TRUE(one.contains("DisplayVendorID"));  // the display information stays beside the EDID entries
    EXPECT_TRUE(one.contains("IODisplayEDID"));
    EXPECT_FALSE(one.contains("venderID"));
    EXPECT_EQ(info(2).value("serialNumber"), "2147483649");
    EXPECT_EQ(identity->displayName(2), QString("ABC TWO"));
    EXPECT_EQ(identity->findDisplayIOService(2), 2u);
}

TEST_F(RavelAdditionTest, PlugUnplugMirrorAndRotateFollowTheWorldOnBothRoads)
{
    for (const char* road : {"sdk", "i2c-service"}) {
        SCOPED_TRACE(road);
        load(road, {worldDisplay(1, kOne, 0), worldDisplay(2, kTwo, 1920)});
        const bool second = identity->isAppleSiliconChip();
        EXPECT_EQ(second, std::string(road) == "i2c-service");
        world->setConnected(2, false);
        EXPECT_EQ(identity->findDisplayIOService(2), 0u);
        // Nothing places an unplugged display: the first road answers an empty
        // dictionary, the second none.
        EXPECT_EQ(identity->detailedDeviceInfo(2), second ? std::nullopt : std::optional<QVariantMap>(QVariantMap()));
        EXPECT_EQ(identity->displayName(2), QString("Unknown"));

        world->setConnected(2, true);
        EXPECT_EQ(info(2).value("modelName"), "ABC TWO");
        world->setMirror(2, 1);
        // Neither mirroring nor rotation may change which display a dictionary belongs to, so both
        // displays are read again by their own ids.
        world->setRotation(1, 270);
        EXPECT_EQ(info(1).value("modelName"), "ZRT ONE");
        EXPECT_EQ(info(1).value("productID"), "23423");
        EXPECT_EQ(info(2).value("vendorName"), "ABC");
        world->setConnected(1, false);
        EXPECT_EQ(info(2).value("modelName"), "ABC TWO");
        // Called by hand before the next road's load. GoogleTest calls it once more after the
        // body, so it has to bear being repeated.
        TearDown();
    }
}

TEST_F(RavelAdditionTest, FirstRoadFailures)
{
    // Display 1's framebuffer gives no display information: the walk ends there
    // and display 2, listed after it, is not found either.
    load("sdk", {worldDisplay(1, kOne, 0, {{"registry", {{"unreadable", true}}}}), worldDisplay(2, kTwo, 1920)});
    EXPECT_EQ(identity->findIOServiceForIntel(2), 0u);
    EXPECT_EQ(identity->detailedDeviceInfo(2), QVariantMap());
    EXPECT_EQ(identity->displayName(1), QString("Unknown"));
    EXPECT_EQ(identity->findDisplayIOService(42), 0u);
}

TEST_F(RavelAdditionTest, FirstRoadWithoutProductNamesOrWithAForeignSerial)
{
    load("sdk", {worldDisplay(1, kOne, 0, {{"registry", {{"displayInfo", {{"DisplayProductName", nullptr}}}}}}),
                 worldDisplay(2, kTwo, 1920, {{"registry", {{"displayInfo", {{"DisplaySerialNumber", 5}}}}}})});
    // On this road the name comes from the display information alone, with no fallback to the
    // EDID, so displayName and modelName can disagree.
    EXPECT_EQ(identity->displayName(1), QString("Unknown"));
    EXPECT_EQ(info(1).value("modelName"), "ZRT ONE");  // the EDID still names it
    // The service reports serial 5 while the display has 2147483649, and one differing number is
    // enough to lose the match.
    EXPECT_EQ(identity->findDisplayIOService(2), 0u);
}

TEST_F(RavelAdditionTest, SecondRoadReadsTheProductAttributes)
{
    load("i2c-service", {worldDisplay(1, kOne, 0), worldDisplay(2, kTwo, 1920)});
    EXPECT_TRUE(identity->isAppleSiliconChip());
    const QVariantMap two = info(2);
    EXPECT_EQ(two.value("vendorName"), "ABC");
    EXPECT_EQ(two.value("modelName"), "ABC TWO");
    EXPECT_EQ(two.value("productID"), "258");
    EXPECT_EQ(two.value("serialNumber"), "-2147483647");  // read as a signed 32-bit number
    // Three letters packed five bits each, with A as 1: 1 * 1024 + 2 * 32 + 3 = 1091, which is
    // 0x0443.
    EXPECT_EQ(two.value("venderID"), QString::number(0x0443));
    EXPECT_FALSE(two.contains("EDIDVersion"));
    EXPECT_EQ(identity->displayName(1), QString("ZRT ONE"));
    EXPECT_EQ(identity->findDisplayIOService(2), 2u);
}

TEST_F(RavelAdditionTest, SecondRoadAnswersForServicesWithoutAttributes)
{
    // The three patches cut the same tree at different depths: no attributes at all, attributes
    // without a product part, and a product part without a name.
    const nlohmann::json noAttributes = {{"registry", {{"DisplayAttributes", nullptr}}}};
    const nlohmann::json noProduct = {{"registry", {{"DisplayAttributes", {{"ProductAttributes", nullptr}}}}}};
    const nlohmann::json noName = {{"registry", {{"DisplayAttributes", {{"ProductAttributes", {{"ProductName", nullptr}}}}}}}};

    // A display whose numbers are all 0 lands on the first service without attributes.
    load("i2c-service", {worldDisplay(1, {"@@@", 0, 0, "NOBODY"}, 0, noAttributes)});
    EXPECT_EQ(identity->detailedDeviceInfo(1), QVariantMap());
    // A matched service that has no name gives no value, whereas a display with no matching
    // service is called Unknown, as in the next world.
    EXPECT_EQ(identity->displayName(1), std::nullopt);
    TearDown();

    load("i2c-service", {worldDisplay(1, kOne, 0, noAttributes), worldDisplay(2, kTwo, 1920, noProduct)});
    EXPECT_EQ(identity->findDisplayIOService(1), 0u);  // numbers not 0: the attribute-less service does not match
    EXPECT_EQ(identity->detailedDeviceInfo(1), std::nullopt);
    EXPECT_EQ(identity->displayName(1), QString("Unknown"));
    TearDown();

    load("i2c-service", {worldDisplay(1, kOne, 0, noName)});
    EXPECT_EQ(identity->displayName(1), std::nullopt);
    // The service still matches by its numbers, so there is a dictionary; only the name entry is
    // left out.
    EXPECT_FALSE(info(1).contains("modelName"));
}

TEST_F(RavelAdditionTest, SecondGenerationServicesAreSearchedOnlyWhenNoFirstGenerationOneHasAttributes)
{
    // Gives the services the second-generation class, so the first world here has no
    // first-generation service and the search goes on to the second.
    const nlohmann::json shim = {{"registry", {{"serviceClass", dmr::kSecondGenDisplayClass}}}};
    load("i2c-service", {worldDisplay(1, kOne, 0, shim), worldDisplay(2, kTwo, 1920, shim)});
    EXPECT_EQ(identity->findDisplayIOService(2), 2u);
    EXPECT_EQ(info(2).value("modelName"), "ABC TWO");
    TearDown();

    load("i2c-service", {worldDisplay(1, kOne, 0), worldDisplay(2, kTwo, 1920, shim)});
    // Asked directly, the second-generation search finds display 2. The full lookup below does
    // not, because display 1's first-generation service has attributes and keeps that search from
    // running.
    EXPECT_EQ(identity->findIOServiceForSecondGenAppleSilicon(2), 2u);
    EXPECT_EQ(identity->findIOServiceForFirstGenAppleSilicon(2), 0u);
    EXPECT_EQ(identity->detailedDeviceInfo(2), std::nullopt);
}

TEST(RavelAddition, DisplayIdTextNeverCarriesASign)
{
    // Both ids have the top bit set; read as signed they would print as -2147483648 and -1.
    EXPECT_EQ(RavelAddition::stringFromDisplayID(0x80000000u), "2147483648");
    EXPECT_EQ(RavelAddition::stringFromDisplayID(4294967295u), "4294967295");
}
