#include "Dismora/firmware/FirmwareModelTables.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

bool FirmwareModelTables::loadJson(const std::string& path, FirmwareModelTables* out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = path + ": cannot be read";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fromJson(text, path, out, error);
}

bool FirmwareModelTables::fromJson(const std::string& text, const std::string& source, FirmwareModelTables* out,
                                   std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = source + ": " + message;
        return false;
    };
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object())
        return fail("is not a JSON object");
    if (!root.contains("engine") || !root.at("engine").is_object())
        return fail("has no \"engine\" tables");
    const nlohmann::json& doc = root.at("engine");
    FirmwareModelTables t;
    const std::vector<std::pair<const char*, std::set<std::string>*>> fields = {
        {"bridgeGroupA", &t.bridgeGroupA}, {"bridgeGroupB", &t.bridgeGroupB},
        {"slowBus", &t.slowBus},           {"legacyTiVersion", &t.legacyTiVersion},
        {"tiSecureProcedure", &t.tiSecureProcedure}, {"realtekPd", &t.realtekPd},
        {"resourceVersion", &t.resourceVersion},     {"resourceChecked", &t.resourceChecked},
        {"led", &t.led},                   {"dsc", &t.dsc},
        {"mic", &t.mic},                   {"visionBoard", &t.visionBoard},
        {"usbScaler", &t.usbScaler},       {"dscWait", &t.dscWait},
        {"mstarLayout25", &t.mstarLayout25}, {"mstarLayout26", &t.mstarLayout26},
        {"mstarLayout54", &t.mstarLayout54}, {"mstarExtraResource", &t.mstarExtraResource},
        {"mstarSecondTagScheme", &t.mstarSecondTagScheme}, {"mstarDscBypass", &t.mstarDscBypass},
        {"mstarScreenLock", &t.mstarScreenLock}, {"micWholeBlockVerify", &t.micWholeBlockVerify},
        {"realtekWriteProtectType1", &t.realtekWriteProtectType1},
        {"realtekWriteProtectType2", &t.realtekWriteProtectType2}};
    for (const auto& [key, list] : fields) {
        if (!doc.contains(key))
            continue;
        const nlohmann::json& names = doc.at(key);
        if (!names.is_array())
            return fail(std::string("\"") + key + "\" is not a list");
        for (const nlohmann::json& name : names) {
            if (!name.is_string())
                return fail(std::string("\"") + key + "\" holds something other than a name");
            list->insert(name.get<std::string>());
        }
    }
    *out = std::move(t);
    return true;
}

}  // namespace dmr::fw
