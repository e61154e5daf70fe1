/*
 * Keeps the process-wide set of engine tables behind a mutex and reads such a set from the
 * "engine" part of a JSON file. fields() ties each table name in the file to its member, and both
 * the reading and the check for unknown names go by it. loadJson fetches the text and fromJson
 * checks it, writing *out once everything has passed. Loading does not put the tables in force:
 * the caller hands them to install(), and until then current() gives the default set.
 */
#include "Dismora/firmware/FirmwareModelTables.h"

#include "util/InFile.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dmr::fw {
namespace {

// Created on first use, which C++ makes thread-safe, so it is ready even for a call during static
// initialization.
std::mutex& tablesMutex()
{
    static std::mutex m;
    return m;
}

// Hold tablesMutex() for as long as the returned reference is in use.
FirmwareModelTables& tables()
{
    static FirmwareModelTables t;
    return t;
}

using Table = std::set<std::string> FirmwareModelTables::*;

// The file's table names and the tables they fill.
const std::vector<std::pair<std::string, Table>>& fields()
{
    using T = FirmwareModelTables;
    // The order decides which missing table is reported first and how tableNames() lists them. A
    // new table needs its line here, or a file that has it is refused as unknown.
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

}  // namespace

std::vector<std::string> FirmwareModelTables::tableNames()
{
    std::vector<std::string> out;
    for (const auto& field : fields())
        out.push_back(field.first);
    return out;
}

// Gives a copy, made while the lock is still held. A caller's copy does not change with a later
// install(), so one run can work on one consistent set.
FirmwareModelTables FirmwareModelTables::current()
{
    std::lock_guard<std::mutex> lock(tablesMutex());
    return tables();
}

// Replaces the whole set and merges nothing; under the lock, current() sees either the old set or
// the new one.
void FirmwareModelTables::install(const FirmwareModelTables& t)
{
    std::lock_guard<std::mutex> lock(tablesMutex());
    tables() = t;
}

// error may be null, out may not.
bool FirmwareModelTables::loadJson(const std::string& path, FirmwareModelTables* out, std::string* error)
{
    dmr::InFile in(path);
    if (!in) {
        if (error)
            *error = path + ": cannot be read";
        return false;
    }
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. An empty file gives an empty text, which fromJson refuses.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fromJson(text, path, out, error);
}

bool FirmwareModelTables::fromJson(const std::string& text, const std::string& source, FirmwareModelTables* out,
                                   std::string* error)
{
    // Returns false so that a check can report and leave in one statement; source is used for
    // nothing but the start of the message.
    auto fail = [&](const std::string& message) {
        if (error)
            *error = source + ": " + message;
        return false;
    };
    // With exceptions turned off, broken text gives a discarded value, which is not an object and
    // fails the next test.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object())
        return fail("is not a JSON object");
    if (!root.contains("engine") || !root.at("engine").is_object())
        return fail("has no \"engine\" tables");
    const nlohmann::json& doc = root.at("engine");
    FirmwareModelTables t;
    // A table left out or misspelled would quietly read as "no model": every
    // monitor would then take the first bridge group or the 13-block layout.
    for (const auto& [key, table] : fields()) {
        if (!doc.contains(key))
            return fail("has no \"" + key + "\" table in \"engine\"");
        const nlohmann::json& names = doc.at(key);
        if (!names.is_array())
            return fail("\"" + key + "\" is not a list");
        for (const nlohmann::json& name : names) {
            if (!name.is_string())
                return fail("\"" + key + "\" holds something other than a name");
            (t.*table).insert(name.get<std::string>());
        }
    }
    // The loop above looks for each known table in the file; this one looks the other way, for
    // names in the file that are not in fields().
    for (const auto& item : doc.items()) {
        const bool known = std::any_of(fields().begin(), fields().end(),
                                       [&item](const auto& field) { return item.key() == field.first; });
        if (!known)
            return fail("\"engine\" has an unknown table \"" + item.key() + "\"");
    }
    // A model has one flash layout; on two, the first in the code's order
    // would win without anyone having chosen it.
    const std::pair<const char*, const std::set<std::string>*> layouts[] = {{"mstarLayout25", &t.mstarLayout25},
                                                                            {"mstarLayout26", &t.mstarLayout26},
                                                                            {"mstarLayout54", &t.mstarLayout54}};
    // j starts after i, so the three layouts make three pairs and none is compared with itself.
    for (std::size_t i = 0; i < std::size(layouts); ++i) {
        for (std::size_t j = i + 1; j < std::size(layouts); ++j) {
            for (const std::string& name : *layouts[i].second) {
                if (layouts[j].second->count(name))
                    return fail("\"" + name + "\" is in both \"" + layouts[i].first + "\" and \"" + layouts[j].first
                                + "\"");
            }
        }
    }
    *out = std::move(t);
    return true;
}

}  // namespace dmr::fw
