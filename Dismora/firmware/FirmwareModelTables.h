// The firmware engine's tables keyed by monitor model name: which bridge
// product and bus speed a model uses, which power-delivery controller it has,
// which parts it carries and which waits and rules apply to it. They are the
// product's configuration data, kept with the update service's model data in
// the application's one firmware model file, installed once per process when
// the application starts and compared by exact, case-sensitive name.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dmr::fw {

struct FirmwareModelTables {
    std::set<std::string> bridgeGroupA;       // bridge product 0x9A8A
    std::set<std::string> bridgeGroupB;       // bridge product 0x9C00
    std::set<std::string> slowBus;            // I2C at 100 kHz
    std::set<std::string> legacyTiVersion;    // TI version in register 0x2C
    std::set<std::string> tiSecureProcedure;  // TPS65983 secure update
    std::set<std::string> realtekPd;          // Realtek PD instead of TI
    std::set<std::string> resourceVersion;
    std::set<std::string> resourceChecked;
    std::set<std::string> led;
    std::set<std::string> dsc;
    std::set<std::string> mic;
    std::set<std::string> visionBoard;
    std::set<std::string> usbScaler;
    std::set<std::string> dscWait;
    // MStar scalers: the flash layout of the model (25, 26 or 54 bank blocks;
    // a model on none has the 13-block layout), 23 resource blocks instead of
    // 22 on the 25-block layout, the newer platform's resource-tag rule, DSC
    // bypass and screen lock before ISP, whole-block verify of the
    // microphone image.
    std::set<std::string> mstarLayout25;
    std::set<std::string> mstarLayout26;
    std::set<std::string> mstarLayout54;
    std::set<std::string> mstarExtraResource;
    std::set<std::string> mstarSecondTagScheme;
    std::set<std::string> mstarDscBypass;
    std::set<std::string> mstarScreenLock;
    std::set<std::string> micWholeBlockVerify;
    // Realtek scalers behind the NXP bridge: the recipe that lifts the
    // flash's hardware write protection.
    std::set<std::string> realtekWriteProtectType1;
    std::set<std::string> realtekWriteProtectType2;

    static bool has(const std::set<std::string>& list, const std::string& model) { return list.count(model) != 0; }

    // The tables of the model data file's "engine" section, by name.
    using Table = std::set<std::string> FirmwareModelTables::*;
    static const std::vector<std::pair<std::string, Table>>& namedTables();

    // The tables in force; empty until installed (FirmwareModelData reads them).
    static FirmwareModelTables current();
    static void install(const FirmwareModelTables& tables);
};

}  // namespace dmr::fw
