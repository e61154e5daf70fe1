/*
 * Turns the two JSON files of model data into a FirmwareModelData and refuses a file at the first
 * check that fails. A read starts in readJson, which fetches the text under a size bound and
 * parses it strictly; readService or readMonitors then picks the tables apart with the small
 * checkers above them. A failed check throws Refused up to the public reader, which puts the path
 * before the reason and returns false. Results are built in locals and assigned to *out at the
 * end, so a refusal leaves the caller's data as it was. The service file has to be read before the
 * monitor file, because its model rows are the names the monitor file may use.
 */
#include "Dismora/firmware/FirmwareModelData.h"

#include "util/RegularFile.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

namespace dmr::fw {
namespace {

using nlohmann::json;

// A file refused, with the reason; caught where a read ends.
struct Refused {
    // Worded to follow "<path>: ", which the public readers put in front, hence texts such as "has
    // no ... list".
    std::string reason;
};

// Never returns, so the code after a failed check may rely on what was checked. Call it only
// beneath readServiceFile or readMonitorFile, which hold the catch for Refused.
[[noreturn]] void refuse(std::string reason)
{
    throw Refused{std::move(reason)};
}

std::string inQuotes(const std::string& text)
{
    return '"' + text + '"';
}

// The JSON text of a file, every key of an object once: the library keeps
// the last of two, so a row given twice would quietly replace the first.
json parseStrict(const std::string& text)
{
    // One object or list that the parser has entered but not yet left.
    struct Frame {
        std::string name;  // the key the object or list stands under
        bool object = false;
        // The keys met so far in this object; it stays empty for a list.
        std::set<std::string> keys;
        // The key whose value comes next, from which a nested object or list takes its name.
        std::string lastKey;
    };
    // The innermost object or list is at the back, so a key event belongs to open.back().
    std::vector<Frame> open;
    // The message for the first repeated key. It is kept until the parse is over, so a syntax
    // error further on is reported in its place.
    std::string twice;
    const auto noteKeys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: {
            Frame frame;
            // A child of an object is named by the key before it, a child of a list by the list's
            // own name. An object inside the list "pdFix" is thus also called "pdFix", and a
            // second "model" in it reads: "pdFix" has "model" twice. The root has no name, and the
            // message then starts at "has".
            if (!open.empty())
                frame.name = open.back().object ? open.back().lastKey : open.back().name;
            frame.object = event == json::parse_event_t::object_start;
            open.push_back(std::move(frame));
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end: open.pop_back(); break;
        case json::parse_event_t::key: {
            Frame& frame = open.back();
            frame.lastKey = parsed.get<std::string>();
            // insert() reports false in second when the key is already there; the test of twice
            // keeps the first finding if more follow.
            if (!frame.keys.insert(frame.lastKey).second && twice.empty())
                twice = (frame.name.empty() ? std::string() : inQuotes(frame.name) + " ") + "has "
                        + inQuotes(frame.lastKey) + " twice";
            break;
        }
        case json::parse_event_t::value: break;
        }
        // True tells the library to keep the value. Nothing is dropped from the tree, and each
        // start event gets the end event that pops its frame.
        return true;
    };
    json root;
    try {
        // Empty or broken text throws here; the library's own description goes into the reason.
        root = json::parse(text, noteKeys);
    } catch (const json::exception& e) {
        refuse(std::string("is not a JSON object (") + e.what() + ")");
    }
    // A bare list or number is valid JSON too, but the readers look up keys in the root.
    if (!root.is_object())
        refuse("is not a JSON object");
    if (!twice.empty())
        refuse(twice);
    return root;
}

json readJson(const std::string& path)
{
    std::string text;
    std::string reason;
    // The reason for an unreadable or oversized file comes from readRegularFile and is passed on
    // as it is.
    if (!readRegularFile(path, FirmwareModelData::kMaxFileBytes, &text, &reason))
        refuse(reason);
    return parseStrict(text);
}

// Every key of an object one of known; a table left out is found by its
// reader, one misspelled would be read by nobody.
void onlyKnownKeys(const json& object, const std::vector<std::string>& known, const std::string& unknownIs)
{
    // unknownIs is the beginning of the message and must end in a space, since the quoted key is
    // put straight after it.
    for (const auto& item : object.items()) {
        if (std::find(known.begin(), known.end(), item.key()) == known.end())
            refuse(unknownIs + inQuotes(item.key()));
    }
}

// The comment may be left out and its text is not used, but it is among the known keys of both
// files, so its type is checked as well.
void commentIsText(const json& root)
{
    if (root.contains("comment") && !root.at("comment").is_string())
        refuse("\"comment\" is not a text");
}

// Keeps the order and any repeats of the list; an empty list gives an empty result. The key serves
// the message alone, and the caller has already made sure that list is an array.
std::vector<std::string> names(const json& list, const std::string& key)
{
    std::vector<std::string> out;
    for (const json& name : list) {
        if (!name.is_string())
            refuse(inQuotes(key) + " holds something other than a name");
        out.push_back(name.get<std::string>());
    }
    return out;
}

// A top-level list of names that must be there.
std::vector<std::string> namesAt(const json& root, const std::string& key)
{
    // Look with contains() before at(): on a missing key at() throws the library's exception,
    // which the public readers do not catch, instead of a Refused with a reason.
    if (!root.contains(key))
        refuse("has no " + inQuotes(key) + " list");
    if (!root.at(key).is_array())
        refuse(inQuotes(key) + " is not a list");
    return names(root.at(key), key);
}

// A text entry of a table that must be there.
std::string textAt(const json& table, const std::string& key, const std::string& whose)
{
    // One message covers a missing entry and one of another type. An empty text is accepted.
    if (!table.contains(key) || !table.at(key).is_string())
        refuse(whose + " has no " + inQuotes(key) + " text");
    return table.at(key).get<std::string>();
}

// Fills each table through its member pointer from namedTables(), so a new table needs no change
// here unless it is another flash layout.
FirmwareModelTables readEngine(const json& root)
{
    if (!root.contains("engine") || !root.at("engine").is_object())
        refuse("has no \"engine\" tables");
    const json& doc = root.at("engine");
    FirmwareModelTables t;
    // A table left out or misspelled would quietly read as "no model": every
    // monitor would then take the first bridge group or the 13-block layout.
    for (const auto& [key, table] : FirmwareModelTables::namedTables()) {
        if (!doc.contains(key))
            refuse("has no " + inQuotes(key) + " table in \"engine\"");
        if (!doc.at(key).is_array())
            refuse(inQuotes(key) + " is not a list");
        // The tables are sets, so a name given twice in one list counts once.
        for (const std::string& name : names(doc.at(key), key))
            (t.*table).insert(name);
    }
    // The loop above finds tables that are missing, this one finds tables too many; together they
    // hold the file to exactly the names in namedTables().
    for (const auto& item : doc.items()) {
        const auto& known = FirmwareModelTables::namedTables();
        if (std::none_of(known.begin(), known.end(), [&item](const auto& field) { return item.key() == field.first; }))
            refuse("\"engine\" has an unknown table " + inQuotes(item.key()));
    }
    // A model has one flash layout; on two, the first in the code's order
    // would win without anyone having chosen it.
    const std::pair<const char*, const std::set<std::string>*> layouts[] = {{"mstarLayout25", &t.mstarLayout25},
                                                                            {"mstarLayout26", &t.mstarLayout26},
                                                                            {"mstarLayout54", &t.mstarLayout54}};
    // Compares each pair of layouts once: 25 with 26, 25 with 54, then 26 with 54. A name in the
    // first and the last is met at i = 0, j = 2.
    for (std::size_t i = 0; i < std::size(layouts); ++i) {
        for (std::size_t j = i + 1; j < std::size(layouts); ++j) {
            for (const std::string& name : *layouts[i].second) {
                if (layouts[j].second->count(name))
                    refuse(inQuotes(name) + " is in both " + inQuotes(layouts[i].first) + " and "
                           + inQuotes(layouts[j].first));
            }
        }
    }
    return t;
}

// Builds one row per model, with comparison and reading required, folder and resourceTag optional.
// Both functions in vocabulary must be set, as calling an empty std::function throws something the
// public readers do not catch.
std::map<std::string, ServiceModelRow> readModels(const json& root, const FirmwareModelData::Vocabulary& vocabulary)
{
    if (!root.contains("models") || !root.at("models").is_object() || root.at("models").empty())
        refuse("\"models\" is missing or empty");
    std::map<std::string, ServiceModelRow> rows;
    for (const auto& item : root.at("models").items()) {
        const std::string model = "model " + inQuotes(item.key());
        const json& o = item.value();
        if (!o.is_object() || !o.contains("comparison") || !o.at("comparison").is_string())
            refuse(model + " has no comparison");
        ServiceModelRow row;
        row.comparison = o.at("comparison").get<std::string>();
        // An unknown comparison never finds a newer version, an unknown
        // reading reads none: the model would look up to date for good.
        if (!vocabulary.isComparison(row.comparison))
            refuse(model + " has an unknown comparison " + inQuotes(row.comparison));
        // A missing reading, one that is not a text and one the service does not know share this
        // message; the order of the tests keeps get() away from a wrong type.
        if (!o.contains("reading") || !o.at("reading").is_string()
            || !vocabulary.isReading(o.at("reading").get<std::string>()))
            refuse(model + " has no known reading");
        row.reading = o.at("reading").get<std::string>();
        // Without this a misspelled optional entry, say "foldr", would go unnoticed and the
        // default would be used.
        onlyKnownKeys(o, {"folder", "reading", "comparison", "resourceTag"}, model + " has an unknown entry ");
        // The default, replaced below when the file has a folder; an empty text given there
        // replaces it too.
        row.folder = item.key();
        if (o.contains("folder")) {
            if (!o.at("folder").is_string())
                refuse(model + " has a \"folder\" that is not a text");
            row.folder = o.at("folder").get<std::string>();
        }
        // Left out, the entry keeps the row's default of false.
        if (o.contains("resourceTag")) {
            if (!o.at("resourceTag").is_boolean())
                refuse(model + " has a \"resourceTag\" that is not true or false");
            row.resourceTag = o.at("resourceTag").get<bool>();
        }
        rows.emplace(item.key(), std::move(row));
    }
    return rows;
}

// Expects a list, which readService has checked. The order of the rules is that of the file.
std::vector<PdFixRule> readPdFix(const json& list)
{
    std::vector<PdFixRule> rules;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Counted from 1 for the person reading the message: index 0 is reported as entry 1.
        const std::string entry = "\"pdFix\" entry " + std::to_string(i + 1);
        const json& o = list.at(i);
        if (!o.is_object())
            refuse(entry + " is not a table");
        onlyKnownKeys(o, {"model", "trigger", "folder", "productLine", "pairs"}, entry + " has an unknown entry ");
        PdFixRule rule;
        rule.model = textAt(o, "model", entry);
        rule.trigger = textAt(o, "trigger", entry);
        rule.folder = textAt(o, "folder", entry);
        rule.productLine = textAt(o, "productLine", entry);
        if (!o.contains("pairs") || !o.at("pairs").is_array())
            refuse(entry + " has no \"pairs\" list");
        // An empty list is accepted and gives a rule without pairs.
        for (const json& pair : o.at("pairs")) {
            // Size 2 together with both keys present means there is no third key, so onlyKnownKeys
            // is not needed here.
            if (!pair.is_object() || pair.size() != 2 || !pair.contains("list") || !pair.at("list").is_string()
                || !pair.contains("folder") || !pair.at("folder").is_string())
                refuse(entry + " has a pair that is not a \"list\" and a \"folder\" text");
            rule.serialListsAndFolders.emplace_back(pair.at("list").get<std::string>(),
                                                    pair.at("folder").get<std::string>());
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

// The first name of the service's lists and the engine's tables that has
// no model row, if any.
std::string unlistedModel(const FirmwareModelData& d)
{
    // Collects the names from all sources first and looks them up in one pass, so the name
    // returned is the first in this order. An empty result means that nothing is unlisted.
    std::vector<std::string> listed = d.legacyModels;
    listed.insert(listed.end(), d.shortKeyModels.begin(), d.shortKeyModels.end());
    listed.insert(listed.end(), d.underscoreKeyModels.begin(), d.underscoreKeyModels.end());
    // The key is the model name to look up; the value is not checked against the rows.
    for (const auto& mask : d.maskNames)
        listed.push_back(mask.first);
    // An empty name stands for no such model and needs no row.
    if (!d.doubleLinkModel.empty())
        listed.push_back(d.doubleLinkModel);
    for (const PdFixRule& rule : d.pdFix)
        listed.push_back(rule.model);
    for (const auto& field : FirmwareModelTables::namedTables())
        listed.insert(listed.end(), (d.engine.*field.second).begin(), (d.engine.*field.second).end());
    for (const std::string& name : listed) {
        if (!d.models.count(name))
            return name;
    }
    return std::string();
}

// Checks for unknown tables first, then reads table by table. The comparison with the model rows
// has to stay last, since it needs the lists, the rules and the engine tables filled.
FirmwareModelData readService(const json& root, const FirmwareModelData::Vocabulary& vocabulary)
{
    onlyKnownKeys(root,
                  {"comment", "models", "legacyModels", "doubleLinkModel", "shortKeyModels", "underscoreKeyModels",
                   "maskNames", "pdFix", "engine"},
                  "has an unknown table ");
    commentIsText(root);
    FirmwareModelData d;
    d.engine = readEngine(root);
    d.models = readModels(root, vocabulary);
    d.legacyModels = namesAt(root, "legacyModels");
    d.shortKeyModels = namesAt(root, "shortKeyModels");
    d.underscoreKeyModels = namesAt(root, "underscoreKeyModels");
    if (!root.contains("doubleLinkModel") || !root.at("doubleLinkModel").is_string())
        refuse("has no \"doubleLinkModel\" (a name)");
    d.doubleLinkModel = root.at("doubleLinkModel").get<std::string>();
    if (!root.contains("maskNames") || !root.at("maskNames").is_object())
        refuse("has no \"maskNames\" (a table)");
    // The table must be there but may be empty.
    for (const auto& item : root.at("maskNames").items()) {
        if (!item.value().is_string())
            refuse("\"maskNames\" " + inQuotes(item.key()) + " is not a name");
        d.maskNames.emplace(item.key(), item.value().get<std::string>());
    }
    if (!root.contains("pdFix") || !root.at("pdFix").is_array())
        refuse("has no \"pdFix\" (a list)");
    d.pdFix = readPdFix(root.at("pdFix"));
    const std::string unlisted = unlistedModel(d);
    if (!unlisted.empty())
        refuse(inQuotes(unlisted) + " is listed but has no row in \"models\"");
    return d;
}

// A key of a numbered table: a decimal number as the file writes it once,
// so that " 1", "+1" and "01" cannot stand for a row that "1" also names.
bool numberKey(const std::string& key, int highest, int* number)
{
    // Four digits at most keep std::stoi far from overflow and are enough as long as highest is
    // below 10000. A lone "0" passes, "01" does not.
    if (key.empty() || key.size() > 4 || (key.size() > 1 && key.front() == '0'))
        return false;
    // Has to come before std::stoi, which would accept a sign, leading spaces or trailing letters.
    if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *number = std::stoi(key);
    // With highest 63, "64" gives false although *number already holds 64, so the caller must not
    // use the number after a false.
    return *number <= highest;
}

std::map<int, std::string> readNumbered(const json& root, const std::string& key, int highest)
{
    if (!root.contains(key) || !root.at(key).is_object())
        refuse("has no " + inQuotes(key) + " table");
    std::map<int, std::string> rows;
    for (const auto& item : root.at(key).items()) {
        int number = 0;
        if (!numberKey(item.key(), highest, &number))
            refuse(inQuotes(key) + " has a key " + inQuotes(item.key()) + " that is not a number from 0 to "
                   + std::to_string(highest));
        if (!item.value().is_string())
            refuse(inQuotes(key) + " " + item.key() + " is not a name");
        // No row can be lost here: numberKey allows one spelling per number, and parseStrict has
        // refused a key given twice.
        rows.emplace(number, item.value().get<std::string>());
    }
    return rows;
}

MonitorModelNames readMonitors(const json& root, const std::set<std::string>& knownModels)
{
    onlyKnownKeys(root, {"comment", "byModelIndex", "byExtendedId", "alwaysCompact"}, "has an unknown table ");
    commentIsText(root);
    MonitorModelNames m;
    // A table left out would quietly take every monitor for one without an update.
    m.byModelIndex = readNumbered(root, "byModelIndex", 0x3F);
    // 0x3F is 63 and 0x3FF is 1023, so "64" is refused in the table above but accepted in this
    // one.
    m.byExtendedId = readNumbered(root, "byExtendedId", 0x3FF);
    if (!root.contains("alwaysCompact") || !root.at("alwaysCompact").is_array())
        refuse("has no \"alwaysCompact\" list");
    m.alwaysCompact = names(root.at("alwaysCompact"), "alwaysCompact");
    // A copy that also takes the names from both numbered tables, so a single loop checks them
    // all. Several numbers may lead to the same model.
    std::vector<std::string> listed = m.alwaysCompact;
    for (const auto* table : {&m.byModelIndex, &m.byExtendedId}) {
        for (const auto& row : *table)
            listed.push_back(row.second);
    }
    for (const std::string& name : listed) {
        if (!knownModels.count(name))
            refuse(inQuotes(name) + " is not a model of the firmware model data");
    }
    return m;
}

}  // namespace

// Neither out nor error may be null. Success replaces the whole of *out, so monitors that were
// filled before are emptied.
bool FirmwareModelData::readServiceFile(const std::string& path, const Vocabulary& vocabulary, FirmwareModelData* out,
                                        std::string* error)
{
    // The assignment happens after readService has returned, so a Refused from any check leaves
    // *out alone.
    try {
        *out = readService(readJson(path), vocabulary);
        return true;
    } catch (const Refused& refused) {
        *error = path + ": " + refused.reason;
        return false;
    }
}

// Takes the permitted names from the caller, so the service rows must have been read first, as
// read() does.
bool FirmwareModelData::readMonitorFile(const std::string& path, const std::set<std::string>& knownModels,
                                        MonitorModelNames* out, std::string* error)
{
    try {
        *out = readMonitors(readJson(path), knownModels);
        return true;
    } catch (const Refused& refused) {
        *error = path + ": " + refused.reason;
        return false;
    }
}

bool FirmwareModelData::read(const std::string& serviceFile, const std::string& monitorFile,
                             const Vocabulary& vocabulary, FirmwareModelData* out, std::string* error)
{
    // Read into a local, so that a good service file followed by a refused monitor file does not
    // leave *out half new.
    FirmwareModelData d;
    if (!readServiceFile(serviceFile, vocabulary, &d, error))
        return false;
    // The keys of the rows are the model names; folder may differ from them and is not used here.
    std::set<std::string> known;
    for (const auto& row : d.models)
        known.insert(row.first);
    if (!readMonitorFile(monitorFile, known, &d.monitors, error))
        return false;
    *out = std::move(d);
    return true;
}

}  // namespace dmr::fw
