/*
 * Loads worlds from JSON text and from the shipped files, and checks what the loader refuses,
 * fills in and derives from an EDID. Further tests change a loaded world's plugs, mirrors,
 * rotation and bounds and look at the snapshots, screens and change events that follow. DDC/CI
 * requests reach a monitor either through the world's I2C calls or through its responder. The last
 * tests install a world for the process and reach it through WorldAccess, including its
 * per-display bus lock. Tests that loop over files use EXPECT and continue, so one bad file does
 * not hide the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/EdidFacts.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "sim/tests/DdcTestSupport.h"

namespace dmrsim {
namespace {

using test::Bytes;

// One EDID block whose maker, product and name the tests below check after loading: 0x6A54, 0x7727
// and "ZRT 27Q900".
const std::string kEdid =
    "00ffffffffffff006a542777040302010c220104a53c22783afb25ad514fa1260c505400000001010101010101010101010101010101"
    "565e00a0a0a029503020350055502100001a000000fd00304b1ea03c000a202020202020000000fc005a5254203237513930300a2020"
    "000000ff005a5254303030303030310a202000c3";

std::string worldPath(const char* name)
{
    return std::string(DMR_SOURCE_DIR) + "/sim/worlds/" + name;
}

// A world of three plugged displays; 1 is main.
std::shared_ptr<World> threeDisplays()
{
    std::string text = R"({"displays": [)";
    // Display n starts at x = (n - 1) * 1920, so the three stand in a row at 0, 1920 and 3840. The
    // comma is written before each entry but the first, which keeps the list valid JSON.
    for (int id = 1; id <= 3; ++id) {
        text += std::string(id > 1 ? "," : "") + R"({"displayId": )" + std::to_string(id) + R"(, "main": )" +
                (id == 1 ? "true" : "false") + R"(, "bounds": {"x": )" + std::to_string((id - 1) * 1920) +
                R"(, "y": 0, "width": 1920, "height": 1080}, "edid": ")" + kEdid + R"("})";
    }
    text += "]}";
    std::string error;
    auto world = World::fromJson(text, &error);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. On a failure the
    // caller gets a null pointer.
    EXPECT_TRUE(world) << error;
    return world;
}

TEST(WorldFile, ShippedWorldsLoad)
{
    struct Case {
        const char* file;
        Road road;
        int adapterId;
        std::size_t ports;
    };
    // Each row holds what differs between the files: the road, the adapter ID and the number of
    // serial ports. What the loop checks with fixed values must be the same in the three of them.
    for (const Case& c : {Case{"default.json", Road::Sdk, 0, 0}, Case{"usb-adapter.json", Road::Sdk, 9, 1},
                          Case{"i2c-service.json", Road::I2cService, 0, 0}}) {
        std::string error;
        auto world = World::fromFile(worldPath(c.file), &error);
        EXPECT_TRUE(world) << c.file << ": " << error;
        if (!world)
            continue;
        EXPECT_EQ(world->road(), c.road) << c.file;
        EXPECT_TRUE(world->accessibilityTrusted());
        const auto displays = world->displays();
        EXPECT_EQ(displays.size(), 1u) << c.file;
        // The snapshot below is taken by index, so a wrong count ends this round here.
        if (displays.size() != 1u)
            continue;
        const DisplaySnapshot& d = displays[0];
        EXPECT_EQ(d.displayId, 1u);
        EXPECT_TRUE(d.connected && d.main);
        EXPECT_EQ(d.bounds, (Bounds{0, 0, 2560, 1440}));
        EXPECT_EQ(d.adapterId, c.adapterId);
        EXPECT_EQ(d.name, "ZRT 27Q900");
        EXPECT_EQ(d.registry["DisplayAttributes"]["ProductAttributes"]["ManufacturerID"], "ZRT");
        EXPECT_EQ(world->serialPorts().size(), c.ports);
        VcpValue ef;
        EXPECT_EQ(world->vcp(1, 0xEF, &ef), kOk);
        EXPECT_TRUE(ef.max & 0x40) << "firmware-update bit";
    }
}

// The top-level codes of the vcp(...) section, value lists skipped.
std::vector<std::uint8_t> listedCodes(const std::string& caps)
{
    std::vector<std::uint8_t> codes;
    const std::size_t start = caps.find("vcp(");
    if (start == std::string::npos)
        return codes;
    int depth = 0;
    std::string digits;
    // Starts behind "vcp(" at depth 0, where the codes stand; a value list raises the depth and
    // its digits are passed over. The closing bracket met at depth 0 ends the section. For "vcp(10
    // 14(05 08) 60)" the result is 10, 14 and 60.
    for (std::size_t i = start + 4; i < caps.size(); ++i) {
        const char c = caps[i];
        if (c == '(')
            ++depth;
        else if (c == ')' && depth-- == 0)
            break;
        else if (depth == 0 && std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
        // Two digits make one code, so the spaces between codes play no part in the parsing.
        if (digits.size() == 2) {
            codes.push_back(static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return codes;
}

TEST(WorldFile, ShippedMonitorsHoldAValueForEveryListedCode)
{
    for (const char* file : {"default.json", "usb-adapter.json", "i2c-service.json"}) {
        std::string error;
        auto world = World::fromFile(worldPath(file), &error);
        EXPECT_TRUE(world) << file << ": " << error;
        if (!world)
            continue;
        const std::string caps = world->responder(1)->capabilities();
        EXPECT_NE(caps.find("mccs_ver(2.1)"), std::string::npos);
        const auto codes = listedCodes(caps);
        // An empty list would let the loop below pass without checking anything, so the size is
        // tested first.
        EXPECT_GT(codes.size(), 30u) << file;
        for (std::uint8_t code : codes)
            EXPECT_EQ(world->vcp(1, code, nullptr), kOk) << file << ": VCP " << std::hex << int(code);
        // The opposite direction: these codes must be listed, where the loop before only asks that
        // listed codes have values.
        for (std::uint8_t used : {0x10, 0x12, 0x15, 0x4D, 0x85, 0xA1, 0xE6, 0xEF, 0xF2})
            EXPECT_NE(std::find(codes.begin(), codes.end(), used), codes.end()) << std::hex << int(used);
    }
}

// What the monitor answers over its cable and what its scaler answers behind
// the monitor's USB bridge are one scaler's answers; and the extended ID in
// the low 10 bits of VCP 0xA1 is there exactly when bit 15 of the model word
// says so.
TEST(WorldFile, EveryShippedWorldIsOneARealMonitorCouldBe)
{
    int worlds = 0;
    // Goes through the folder and not a list of names, so a world file added later is checked as
    // well. The counter makes an empty folder fail.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(DMR_SOURCE_DIR) + "/sim/worlds")) {
        if (entry.path().extension() != ".json")
            continue;
        ++worlds;
        const std::string file = entry.path().filename().string();
        std::string error;
        auto world = World::fromFile(entry.path().string(), &error);
        EXPECT_TRUE(world) << file << ": " << error;
        if (!world)
            continue;
        // Pairs of model word and VCP 0xA1, one for each of the maker's displays in this file,
        // kept to compare with the scaler behind the USB bridge.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> makersWords;
        for (const DisplaySnapshot& d : world->displays()) {
            if (d.registry["DisplayAttributes"]["ProductAttributes"]["ManufacturerID"] != "ZRT")
                continue;
            VcpValue model;
            VcpValue extended;
            EXPECT_EQ(world->vcp(d.displayId, 0xEF, &model), kOk) << file;
            EXPECT_EQ(world->vcp(d.displayId, 0xA1, &extended), kOk) << file;
            // Both sides are compared as yes or no. A model word of 0x8000 with an extended ID of
            // 0 fails, and so does a nonzero ID under a model word without that bit.
            EXPECT_EQ((model.current & 0x8000) != 0, (extended.current & 0x3FF) != 0)
                << file << ": display " << d.displayId << " model word " << std::hex << model.current
                << ", VCP 0xA1 " << extended.current;
            makersWords.emplace_back(model.current, extended.current);
        }
        EXPECT_FALSE(makersWords.empty()) << file;
        // The file is read a second time as plain JSON, because the comparison needs the ddcScaler
        // fields as written and the loaded world is asked only for its displays.
        std::ifstream in(entry.path());
        const auto text = nlohmann::json::parse(in);
        if (!text.contains("usb"))
            continue;
        for (const auto& device : text["usb"]["devices"]) {
            if (!device.contains("ddcScaler"))
                continue;
            const auto& scaler = device["ddcScaler"];
            // A missing field counts as 0. The two numbers are looked up as one pair, so a model
            // word from one display and an extended ID from another do not match.
            const std::pair<std::uint16_t, std::uint16_t> answered{scaler.value("monitorId", 0),
                                                                   scaler.value("extendedId", 0)};
            EXPECT_NE(std::find(makersWords.begin(), makersWords.end(), answered), makersWords.end())
                << file << ": the bridge's scaler answers model word " << std::hex << answered.first
                << " and VCP 0xA1 " << answered.second << ", no display of the maker does";
        }
    }
    EXPECT_GT(worlds, 0);
}

// The values that the capability string lists for one code, "" when it
// lists the code without values.
std::string listedValues(const std::string& caps, const std::string& code)
{
    // The leading space and the bracket tie the match to a code that has a value list. A code
    // without one is followed by something else, so the search fails and the result is empty, the
    // same as for a code that is not listed.
    const std::size_t at = caps.find(" " + code + "(");
    if (at == std::string::npos)
        return std::string();
    // Skips the space, the code and the bracket. In " FA(01 02)" that is four characters, so the
    // text returned is "01 02".
    const std::size_t open = at + code.size() + 2;
    return caps.substr(open, caps.find(')', open) - open);
}

std::uint16_t setAndRead(DdcResponder& monitor, std::uint8_t code, std::uint16_t value)
{
    // A DDC/CI set request with the value's high byte first: 20 is sent as 0x00, 0x14. The value
    // is then read from the responder itself and not through a DDC reply, and it may differ from
    // what was written where the monitor uses another scale.
    const Bytes set = test::request({0x03, code, static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value & 0xFF)});
    EXPECT_EQ(monitor.write(0x37, set.data(), set.size()), kOk);
    VcpValue v;
    EXPECT_TRUE(monitor.vcp(code, &v));
    return v.current;
}

// Every shipped monitor answers the game controls as the maker's monitor
// does: black stabilizer written in steps of 0 to 20 and read on 0 to 100,
// motion-blur reduction 1 on and 2 off, and the FreeSync levels that its
// model word offers.
TEST(WorldFile, ShippedMonitorsAnswerTheGameControlsAsTheMakersMonitor)
{
    int monitors = 0;
    for (const auto& file : std::filesystem::directory_iterator(std::string(DMR_SOURCE_DIR) + "/sim/worlds")) {
        std::string error;
        auto world = World::fromFile(file.path().string(), &error);
        EXPECT_TRUE(world) << file.path() << ": " << error;
        if (!world)
            continue;
        for (const DisplaySnapshot& d : world->displays()) {
            SCOPED_TRACE(file.path().filename().string() + " display " + std::to_string(d.displayId));
            // Another maker's monitor has no game controls of the maker's.
            if (EdidFacts(d.edid).manufacturerId() != "ZRT")
                continue;
            // Counts the monitors that were really examined; with none, the test would pass
            // without having checked a thing.
            ++monitors;
            DdcResponder& monitor = *world->responder(d.displayId);
            const std::string caps = monitor.capabilities();
            VcpValue model, freeSync, blur, stabilizer;
            // The checks below make sense only if the four reads worked, since a value that was
            // not filled in would fail them with misleading messages.
            const bool read = monitor.vcp(0xEF, &model) && monitor.vcp(0xF8, &freeSync) && monitor.vcp(0xFA, &blur)
                              && monitor.vcp(0xF9, &stabilizer);
            EXPECT_TRUE(read);
            if (!read)
                continue;

            EXPECT_EQ(stabilizer.max, 100);
            EXPECT_LE(stabilizer.current, 100);
            // Twenty steps spread over 0 to 100 are 5 apart, so a stored value must be a multiple
            // of 5. A written 4 reads back as 4 * 5 = 20, and a written 20 as 100.
            EXPECT_EQ(stabilizer.current % 5, 0);
            EXPECT_EQ(setAndRead(monitor, 0xF9, 4), 20);
            EXPECT_EQ(setAndRead(monitor, 0xF9, 20), 100);

            EXPECT_EQ(listedValues(caps, "FA"), "01 02");
            EXPECT_EQ(blur.max, 2);
            EXPECT_TRUE(blur.current == 1 || blur.current == 2) << blur.current;
            EXPECT_EQ(setAndRead(monitor, 0xFA, 2), 2);

            // One bit of the model word decides both the listed levels and the maximum: 00 02 03
            // with maximum 3 when it is set, 00 01 with maximum 1 when it is not.
            const bool extended = (model.current & 0x4) != 0;
            EXPECT_EQ(listedValues(caps, "F8"), extended ? "00 02 03" : "00 01");
            EXPECT_EQ(freeSync.max, extended ? 3 : 1);
            // The current level must be among the listed ones. It is written as two digits to
            // match the list: 2 becomes "02", found in "00 02 03" but not in "00 01". For 16 and
            // above "-" is searched, which is in neither list, so the check fails.
            EXPECT_NE(listedValues(caps, "F8").find(freeSync.current < 16 ? "0" + std::to_string(freeSync.current) : "-"),
                      std::string::npos)
                << freeSync.current;
        }
    }
    EXPECT_GT(monitors, 0);
}

// The file's registry is laid over the derived one key by key. A number replaces one entry and
// leaves its neighbours as they were, and null removes the whole branch.
TEST(WorldFile, RegistryIsDerivedFromTheEdidAndMayBeOverridden)
{
    std::string error;
    auto world = World::fromJson(R"({"displays": [{"displayId": 5, "edid": ")" + kEdid + R"(",
        "registry": {"displayInfo": {"DisplaySerialNumber": 7}, "DisplayAttributes": null}}]})",
                                 &error);
    ASSERT_TRUE(world) << error;
    DisplaySnapshot d;
    ASSERT_EQ(world->display(5, &d), kOk);
    // The maker's three letters are packed into this number with five bits each, A being 1: 0x6A54
    // splits into 26, 18 and 20, which is Z, R and T.
    EXPECT_EQ(d.registry["displayInfo"]["DisplayVendorID"], 0x6A54);
    EXPECT_EQ(d.registry["displayInfo"]["DisplayProductID"], 0x7727);
    EXPECT_EQ(d.registry["displayInfo"]["DisplaySerialNumber"], 7);
    EXPECT_EQ(d.registry["displayInfo"]["DisplayProductName"]["en_US"], "ZRT 27Q900");
    EXPECT_FALSE(d.registry.contains("DisplayAttributes"));
    EXPECT_TRUE(d.main) << "the only plugged display becomes main";
}

// The string constructor can repeat a single character but not a longer text.
std::string repeated(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(WorldFile, BadWorldsAreRefusedWithAClearMessage)
{
    const std::string edid = R"("edid": ")" + kEdid + R"(")";
    struct Case {
        std::string text;
        std::string message;
    };
    // A message starts with the path to the faulty value where there is one, and the test looks
    // for a part of the text. Some cases sit just past a limit: 257 blocks of 128 bytes are 32896,
    // one block over 32768, and 64 faults plus one are 65. The EDID made of 256 digits "1" has the
    // right length, so that it fails for its header and not for its size.
    const Case cases[] = {
        {"{\"displays\": [", "not valid JSON"},
        {"[]", "top level: expected an object"},
        {R"({"road": "usb"})", "road: expected \"sdk\" or \"i2c-service\""},
        {R"({"accessibilityTrusted": "yes"})", "accessibilityTrusted: expected true or false"},
        {R"({"displays": {}})", "displays: expected a list"},
        {R"({"displays": [{)" + edid + "}]}", "displays[0]: displayId is missing"},
        {R"({"displays": [{"displayId": 0, )" + edid + "}]}", "displays[0].displayId: must be between 1"},
        {R"({"displays": [{"displayId": 1}]})", "displays[0].edid: is missing"},
        {R"({"displays": [{"displayId": 1, "edid": "00ffzz"}]})", "displays[0].edid: is not a hexadecimal"},
        {R"({"displays": [{"displayId": 1, "edid": "00ffffffffffff00"}]})", "must be 128 bytes"},
        {R"({"displays": [{"displayId": 1, "edid": ")" + std::string(256, '1') + R"("}]})", "EDID header"},
        {R"({"displays": [{"displayId": 1, )" + edid + R"(}, {"displayId": 1, )" + edid + "}]}",
         "displays[1].displayId: display ID 1 is used twice"},
        {R"({"displays": [{"displayId": 1, "main": true, )" + edid + R"(}, {"displayId": 2, "main": true, )" + edid +
             "}]}",
         "more than one plugged display is main"},
        {R"({"displays": [{"displayId": 1, "rotation": 45, )" + edid + "}]}", "rotation: must be 0, 90, 180 or 270"},
        {R"({"displays": [{"displayId": 1, "mirrorOf": 4, )" + edid + "}]}", "no display 4"},
        {R"({"displays": [{"displayId": 1, "vcp": {"1G": {}}, )" + edid + "}]}",
         "displays[0].vcp.1G: VCP code \"1G\" is not a two-digit hexadecimal code"},
        {R"({"displays": [{"displayId": 1, "vcp": {"10": {"current": 70000}}, )" + edid + "}]}",
         "displays[0].vcp.10.current: must be between 0 and 65535"},
        {R"({"displays": [{"displayId": 1, "vcp": {"10": {"access": "rx"}}, )" + edid + "}]}",
         "access: expected \"rw\", \"ro\" or \"wo\""},
        {R"({"displays": [{"displayId": 1, "faults": [{"kind": "fire"}], )" + edid + "}]}",
         "displays[0].faults[0].kind: unknown fault \"fire\""},
        {R"({"displays": [{"displayId": 1, "faults": [{"kind": "delay", "count": 0}], )" + edid + "}]}",
         "count: must be -1 (permanent) or at least 1"},
        {R"({"serialPorts": [{"ttyDevice": "../x"}]})", "serialPorts[0].ttyDevice: must be a device name"},
        {R"({"serialPorts": [{"ttyDevice": "TIVCP341000000001", "displayId": 3}]})", "no display 3"},
        {R"({"displays": [{"displayId": 1, "mirrorOf": 1, )" + edid + "}]}",
         "displays[0].mirrorOf: a display cannot mirror itself"},
        {R"({"displays": [{"displayId": 1, "edid": ")" + repeated(kEdid, 257) + R"("}]})",
         "must be 128 bytes or a multiple of 128 up to 32768, not 32896"},
        {R"({"displays": [{"displayId": 1, "faults": [)" + repeated(R"({"kind": "delay"},)", 64) +
             R"({"kind": "delay"}], )" + edid + "}]}",
         "displays[0].faults: a monitor keeps at most 64 faults"},
        {R"({"usb": {"devices": [{"kind": "realtek-hub", "ddcDisplay": 9}]}})",
         "usb: device 0: \"ddcDisplay\" names no monitor of this world"},
        {R"({"displays": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "world: nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(World::fromJson(c.text, &error)) << c.text;
        // The pointer alone would not tell why a world was refused; the message shows that it
        // failed for the reason the case is about.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
    }
    std::string error;
    EXPECT_FALSE(World::fromFile("/nonexistent/world.json", &error));
    EXPECT_EQ(error, "/nonexistent/world.json: cannot open the world file");
    // A folder exists and yet is no world file, so it must get a message of its own and not the
    // one for a file that cannot be opened.
    const std::string folder = ::testing::TempDir();
    EXPECT_FALSE(World::fromFile(folder, &error));
    EXPECT_EQ(error, folder + ": is a folder, not a world file");
}

TEST(WorldFile, BracketsInsideTextsAreNoNesting)
{
    // More brackets than the 256 levels allowed, but inside a text. The escaped quote stands in
    // the middle: a depth counter that took it for the end of the text would count the 301 braces
    // after it and refuse the world.
    const std::string name = std::string(300, '[') + "\\\"{" + std::string(300, '{');
    std::string error;
    auto world = World::fromJson(R"({"displays": [{"displayId": 1, "name": ")" + name + R"(", "edid": ")" + kEdid +
                                     R"("}]})",
                                 &error);
    ASSERT_TRUE(world) << error;
    DisplaySnapshot d;
    ASSERT_EQ(world->display(1, &d), kOk);
    EXPECT_EQ(d.name, std::string(300, '[') + "\"{" + std::string(300, '{')) << "an escaped quote ends no text";
}

TEST(WorldFile, DisplaySettingsAndDefaults)
{
    std::string error;
    // The only display is unplugged, so this world has no main display at all. The three VCP
    // entries differ on purpose: a code with the 0x prefix, one without an access, and one that
    // sets its access.
    auto world = World::fromJson(R"({"road": "i2c-service", "accessibilityTrusted": false,
        "usb": {"hubs": [1, 2]},
        "displays": [{"displayId": 7, "connected": false, "deviceType": 1, "name": "Built-in", "rotation": 90,
                      "vcp": {"0x10": {"current": 3, "max": 9}, "C9": {"current": 1}, "DF": {"current": 2, "access": "ro"}},
                      "edid": ")" + kEdid + R"("}],
        "serialPorts": [{"ttyDevice": "TIVCP341000000007", "displayId": 7}]})",
                                 &error);
    ASSERT_TRUE(world) << error;
    EXPECT_EQ(world->road(), Road::I2cService);
    EXPECT_FALSE(world->accessibilityTrusted());
    // A section is handed back as the file has it, and one that the file lacks comes back as null,
    // not as an error.
    EXPECT_EQ(world->section("usb")["hubs"].size(), 2u);
    EXPECT_TRUE(world->section("windows").is_null());
    DisplaySnapshot d;
    ASSERT_EQ(world->display(7, &d), kOk);
    EXPECT_FALSE(d.connected);
    EXPECT_FALSE(d.main) << "an unplugged display is never main";
    EXPECT_EQ(d.deviceType, 1);
    EXPECT_EQ(d.name, "Built-in");
    EXPECT_EQ(d.rotation, 90);
    VcpValue v;
    ASSERT_EQ(world->vcp(7, 0x10, &v), kOk);
    EXPECT_EQ(v.current, 3);
    EXPECT_EQ(v.access, VcpAccess::ReadWrite);
    ASSERT_EQ(world->vcp(7, 0xC9, &v), kOk);
    EXPECT_EQ(v.access, VcpAccess::ReadOnly) << "MCCS access by default";
    ASSERT_EQ(world->vcp(7, 0xDF, &v), kOk);
    EXPECT_EQ(v.access, VcpAccess::ReadOnly) << "the file's access wins";
    const auto ports = world->serialPorts();
    ASSERT_EQ(ports.size(), 1u);
    // The callout device is the file's device name behind "/dev/cu.".
    EXPECT_EQ(ports[0].calloutDevice, "/dev/cu.TIVCP341000000007");
    EXPECT_EQ(ports[0].displayId, 7u);
}

TEST(World, PlugAndUnplugKeepOneMainDisplay)
{
    auto world = threeDisplays();
    std::vector<Change> seen;
    // The events are counted right after each call with no waiting, so the world must call its
    // subscribers before the changing call returns.
    world->subscribe([&](const Change& c) { seen.push_back(c); });
    const std::uint64_t before = world->generation();

    ASSERT_EQ(world->setConnected(1, false), kOk);
    DisplaySnapshot d;
    world->display(2, &d);
    EXPECT_TRUE(d.main) << "the first plugged display takes over";
    // One unplug makes two changes, in this order: the display goes, then another becomes main.
    // Each raises the generation by one, so it grows by 2 and the last event carries the newest
    // number.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, ChangeKind::Unplugged);
    EXPECT_EQ(seen[1].kind, ChangeKind::MainChanged);
    EXPECT_EQ(seen[1].displayId, 2u);
    EXPECT_EQ(world->generation(), before + 2);
    EXPECT_EQ(seen[1].generation, world->generation());

    // Unplugged: no I2C, but a plug brings it back, not as main.
    std::uint8_t byte = 0;
    EXPECT_EQ(world->i2cWrite(1, 0x50, &byte, 1), kErrNoDisplay);
    ASSERT_EQ(world->setConnected(1, true), kOk);
    world->display(1, &d);
    EXPECT_FALSE(d.main);
    EXPECT_EQ(world->i2cWrite(1, 0x50, &byte, 1), kOk);

    // Changing nothing announces nothing.
    seen.clear();
    // Both calls ask for what is already so. They succeed, but a subscriber hears nothing.
    EXPECT_EQ(world->setConnected(1, true), kOk);
    EXPECT_EQ(world->setMain(2), kOk);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(world->setConnected(9, true), kErrNoDisplay);
}

TEST(World, MirrorSetsStayOneLevelDeep)
{
    auto world = threeDisplays();
    EXPECT_EQ(world->setMirror(2, 1), kOk);
    // A display may be a source or a mirror but not both. With 2 showing 1, neither a mirror of 2
    // nor a mirror made of 1 is allowed, while a second mirror of 1 is.
    EXPECT_EQ(world->setMirror(3, 2), kErrBadArgument) << "2 is itself a mirror";
    EXPECT_EQ(world->setMirror(1, 3), kErrBadArgument) << "1 is mirrored by 2";
    EXPECT_EQ(world->setMirror(3, 3), kErrBadArgument);
    EXPECT_EQ(world->setMirror(3, 8), kErrNoDisplay);
    EXPECT_EQ(world->setMirror(3, 1), kOk);

    // Unplugging the source ends the mirror set.
    ASSERT_EQ(world->setConnected(1, false), kOk);
    const auto left = world->displays();
    // Without a display the loop below would check nothing and pass.
    EXPECT_FALSE(left.empty());
    for (const DisplaySnapshot& d : left)
        EXPECT_EQ(d.mirrorOf, 0u) << d.displayId;
}

TEST(World, TheDesktopShowsOneScreenPerDisplayThatIsNoMirror)
{
    auto world = threeDisplays();
    // Asks the window server afresh on each call, so it shows the state after the latest change.
    const auto ids = [&] {
        std::vector<std::uint32_t> out;
        for (const SimScreen& s : world->windowServer()->screens())
            out.push_back(s.displayId);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2, 3}));
    const SimScreen second = world->windowServer()->screens()[1];
    EXPECT_EQ(second.bounds, (SimRect{1920, 0, 1920, 1080}));
    EXPECT_EQ(second.visibleFrame, (SimRect{1920, World::kPanelHeight, 1920, 1080 - World::kPanelHeight}));

    // The main screen comes first, a mirror shows no screen of its own.
    ASSERT_EQ(world->setMain(3), kOk);
    ASSERT_EQ(world->setMirror(2, 1), kOk);
    // 3 leads as the main screen, 1 follows, and 2 has dropped out while it mirrors 1. Mirror
    // source 0 in the next step ends the mirroring, and 2 comes back at the end, hence index 2 in
    // the checks after it.
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{3, 1}));
    ASSERT_EQ(world->setMirror(2, 0), kOk);
    ASSERT_EQ(world->setBounds(2, {1920, 0, 2560, 1440}), kOk);
    EXPECT_EQ(world->windowServer()->screens()[2].bounds, (SimRect{1920, 0, 2560, 1440}));

    // A display on its way out keeps its place with nothing visible.
    ASSERT_EQ(world->setConnected(2, false), kOk);
    const SimScreen gone = world->windowServer()->screens()[2];
    EXPECT_EQ(gone.displayId, 2u);
    EXPECT_EQ(gone.visibleFrame, SimRect{});
}

// Width and height change places only on a turn between landscape and portrait. 1920 by 1080
// becomes 1080 by 1920 at 90 degrees, stays so at 270, and is 1920 wide again at 180.
TEST(World, RotationAndBounds)
{
    auto world = threeDisplays();
    DisplaySnapshot d;
    EXPECT_EQ(world->setRotation(1, 45), kErrBadArgument);
    ASSERT_EQ(world->setRotation(1, 90), kOk);
    world->display(1, &d);
    EXPECT_EQ(d.bounds, (Bounds{0, 0, 1080, 1920}));
    ASSERT_EQ(world->setRotation(1, 270), kOk);
    world->display(1, &d);
    EXPECT_EQ(d.bounds.width, 1080) << "portrait to portrait keeps the size";
    ASSERT_EQ(world->setRotation(1, 180), kOk);
    world->display(1, &d);
    EXPECT_EQ(d.bounds.width, 1920);

    // A width of 0 is refused, but a negative origin is not: the next call puts the display to the
    // left of the one at 0.
    EXPECT_EQ(world->setBounds(2, {0, 0, 0, 10}), kErrBadArgument);
    ASSERT_EQ(world->setBounds(2, {-1920, 0, 2560, 1440}), kOk);
    world->display(2, &d);
    EXPECT_EQ(d.bounds, (Bounds{-1920, 0, 2560, 1440}));
}

// The callback asks the world for its displays while the world is announcing a change. That would
// hang if the world held a plain mutex during the call.
TEST(World, CallbacksMayCallBackIn)
{
    auto world = threeDisplays();
    std::vector<std::uint32_t> mains;
    const int token = world->subscribe([&](const Change& c) {
        if (c.kind != ChangeKind::MainChanged)
            return;
        for (const DisplaySnapshot& d : world->displays())
            if (d.main)
                mains.push_back(d.displayId);
    });
    world->setMain(3);
    world->unsubscribe(token);
    world->setMain(2);
    // The callback already sees the new main display, so the change is complete before it is
    // announced. The switch to 2 came after unsubscribing and leaves no entry.
    EXPECT_EQ(mains, (std::vector<std::uint32_t>{3}));
}

TEST(World, I2cReachesTheDisplaysMonitor)
{
    auto world = threeDisplays();
    ASSERT_EQ(world->setVcp(2, 0x10, 42), kOk);
    // Asks for VCP code 0x10. The frame becomes 51 82 01 10 AC: 0x82 says that two bytes follow,
    // and AC is the XOR of the bytes before it, seeded with 0x6E.
    const Bytes req = test::request({0x01, 0x10});
    ASSERT_EQ(world->i2cWrite(2, 0x37, req.data(), req.size()), kOk);
    Bytes reply(11);
    std::size_t received = 0;
    ASSERT_EQ(world->i2cRead(2, 0x37, reply.data(), reply.size(), &received), kOk);
    EXPECT_EQ(received, 11u);
    // In the 11-byte reply the current value stands in bytes 8 and 9, high byte first, so 42 fits
    // in byte 9 alone. Only display 2 was set to it, which shows that the request reached the
    // right monitor.
    EXPECT_EQ(reply[9], 42);

    // The count of 1 makes the fault apply once, and the read that follows uses it up. A count of
    // 0 is refused, as it is in a world file.
    ASSERT_EQ(world->addFault(2, {FaultKind::NoAnswer, 1, 0}), kOk);
    EXPECT_EQ(world->i2cRead(2, 0x37, reply.data(), reply.size(), &received), kErrNoAnswer);
    EXPECT_EQ(world->addFault(2, {FaultKind::NoAnswer, 0, 0}), kErrBadArgument);
    EXPECT_EQ(world->addFault(9, {FaultKind::NoAnswer, 1, 0}), kErrNoDisplay);
}

// The world is installed before connect(), which then hands out access to it within the process.
// What a test does through access can be checked directly on world, as they are the same world.
class InstalledWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = threeDisplays();
        installInProcess(world);
        std::string error;
        access = WorldAccess::connect(&error);
        ASSERT_TRUE(access) << error;
    }
    // The installed world belongs to the process and not to the fixture, so it is taken out again;
    // otherwise a later test would connect to this one.
    void TearDown() override { installInProcess(nullptr); }

    std::shared_ptr<World> world;
    std::shared_ptr<WorldAccess> access;
};

TEST_F(InstalledWorld, ConnectHandsOutTheInstalledWorld)
{
    EXPECT_TRUE(access->inProcess());
    std::vector<DisplaySnapshot> displays;
    ASSERT_EQ(access->displays(&displays), kOk);
    EXPECT_EQ(displays.size(), 3u);
    ASSERT_EQ(access->setRotation(3, 90), kOk);
    DisplaySnapshot d;
    world->display(3, &d);
    EXPECT_EQ(d.rotation, 90);
    // One transfer carries at most 255 bytes, so 300 are refused before the monitor is asked. The
    // write after it has an acceptable length and fails for its address, as 7 bits end at 0x7F.
    std::uint8_t buffer[300];
    EXPECT_EQ(access->i2cRead(1, 0x37, buffer, sizeof buffer, nullptr), kErrBadArgument) << "over 255 bytes";
    EXPECT_EQ(access->i2cWrite(1, 0x80, buffer, 1), kErrBadArgument) << "not a 7-bit address";
}

TEST_F(InstalledWorld, BusLockIsExclusiveAcrossThreadsAndReentrant)
{
    // The lock counts: taken twice here, it needs two unlocks before another thread can have it.
    ASSERT_EQ(access->lockBus(1), kOk);
    ASSERT_EQ(access->lockBus(1), kOk) << "re-entrant on the holding thread";
    std::string error;
    auto other = WorldAccess::connect(&error);
    ASSERT_TRUE(other);
    int busy = -1;
    int free = -1;
    // Joined at once, so both results are final when they are checked. The bus of display 2 is
    // free because each display has a lock of its own, and it is given back on the thread that
    // took it.
    std::thread([&] {
        busy = other->tryLockBus(1);
        free = other->tryLockBus(2);
        other->unlockBus(2);
    }).join();
    EXPECT_EQ(busy, kErrBusy);
    EXPECT_EQ(free, kOk);

    // Written by the waiting thread while this one reads it, hence atomic.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        other->lockBus(1);
        got = true;
        other->unlockBus(1);
    });
    access->unlockBus(1);
    // One of the two holds is left, so the waiter cannot have the lock yet, however the threads
    // are scheduled. The check needs no sleep for that reason.
    EXPECT_FALSE(got) << "still held once";
    access->unlockBus(1);
    // The join proves that the second unlock let the waiter through; a lock that stayed held would
    // hang here.
    waiter.join();
    EXPECT_TRUE(got);
    // Both holds have been given back, so a third unlock is an error and does not push the count
    // below zero.
    EXPECT_EQ(access->unlockBus(1), kErrBadArgument) << "not held";
    EXPECT_EQ(access->lockBus(99), kErrNoDisplay);
}

}  // namespace
}  // namespace dmrsim
