// The parameter interfaces against a virtual monitor of the maker: the VCP
// code each one writes and reads, the settings-modified flag rules, the
// description texts and who owns which object.
#include "VirtualMonitors.h"

#include <Vantoric/ASSETINFO.h>
#include <Vantoric/CAsset.h>
#include <Vantoric/CCalibration.h>
#include <Vantoric/CColorSetting.h>
#include <Vantoric/CEDIDInfo.h>
#include <Vantoric/CFactorySetting.h>
#include <Vantoric/CLANGUAGE.h>
#include <Vantoric/COLOR.h>
#include <Vantoric/CPreference.h>
#include <Vantoric/CSetup.h>
#include <Vantoric/CVantoric.h>
#include <Vantoric/FACTORY_SETTING.h>

#include <functional>
#include <string>

using namespace vantoric::test;

namespace {

// The name under which the tests open a session; the same name and monitor id are passed again to
// close it.
const wchar_t* const kApp = L"vantoric_tests";

// A session on the maker's monitor, opened as the agent opens it, so that
// every code reaches the monitor without a capability check.
class ParameterInterfaces : public VirtualMonitors {
protected:
    // Adds the monitor before the session starts, because the start has to find it. The monitor
    // comes from the member spec, so a derived fixture can change spec first and then call this
    // SetUp.
    void SetUp() override
    {
        VirtualMonitors::SetUp();
        add(spec);
        ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), 0u);
    }
    // The reverse of SetUp: the session closes while the virtual monitors are still there.
    void TearDown() override
    {
        sdk.UnInitializeSDK(kApp, kMakerId);
        VirtualMonitors::TearDown();
    }

    // Fetches an interface object and casts it without a run-time check, so T has to fit the id.
    // The tests delete the factory, asset, setup and EDID objects themselves, but leave the latest
    // calibration, colour or preference object to the session.
    template <class T>
    T* get(T_E_PARENTINTERFACEID id)
    {
        IParentInterface* object = nullptr;
        EXPECT_EQ(sdk.GetInterface(&object, id), 0u);
        return static_cast<T*>(object);
    }

    // Both helpers put a fault on the virtual monitor, not on the SDK, so the error travels the
    // whole way up through the engine. One call covers several requests in a row, as the colour
    // and preference tests rely on.
    void failWrites() { world->addFault(kMakerId, dmrsim::Fault{dmrsim::FaultKind::WriteNak, -1, 0}); }
    void failReads() { world->addFault(kMakerId, dmrsim::Fault{dmrsim::FaultKind::NoAnswer, -1, 0}); }

    MonitorSpec spec = makerMonitor();
    CVantoric sdk;
};

// A row of the setter table: the call, the VCP code it must write, and whether it must set the
// modified flag. The call is wrapped in a function so that one loop can drive setters of different
// names.
struct CalibrationSet {
    const char* name;
    std::function<std::uint32_t(ICalibration&, std::uint16_t)> set;
    int code;
    bool marksModified;
};

// The same for getters, which have no flag to check because reading changes no setting.
struct CalibrationGet {
    const char* name;
    std::function<std::uint32_t(ICalibration&, std::uint16_t&)> get;
    int code;
};

}  // namespace

TEST_F(ParameterInterfaces, CalibrationWritesItsCodesAndMarksTheFiveColourSettings)
{
    // The two position setters come last and must leave the flag clear; the five before them must
    // set it.
    const std::vector<CalibrationSet> cases = {
        {"brightness", [](ICalibration& c, std::uint16_t v) { return c.SetBrightness(v); }, 0x10, true},
        {"colour temperature", [](ICalibration& c, std::uint16_t v) { return c.SetColorTemperature(v); }, 0x0C, true},
        {"contrast", [](ICalibration& c, std::uint16_t v) { return c.SetContrast(v); }, 0x12, true},
        {"sharpness", [](ICalibration& c, std::uint16_t v) { return c.SetSharpness(v); }, 0x87, true},
        {"gamma", [](ICalibration& c, std::uint16_t v) { return c.SetGamma(v); }, 0xFE, true},
        {"vertical", [](ICalibration& c, std::uint16_t v) { return c.SetVerticalPosition(v); }, 0x30, false},
        {"horizontal", [](ICalibration& c, std::uint16_t v) { return c.SetHorizontalPosition(v); }, 0x20, false},
    };
    auto* calibration = get<CCalibration>(CALIBRATION_INTERFACE);  // tracked: the SDK deletes it
    ASSERT_NE(calibration, nullptr);
    for (const CalibrationSet& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left behind. Without it the position rows would still see
        // the flag set by gamma.
        sdk.ResetDirtyFlag();
        EXPECT_EQ(c.set(*calibration, 2), 0u);
        // The last recorded write shows what was sent; the check after it shows that the monitor
        // took the value.
        EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{c.code, 2}));
        EXPECT_EQ(current(kMakerId, static_cast<std::uint8_t>(c.code)), 2);
        // The flag is asked twice: on the object itself and through the session, which reports the
        // state of the object it tracks.
        EXPECT_EQ(calibration->IsSettingsModified(), c.marksModified);
        EXPECT_EQ(sdk.IsSettingsModified(), c.marksModified);
    }
}

// Calibration sets the flag for the attempt, whatever the monitor answers. The preference
// interface follows the opposite rule, so the two cannot share their flag handling.
TEST_F(ParameterInterfaces, CalibrationMarksEvenAFailedWrite)
{
    auto* calibration = get<CCalibration>(CALIBRATION_INTERFACE);
    failWrites();
    EXPECT_NE(calibration->SetBrightness(10), 0u);
    EXPECT_TRUE(calibration->IsSettingsModified());
    // Resetting through the session also clears the flag of the tracked object, which the next
    // line checks. The vertical position then has to leave it clear on failure as well.
    sdk.ResetDirtyFlag();
    EXPECT_FALSE(calibration->IsSettingsModified());
    EXPECT_NE(calibration->SetVerticalPosition(10), 0u);
    EXPECT_FALSE(sdk.IsSettingsModified());
}

TEST_F(ParameterInterfaces, CalibrationReadsItsCodes)
{
    const std::vector<CalibrationGet> cases = {
        {"brightness", [](ICalibration& c, std::uint16_t& v) { return c.GetBrightness(v); }, 0x10},
        {"colour temperature", [](ICalibration& c, std::uint16_t& v) { return c.GetColorTemperature(v); }, 0x0C},
        {"contrast", [](ICalibration& c, std::uint16_t& v) { return c.GetContrast(v); }, 0x12},
        {"sharpness", [](ICalibration& c, std::uint16_t& v) { return c.GetSharpness(v); }, 0x87},
        {"gamma", [](ICalibration& c, std::uint16_t& v) { return c.GetGamma(v); }, 0xFE},
    };
    auto* calibration = get<ICalibration>(CALIBRATION_INTERFACE);
    for (const CalibrationGet& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the value straight into the virtual monitor, so the getters are tested without
        // relying on the setters.
        world->setVcp(kMakerId, static_cast<std::uint8_t>(c.code), 2);
        std::uint16_t value = 0;
        EXPECT_EQ(c.get(*calibration, value), 0u);
        EXPECT_EQ(value, 2);
    }
    // The position getters also return the maximum. Nothing in this test sets the positions, so 31
    // and 30 are the values the virtual monitor starts with.
    std::uint16_t value = 0, maximum = 0;
    EXPECT_EQ(calibration->GetVerticalPosition(value, maximum), 0u);
    EXPECT_EQ(value, 31);
    EXPECT_EQ(maximum, 100);
    EXPECT_EQ(calibration->GetHorizontalPosition(value, maximum), 0u);
    EXPECT_EQ(value, 30);
    failReads();
    EXPECT_NE(calibration->GetSharpness(value), 0u);
}

// An index past the three presets gives an empty string, not a null pointer, so the result can be
// printed without a check.
TEST_F(ParameterInterfaces, GammaPresetTexts)
{
    auto* calibration = get<ICalibration>(CALIBRATION_INTERFACE);
    EXPECT_STREQ(calibration->GetGammaPresetDescription(0), "-50");
    EXPECT_STREQ(calibration->GetGammaPresetDescription(1), "0");
    EXPECT_STREQ(calibration->GetGammaPresetDescription(2), "50");
    EXPECT_STREQ(calibration->GetGammaPresetDescription(3), "");
}

TEST_F(ParameterInterfaces, ColourCodesPerColourAndTheModifiedFlag)
{
    // Ties a colour to its two VCP codes, one for the black level and one for the gain.
    struct Colour {
        std::int32_t colour;
        int blackLevel;
        int gain;
    };
    auto* colour = get<CColorSetting>(COLORSETTING_INTERFACE);
    for (const Colour& c : {Colour{COLOR::RED, 0x6C, 0x16}, Colour{COLOR::GREEN, 0x6E, 0x18},
                            Colour{COLOR::BLUE, 0x70, 0x1A}}) {
        SCOPED_TRACE(c.colour);
        sdk.ResetDirtyFlag();
        // The black level comes before the gain on purpose: it must leave the flag clear, and that
        // can be seen only until the gain sets it.
        EXPECT_EQ(colour->SetVideoBlackLevel(c.colour, 3), 0u);
        EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{c.blackLevel, 3}));
        EXPECT_FALSE(colour->IsSettingsModified());
        EXPECT_EQ(colour->SetVideoGain(c.colour, 4), 0u);
        EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{c.gain, 4}));
        EXPECT_TRUE(colour->IsSettingsModified());

        // Black level and gain were written with different values, 3 and 4, so a getter that used
        // the other's code would be caught.
        std::uint16_t value = 0;
        EXPECT_EQ(colour->GetVideoBlackLevel(c.colour, value), 0u);
        EXPECT_EQ(value, 3);
        EXPECT_EQ(colour->GetVideoGain(c.colour, value), 0u);
        EXPECT_EQ(value, 4);
    }
    sdk.ResetDirtyFlag();
    EXPECT_EQ(colour->SetColorPreset(8), 0u);
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0x14, 8}));
    EXPECT_TRUE(sdk.IsSettingsModified());
    std::uint16_t preset = 0;
    EXPECT_EQ(colour->GetColorPreset(preset), 0u);
    EXPECT_EQ(preset, 8);
}

TEST_F(ParameterInterfaces, ColourOutsideRedGreenBlueIsRefusedWithoutBusTraffic)
{
    auto* colour = get<CColorSetting>(COLORSETTING_INTERFACE);
    // The request count before the calls. If it is unchanged afterwards, the colour was refused
    // before anything went to the monitor, and not by the monitor.
    const std::size_t before = requests(kMakerId).size();
    // Any start value other than 0 would do; it must still be 9 after the refused reads.
    std::uint16_t value = 9;
    EXPECT_EQ(colour->SetVideoBlackLevel(3, 1), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(colour->SetVideoGain(-1, 1), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(colour->GetVideoBlackLevel(7, value), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(colour->GetVideoGain(7, value), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(requests(kMakerId).size(), before);
    EXPECT_EQ(value, 9);
    EXPECT_FALSE(colour->IsSettingsModified());
    // The lookup answers 0 for an unknown colour, so 0 has to be treated as "no code" and not be
    // sent.
    EXPECT_EQ(colour->GetOpcodeForVideoGain(7), 0u);
}

// The black level never sets the flag, while gain and preset set it even if the write fails, as
// the calibration colour settings do.
TEST_F(ParameterInterfaces, ColourWritesThatFailStillMarkGainAndPreset)
{
    auto* colour = get<CColorSetting>(COLORSETTING_INTERFACE);
    failWrites();
    EXPECT_NE(colour->SetVideoBlackLevel(COLOR::RED, 1), 0u);
    EXPECT_FALSE(colour->IsSettingsModified());
    EXPECT_NE(colour->SetVideoGain(COLOR::RED, 1), 0u);
    EXPECT_TRUE(colour->IsSettingsModified());
    // Without this reset the flag left by the gain would hide whether the preset sets it too.
    colour->ResetDirtyFlag();
    EXPECT_NE(colour->SetColorPreset(1), 0u);
    EXPECT_TRUE(colour->IsSettingsModified());
}

TEST_F(ParameterInterfaces, ColourPresetTexts)
{
    // The position in the table is the preset number. The last three presets share the text
    // "User", so a text cannot be turned back into a number. Numbers from 14 up get the text of
    // preset 0.
    auto* colour = get<IColorSetting>(COLORSETTING_INTERFACE);
    const char* const expected[] = {"0",     "sRGB",  "DisplayNative", "4000K",  "5000K", "6500K", "7500K",
                                    "8500K", "9300K", "10000K",        "11500", "User",  "User",  "User"};
    for (std::uint16_t i = 0; i < 14; ++i)
        EXPECT_STREQ(colour->GetColorPresetDescription(i), expected[i]) << i;
    EXPECT_STREQ(colour->GetColorPresetDescription(14), "0");
    EXPECT_STREQ(colour->GetColorPresetDescription(0xFFFF), "0");
}

TEST_F(ParameterInterfaces, OnlyTheLatestTrackedObjectCountsAndTheClientOwnsTheOlder)
{
    // Asking for the same interface twice gives two objects, and the session then tracks the
    // second. A change made through the first no longer shows in the session's flag.
    auto* first = get<CCalibration>(CALIBRATION_INTERFACE);
    auto* second = get<CCalibration>(CALIBRATION_INTERFACE);
    ASSERT_NE(first, second);
    first->SetBrightness(5);
    EXPECT_FALSE(sdk.IsSettingsModified());
    second->SetContrast(5);
    EXPECT_TRUE(sdk.IsSettingsModified());
    // The reset reaches the tracked object alone; the first one keeps the flag from its brightness
    // write.
    sdk.ResetDirtyFlag();
    EXPECT_FALSE(second->IsSettingsModified());
    EXPECT_TRUE(first->IsSettingsModified());
    delete first;  // replaced: the client's to delete; the second goes with the session
}

TEST_F(ParameterInterfaces, InterfaceIdsWithoutAClassGiveNothing)
{
    for (std::uint32_t id : {0u, 3u, 5u, 7u, 8u, 12u, 200u}) {
        // Starts as a non-null pointer that must not be used, so the null checked below can only
        // have been written by the call. The call itself still reports 0, which means callers have
        // to test the pointer, not just the result.
        IParentInterface* object = reinterpret_cast<IParentInterface*>(this);
        EXPECT_EQ(sdk.GetInterface(&object, static_cast<T_E_PARENTINTERFACEID>(id)), 0u) << id;
        EXPECT_EQ(object, nullptr) << id;
    }
}

TEST_F(ParameterInterfaces, FactoryRestoreWritesOneToTheRestoreCode)
{
    auto* factory = get<CFactorySetting>(FACTORYSETTING_INTERFACE);
    // The constants are the VCP codes themselves: Restore passes the code on and writes the value
    // 1 to it.
    for (std::uint8_t code : {FACTORY_SETTING::DEFAULT, FACTORY_SETTING::LUMINANCE_CONTRAST,
                              FACTORY_SETTING::GEOMETRY, FACTORY_SETTING::COLOR}) {
        EXPECT_EQ(factory->Restore(code), 0u);
        EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{code, 1}));
    }
    failWrites();
    EXPECT_NE(factory->Restore(FACTORY_SETTING::COLOR), 0u);
    delete factory;
}

// A preference sets the flag only after the monitor has accepted the write. Callers may therefore
// see an error and a clear flag together, unlike with calibration.
TEST_F(ParameterInterfaces, PreferenceTogglesMarkOnlyWritesTheMonitorTook)
{
    auto* preference = get<CPreference>(PREFERENCE_INTERFACE);
    // Switching off writes 0 and counts as a change just like switching on.
    EXPECT_EQ(preference->ToggleAmbientLightSensor(false), 0u);
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0x66, 0}));
    EXPECT_TRUE(sdk.IsSettingsModified());
    EXPECT_EQ(preference->TogglePowerLamp(true), 0u);
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0xFD, 1}));

    // The successful writes above left the flag set, so it has to be cleared before the failing
    // ones can show anything.
    sdk.ResetDirtyFlag();
    failWrites();
    EXPECT_NE(preference->TogglePowerLamp(true), 0u);
    EXPECT_NE(preference->ToggleAmbientLightSensor(true), 0u);
    EXPECT_FALSE(preference->IsSettingsModified());
}

TEST_F(ParameterInterfaces, PreferenceStatesAndLanguage)
{
    auto* preference = get<CPreference>(PREFERENCE_INTERFACE);
    bool on = false;
    world->setVcp(kMakerId, 0x66, 1);
    EXPECT_EQ(preference->GetAmbientLightSensorState(on), 0u);
    EXPECT_TRUE(on);
    world->setVcp(kMakerId, 0xFD, 0);
    EXPECT_EQ(preference->GetPowerLampState(on), 0u);
    EXPECT_FALSE(on);
    std::uint16_t language = 0;
    world->setVcp(kMakerId, 0xCC, CLANGUAGE::GERMAN);
    EXPECT_EQ(preference->GetLanguage(language), 0u);
    EXPECT_EQ(language, CLANGUAGE::GERMAN);

    failReads();
    // The monitor still holds 0 for this code, so a read that got through would turn the variable
    // false.
    on = true;
    EXPECT_NE(preference->GetPowerLampState(on), 0u);
    EXPECT_TRUE(on);  // a failed read leaves the state alone
}

TEST_F(ParameterInterfaces, AssetGathersIdentityUsageAndSize)
{
    auto* asset = get<CAsset>(ASSET_INTERFACE);
    // Before GetInformation has run, the diagonal is 0. The start value -1 shows that the call
    // really writes that 0.
    std::int8_t diagonal = -1;
    EXPECT_EQ(asset->GetScreenSize(diagonal), 0u);
    EXPECT_EQ(diagonal, 0);

    // The structure gives the size in millimetres, 600 by 340, while GetScreenSize gives
    // centimetres, 60 by 34. The diagonal is in whole inches: the root of 60² + 34² is about 68.96
    // cm, which is 27.15 inches and becomes 27.
    ASSETINFO info;
    ASSERT_EQ(asset->GetInformation(info), 0u);
    EXPECT_STREQ(info.pszManufacturer, "ZRT");
    EXPECT_STREQ(info.szModel, "ZR27Q");
    EXPECT_STREQ(info.pszPnPID, "ZRT1234");
    EXPECT_STREQ(info.pszSerialNumber, "3M456");
    EXPECT_STREQ(info.pszUsageTime, "1234 Hr.");
    EXPECT_STREQ(info.pszManufactureDate, "Week 12, 2020");
    EXPECT_STREQ(info.pszDisplayType, "Digital");
    EXPECT_EQ(info.usWidth, 600);
    EXPECT_EQ(info.usHeight, 340);
    EXPECT_EQ(info.cDiagonal, 27);
    EXPECT_STREQ(info.pszEDIDVersion, "1.3");
    EXPECT_EQ(asset->GetScreenSize(diagonal), 0u);
    EXPECT_EQ(diagonal, 27);
    std::uint16_t width = 0, height = 0;
    EXPECT_EQ(asset->GetScreenSize(width, height), 0u);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, 34);

    // A second call replaces the texts; a failed usage read gives 0 hours.
    failReads();
    // The unanswered usage read does not make the whole call fail; the identity is still returned.
    ASSERT_EQ(asset->GetInformation(info), 0u);
    EXPECT_STREQ(info.pszUsageTime, "0 Hr.");
    delete asset;
}

class AssetOfOtherScreens : public ParameterInterfaces {
protected:
    // The spec has to be changed before the base SetUp, which hands it to the virtual world.
    void SetUp() override
    {
        // Byte 20 is the video input definition; its clear top bit means analogue. Bytes 21 and 22
        // are the width and height in centimetres, here the largest a byte can hold.
        spec.edid.set(20, 0x0E).set(21, 255).set(22, 255);  // analogue, 141 inches
        spec.deviceType = Corbisel::kDeviceTypeBuiltIn;
        ParameterInterfaces::SetUp();
    }
};

TEST_F(AssetOfOtherScreens, BuiltInPanelAnalogueAndADiagonalBeyond127Inches)
{
    auto* asset = get<CAsset>(ASSET_INTERFACE);
    ASSETINFO info;
    ASSERT_EQ(asset->GetInformation(info), 0u);
    // For a built-in panel this fixed text takes the place of the name in the EDID.
    EXPECT_STREQ(info.szModel, "LAPTOP");
    EXPECT_STREQ(info.pszDisplayType, "Analog");
    // The diagonal is a signed 8-bit number. 141 inches stored without the limit would read as 141
    // - 256 = -115.
    EXPECT_EQ(info.cDiagonal, 127);  // saturated, not wrapped to a negative size
    EXPECT_EQ(info.usWidth, 2550);
    delete asset;
}

TEST_F(ParameterInterfaces, SetupClockPhaseAndAutoSetup)
{
    auto* setup = get<CSetup>(SETUP_INTERFACE);
    EXPECT_EQ(setup->SetClockFrequency(150), 0u);
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0x0E, 150}));
    EXPECT_EQ(setup->SetPhase(30), 0u);
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0x3E, 30}));
    EXPECT_EQ(setup->InitiateAutoSetup(1), 0u);
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0x1E, 1}));
    // Reads back the values just written. The maxima, 200 and 63, are the virtual monitor's own.
    std::uint16_t value = 0, maximum = 0;
    EXPECT_EQ(setup->GetClockFrequency(value, maximum), 0u);
    EXPECT_EQ(value, 150);
    EXPECT_EQ(maximum, 200);
    EXPECT_EQ(setup->GetPhase(value, maximum), 0u);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(maximum, 63);
    delete setup;
}

TEST_F(ParameterInterfaces, SetupClassifiesTheInputSource)
{
    auto* setup = get<CSetup>(SETUP_INTERFACE);
    // Pairs of a VCP 0x60 value and the kind expected for it: two sources fall under kind 1 and
    // two under kind 3. For 0x11 the variable must hold 7, which is also its start value, and the
    // call must still report 0.
    const std::pair<int, int> cases[] = {{0x01, 1}, {0x02, 1}, {0x03, 3}, {0x04, 3}, {0x11, 7}};
    for (auto [source, kind] : cases) {
        world->setVcp(kMakerId, 0x60, static_cast<std::uint16_t>(source));
        std::uint16_t got = 7;
        EXPECT_EQ(setup->GetInputSource(got), 0u) << source;
        EXPECT_EQ(got, kind) << source;
    }
    delete setup;
}

TEST_F(ParameterInterfaces, SetupActiveDisplayNameIsCutToTheBuffer)
{
    auto* setup = get<CSetup>(SETUP_INTERFACE);
    char name[8];
    // Filled with a non-zero character so that the string ends correctly only if the call writes
    // the terminator itself.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(setup->GetActiveDisplay(name, sizeof name), 0u);
    EXPECT_STREQ(name, "ZR27Q");
    // Room for three characters and the terminator: "ZR27Q" becomes "ZR2", and the cut is not
    // reported as an error.
    char tiny[4];
    EXPECT_EQ(setup->GetActiveDisplay(tiny, sizeof tiny), 0u);
    EXPECT_STREQ(tiny, "ZR2");
    delete setup;
}

TEST_F(ParameterInterfaces, EdidInformationOfTheSession)
{
    auto* info = get<CEDIDInfo>(EDIDINFO_INTERFACE);
    std::vector<SRESOLUTIONINFO> list;
    EXPECT_EQ(info->GetSupportedResolutions(list), 0u);
    EXPECT_TRUE(list.empty());  // the session's EDID lists no timings
    delete info;
}

TEST(ParameterObjectsWithoutEngine, AnswerNoEngine)
{
    // Created directly and not through a session, so these objects have no engine to send requests
    // with.
    CCalibration calibration;
    CColorSetting colour;
    CFactorySetting factory;
    CPreference preference;
    CSetup setup;
    CAsset asset;
    std::uint16_t value = 0;
    bool on = false;
    ASSETINFO info;
    char name[8];
    EXPECT_EQ(calibration.SetBrightness(1), eMONERR_ENGINE_NOT_AVAILABLE);
    // Here the flag stays clear, although a write that the monitor refuses would set it. The check
    // for the engine thus has to come before the flag is set.
    EXPECT_FALSE(calibration.IsSettingsModified());
    EXPECT_EQ(colour.SetVideoGain(COLOR::RED, 1), eMONERR_ENGINE_NOT_AVAILABLE);
    EXPECT_EQ(factory.Restore(FACTORY_SETTING::DEFAULT), eMONERR_ENGINE_NOT_AVAILABLE);
    EXPECT_EQ(preference.GetPowerLampState(on), eMONERR_ENGINE_NOT_AVAILABLE);
    EXPECT_EQ(setup.GetInputSource(value), eMONERR_ENGINE_NOT_AVAILABLE);
    EXPECT_EQ(setup.SetInputSource(3), eMONERR_ENGINE_NOT_AVAILABLE);
    EXPECT_EQ(setup.GetActiveDisplay(name, sizeof name), eMONERR_ENGINE_NOT_AVAILABLE);
    EXPECT_EQ(asset.GetInformation(info), eMONERR_ENGINE_NOT_AVAILABLE);
}

// The input-source write needs the capability list, which only the full start-up reads.
class SetupInputSource : public VirtualMonitors {
protected:
    void SetUp() override
    {
        VirtualMonitors::SetUp();
        add(makerMonitor());
        ASSERT_EQ(sdk.InitializeSDK(kApp, kMakerId, false), 0u);
        // GetInterface fills a base-class pointer, so the object is fetched into one and then
        // cast.
        IParentInterface* object = nullptr;
        ASSERT_EQ(sdk.GetInterface(&object, SETUP_INTERFACE), 0u);
        setup = static_cast<CSetup*>(object);
    }
    void TearDown() override
    {
        // The setup object belongs to the client and goes before the session it works on. If SetUp
        // stopped early the pointer is still null, and deleting null does nothing.
        delete setup;
        sdk.UnInitializeSDK(kApp, kMakerId);
        VirtualMonitors::TearDown();
    }
    CVantoric sdk;
    CSetup* setup = nullptr;
};

TEST_F(SetupInputSource, WritesTheFirstAllowedInputOfTheKind)
{
    // The monitor allows 0x01, 0x04 and 0x0F.
    EXPECT_EQ(setup->SetInputSource(3), 0u);
    // Kind 3 covers 0x03 and 0x04. This monitor does not list 0x03, so the write has to use 0x04.
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0x60, 0x04}));
    EXPECT_EQ(setup->SetInputSource(1), 0u);
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0x60, 0x01}));
}

TEST_F(SetupInputSource, NothingToWriteIsAnErrorNotSuccess)
{
    // Kind 2 matches none of the monitor's inputs. The unchanged number of writes shows that no
    // substitute value was sent.
    const std::size_t before = sets(kMakerId).size();
    EXPECT_EQ(setup->SetInputSource(2), eMONERR_MCCS_UNSUPPORTED_VALUE);
    EXPECT_EQ(sets(kMakerId).size(), before);
}

TEST_F(SetupInputSource, ActiveDisplayRestartsTheEngineOnce)
{
    // Counts the DDC/CI capability requests the monitor has received, recognised by the command
    // byte 0xF3 at index 2. The size is tested first because shorter requests have no such byte.
    auto capabilityRequests = [this] {
        int n = 0;
        for (const auto& r : requests(kMakerId))
            n += r.size() > 2 && r[2] == 0xF3;
        return n;
    };
    const int before = capabilityRequests();
    // A higher count afterwards means that the capability list was read again, which is how the
    // restart of the engine becomes visible from outside.
    EXPECT_EQ(setup->SetActiveDisplay(0xDEAD), 0u);
    EXPECT_GT(capabilityRequests(), before);
    std::uint16_t value = 0, maximum = 0;
    // The session must still work after the restart, shown here by reading the brightness code.
    EXPECT_EQ(sdk.GetProperty(static_cast<T_E_OPCODE>(0x10), value, maximum, false), 0u);
}

TEST_F(VirtualMonitors, InputSourceOfAMonitorWithoutTheKind)
{
    MonitorSpec digitalOnly = makerMonitor();
    // Lists 0F and 11 as the only inputs. Kind 1 needs 0x01 or 0x02, so the request is refused and
    // nothing is written. The list has to be changed before the monitor is added, which is why
    // this test builds its own session instead of using SetupInputSource.
    digitalOnly.capabilities = "(prot(monitor)type(lcd)vcp(10 60(0F 11))mccs_ver(2.1))";
    add(digitalOnly);
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeSDK(kApp, kMakerId, false), 0u);
    IParentInterface* object = nullptr;
    ASSERT_EQ(sdk.GetInterface(&object, SETUP_INTERFACE), 0u);
    auto* setup = static_cast<CSetup*>(object);
    EXPECT_EQ(setup->SetInputSource(1), eMONERR_MCCS_UNSUPPORTED_VALUE);
    EXPECT_TRUE(sets(kMakerId).empty());
    delete setup;
    sdk.UnInitializeSDK(kApp, kMakerId);
}
