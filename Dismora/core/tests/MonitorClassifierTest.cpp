/*
 * Checks how a monitor is classified as tiled, smart, MD or DSC, and how a serial number leads to
 * a display index. The tiled tests use a small table and a probe that stands in for the hardware
 * and counts its reads, so they check the cost of an answer as well as the answer. The cache and
 * the ID pair are passed in by the caller and carry results from one call to the next. The last
 * two tests run on virtual displays.
 */
#include "Dismora/core/MonitorClassifier.h"
#include "Dismora/core/tests/IdentityWorld.h"

using Kind = MonitorModelTable::ProductRow::Kind;

namespace {

MonitorModelTable table()
{
    MonitorModelTable t;
    t.smartMonitors = {"SMART A"};
    t.mdModels = {"MD ONE"};
    t.dscModelNumbers = {30001};
    // One row for each way the table can settle a product ID: the same answer on both roads, a
    // model with and without an extended ID, a group whose extended ID must be read first, and one
    // that is known but not tiled.
    t.productRows = {
        {Kind::AllMacs, {100, 101, 102}, 0x4102, std::nullopt, {}, {}},
        {Kind::Model, {200}, 0xC001, std::uint16_t(513), {}, {}},
        {Kind::Model, {201}, 0x4104, std::nullopt, {}, {}},
        {Kind::ReadExtendId, {300, 301}, 0, std::nullopt, "FW-A", {{601, 0xC010}, {602, 0xC150}}},
        {Kind::None, {400}, 0, std::nullopt, {}, {}},
    };
    return t;
}

// Scripted answers for the two hardware reads, with a counter for each. The functions returned by
// probes() capture this object's address, so it must stay in place as long as they are used.
struct Probe {
    int bridgeReads = 0;
    int modelReads = 0;
    std::optional<std::uint32_t> extendId;
    bool modelIdHasUpdateBit = false;
    QString firmwareModel;

    MonitorClassifier::TiledProbes probes()
    {
        return {[this](const QString& model) {
                    ++bridgeReads;
                    firmwareModel = model;
                    return extendId;
                },
                [this] {
                    ++modelReads;
                    return modelIdHasUpdateBit;
                }};
    }
};

}  // namespace

TEST(MonitorClassifier, TiledListHoldsOnBothRoadsAndTheFirstRoadMarksOthersChecked)
{
    const auto t = table();
    for (bool appleSilicon : {false, true}) {
        // New for each road; a cache kept from the first round could answer the second without
        // consulting the table.
        MonitorClassifier::TiledCache cache;
        MonitorClassifier::MonitorIds ids;
        Probe probe;
        EXPECT_TRUE(MonitorClassifier::isCurrentTiledDisplayMonitor(101, 101, appleSilicon, cache, ids, probe.probes(), t));
        EXPECT_EQ(ids.monitorId, 0x4102);
        EXPECT_EQ(ids.extendId, 0);
    }
    MonitorClassifier::TiledCache cache;
    MonitorClassifier::MonitorIds ids;
    Probe probe;
    // An unlisted monitor on the first road is answered without a model read, and the cache notes
    // that the question is settled.
    EXPECT_FALSE(MonitorClassifier::isCurrentTiledDisplayMonitor(999, 999, false, cache, ids, probe.probes(), t));
    EXPECT_TRUE(cache.m_bIsTiledMonitorChecked);
    EXPECT_EQ(probe.modelReads, 0);
}

TEST(MonitorClassifier, SecondRoadResolvesTheProductTable)
{
    const auto t = table();
    // The first product ID is 999 in all these calls and matches no row, so the second one
    // decides. A read group compares the extended ID without its high bits: 0x1000 | 601 still
    // matches 601 and gives 0xC010. With no match or a failed read the IDs stay 0 and the model's
    // update bit decides instead. Product 400 answers false although that bit is set, because its
    // row settles the matter without any read.
    const struct {
        const char* what;
        int productId;
        std::optional<std::uint32_t> bridgeAnswer;
        bool modelBit;
        bool tiled;
        MonitorClassifier::MonitorIds ids;
        int bridgeReads;
        int modelReads;
    } cases[] = {
        {"model and extended ID", 200, {}, false, true, {0xC001, 513}, 0, 0},
        {"model ID only", 201, {}, false, true, {0x4104, 0}, 0, 0},
        {"read group, first value", 300, 0x1000 | 601, false, true, {0xC010, 601}, 1, 0},
        {"read group, second value", 301, 602, false, true, {0xC150, 602}, 1, 0},
        {"read group, no match: model read", 300, 700, true, true, {0, 0}, 1, 1},
        {"read group, bridge fails", 300, std::nullopt, false, false, {0, 0}, 1, 1},
        {"known, answers at once", 400, {}, true, false, {0, 0}, 0, 0},
        {"unknown: model read", 555, {}, true, true, {0, 0}, 0, 1},
    };
    for (const auto& c : cases) {
        MonitorClassifier::TiledCache cache;
        MonitorClassifier::MonitorIds ids;
        Probe probe;
        probe.extendId = c.bridgeAnswer;
        probe.modelIdHasUpdateBit = c.modelBit;
        EXPECT_EQ(MonitorClassifier::isCurrentTiledDisplayMonitor(999, c.productId, true, cache, ids, probe.probes(), t),
                  c.tiled)
            << c.what;
        EXPECT_EQ(ids.monitorId, c.ids.monitorId) << c.what;
        EXPECT_EQ(ids.extendId, c.ids.extendId) << c.what;
        EXPECT_EQ(probe.bridgeReads, c.bridgeReads) << c.what;
        EXPECT_EQ(probe.modelReads, c.modelReads) << c.what;
        // Without a bridge read the probe never received a model name to compare.
        if (c.bridgeReads) {
            EXPECT_EQ(probe.firmwareModel, "FW-A") << c.what;
        }
    }
}

TEST(MonitorClassifier, SecondRoadReadsTheModelOncePerRecordAndTrustsKnownIds)
{
    const auto t = table();
    MonitorClassifier::TiledCache cache;
    MonitorClassifier::MonitorIds ids;
    Probe probe;
    probe.modelIdHasUpdateBit = true;
    EXPECT_TRUE(MonitorClassifier::isCurrentTiledDisplayMonitor(999, 555, true, cache, ids, probe.probes(), t));
    // The hardware would now say no; the answer stays true because it comes from the cache, and
    // the count stays at 1.
    probe.modelIdHasUpdateBit = false;
    EXPECT_TRUE(MonitorClassifier::isCurrentTiledDisplayMonitor(999, 555, true, cache, ids, probe.probes(), t));
    EXPECT_EQ(probe.modelReads, 1);

    // With an empty cache and the update bit off, the true answer can only come from the IDs
    // already known, so no read is added.
    MonitorClassifier::TiledCache fresh;
    MonitorClassifier::MonitorIds known{0x4001, 3};
    EXPECT_TRUE(MonitorClassifier::isCurrentTiledDisplayMonitor(999, 555, true, fresh, known, probe.probes(), t));
    EXPECT_EQ(probe.modelReads, 1);
}

TEST(MonitorClassifier, MdAndDscListsComparePlainValues)
{
    const auto t = table();
    EXPECT_TRUE(MonitorClassifier::isMDMonitor("MD ONE", t));
    EXPECT_FALSE(MonitorClassifier::isMDMonitor("", t));  // the monitor list keeps this value empty
    EXPECT_TRUE(MonitorClassifier::isDSCModel(30001, t));
    EXPECT_FALSE(MonitorClassifier::isDSCModel(30002, t));
}

using ClassifierWorldTest = dmrtest::IdentityWorld;

TEST_F(ClassifierWorldTest, SmartMonitorsAreKnownByTheirScreensModelName)
{
    // Display 1 carries the listed model name, display 2 another; ID 3 does not exist at all.
    load("sdk", {dmrtest::worldDisplay(1, {"ZRT", 1, 1, "SMART A"}, 0), dmrtest::worldDisplay(2, {"ZRT", 2, 2, "PLAIN"}, 1920)});
    const auto t = table();
    EXPECT_TRUE(MonitorClassifier::isSlateOSSupportedMonitor(1, *identity, *services, t));
    EXPECT_FALSE(MonitorClassifier::isSlateOSSupportedMonitor(2, *identity, *services, t));
    EXPECT_FALSE(MonitorClassifier::isSlateOSSupportedMonitor(3, *identity, *services, t));
    // Once disconnected, the display no longer counts although its name is listed.
    world->setConnected(1, false);
    EXPECT_FALSE(MonitorClassifier::isSlateOSSupportedMonitor(1, *identity, *services, t));
}

TEST_F(ClassifierWorldTest, SiliconDisplayIdCountsServicesWithAnEdidUuid)
{
    const nlohmann::json noUuid = {{"registry", {{"EDID UUID", ""}}}};
    // The index counts only services that have an EDID UUID: display 1 is passed over, display 2
    // gets index 1 and display 3 index 2. Serial numbers are compared as signed 32-bit text, so
    // 0x80000000 is looked up as -2147483648.
    load("i2c-service", {dmrtest::worldDisplay(1, {"ZRT", 1, 11, "A"}, 0, noUuid),
                         dmrtest::worldDisplay(2, {"ZRT", 2, 22, "B"}, 1920),
                         dmrtest::worldDisplay(3, {"ZRT", 3, 0x80000000, "C"}, 3840,
                                               {{"registry", {{"serviceClass", dmr::kSecondGenDisplayClass}}}})});
    EXPECT_EQ(MonitorClassifier::findSiliconDisplayID("22", *services), 1);
    EXPECT_EQ(MonitorClassifier::findSiliconDisplayID("-2147483648", *services), 2);
    EXPECT_EQ(MonitorClassifier::findSiliconDisplayID("11", *services), -1);  // its service has no EDID UUID
    EXPECT_EQ(MonitorClassifier::findSiliconDisplayID("99", *services), -1);
}
