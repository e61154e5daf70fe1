#include "Dismora/firmware/FirmwareModelTables.h"

#include <mutex>

namespace dmr::fw {
namespace {

std::mutex& tablesMutex()
{
    static std::mutex m;
    return m;
}

FirmwareModelTables& tables()
{
    static FirmwareModelTables t;
    return t;
}

}  // namespace

const std::vector<std::pair<std::string, FirmwareModelTables::Table>>& FirmwareModelTables::namedTables()
{
    using T = FirmwareModelTables;
    static const std::vector<std::pair<std::string, Table>> all = {
        {"bridgeGroupA", &T::bridgeGroupA},
        {"bridgeGroupB", &T::bridgeGroupB},
        {"slowBus", &T::slowBus},
        {"legacyTiVersion", &T::legacyTiVersion},
        {"tiSecureProcedure", &T::tiSecureProcedure},
        {"realtekPd", &T::realtekPd},
        {"resourceVersion", &T::resourceVersion},
        {"resourceChecked", &T::resourceChecked},
        {"led", &T::led},
        {"dsc", &T::dsc},
        {"mic", &T::mic},
        {"visionBoard", &T::visionBoard},
        {"usbScaler", &T::usbScaler},
        {"dscWait", &T::dscWait},
        {"mstarLayout25", &T::mstarLayout25},
        {"mstarLayout26", &T::mstarLayout26},
        {"mstarLayout54", &T::mstarLayout54},
        {"mstarExtraResource", &T::mstarExtraResource},
        {"mstarSecondTagScheme", &T::mstarSecondTagScheme},
        {"mstarDscBypass", &T::mstarDscBypass},
        {"mstarScreenLock", &T::mstarScreenLock},
        {"micWholeBlockVerify", &T::micWholeBlockVerify},
        {"realtekWriteProtectType1", &T::realtekWriteProtectType1},
        {"realtekWriteProtectType2", &T::realtekWriteProtectType2},
    };
    return all;
}

FirmwareModelTables FirmwareModelTables::current()
{
    std::lock_guard<std::mutex> lock(tablesMutex());
    return tables();
}

void FirmwareModelTables::install(const FirmwareModelTables& t)
{
    std::lock_guard<std::mutex> lock(tablesMutex());
    tables() = t;
}

}  // namespace dmr::fw
