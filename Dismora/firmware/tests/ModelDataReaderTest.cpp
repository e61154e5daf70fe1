// The firmware model data files as their one reader takes them: the
// smallest complete files load, and each way a file can be broken (a table
// missing or unknown, a value of the wrong type, a key twice, a key that is
// not a plain decimal number, a special file at the path) is refused with
// the file and the reason.
#include "Dismora/firmware/FirmwareModelData.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace dmr::fw {
namespace {

using nlohmann::json;

// The reader is handed these two predicates and asks them which "reading" and "comparison" texts a
// model row may hold. The tests bring their own short lists, so the names in the rows below must
// be accepted here or the unbroken files would be refused too.
const FirmwareModelData::Vocabulary kVocabulary{[](const std::string& r) {
                                                    return r == "legacy" || r == "none" || r == "getNXPSlaveVersions";
                                                },
                                                [](const std::string& c) {
                                                    return c == "compareNxpSlaveFirmwareVersion";
                                                }};

// A service file with every table, models A, B and L, the engine's tables
// empty: the smallest file the application loads.
json serviceFile()
{
    // All three models share this row. It leaves out "folder" and "resourceTag" so that the
    // loading test can check what the reader fills in for them.
    const json row{{"reading", "getNXPSlaveVersions"}, {"comparison", "compareNxpSlaveFirmwareVersion"}};
    json engine = json::object();
    // The table names come from the engine's own list, since the reader refuses both a missing and
    // an unknown table. A table added to that list appears here without an edit.
    for (const auto& table : FirmwareModelTables::namedTables())
        engine[table.first] = json::array();
    // The JSON library turns a braced list into an object only when each element is a pair that
    // starts with a string; otherwise it becomes an array. So {"L"} is a list of one name, {{"B",
    // "BASE"}} is a table, and the extra braces around the "pdFix" entry and its pair make each a
    // list holding one table.
    return json{{"comment", "the smallest file"},
                {"models", {{"A", row}, {"B", row}, {"L", row}}},
                {"legacyModels", {"L"}},
                {"doubleLinkModel", ""},
                {"shortKeyModels", json::array()},
                {"underscoreKeyModels", json::array()},
                {"maskNames", {{"B", "BASE"}}},
                {"pdFix",
                 {{{"model", "B"},
                   {"trigger", "1.0.16"},
                   {"folder", "B"},
                   {"productLine", "B line"},
                   {"pairs", {{{"list", "/serial/B_1.txt"}, {"folder", "B_PDFIX1"}}}}}}},
                {"engine", engine}};
}

json monitorFile()
{
    // "1023" is the highest key the reader takes for "byExtendedId". The names are all models with
    // a row in serviceFile(), because the reader refuses a monitor name outside the known models.
    return json{{"byModelIndex", {{"1", "A"}}}, {"byExtendedId", {{"1023", "B"}}}, {"alwaysCompact", {"L"}}};
}

// GoogleTest builds a new fixture object for each test, so each test writes into a folder of its
// own and files with the same name in two tests never meet.
class ModelDataReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A TMPDIR that is unset or set to an empty text falls back to /tmp; with TMPDIR=/var/tmp
        // the template becomes /var/tmp/model-data-XXXXXX.
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/model-data-XXXXXX";
        // mkdtemp replaces the six X characters in place, so from here on the member holds the
        // real path. A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    }

    // Returns the full path because the reader starts its error texts with it. Writing to the same
    // name again replaces the old text, which lets the case loops reuse one file.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = folder + "/" + name;
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file before the caller can hand the path to the reader.
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }

    std::string folder;
};

TEST_F(ModelDataReader, TheSmallestCompleteFilesLoad)
{
    FirmwareModelData d;
    std::string error;
    // Fatal on failure, because the checks below look into tables that are filled only by a
    // successful read. The reader's reason is printed with the failure.
    ASSERT_TRUE(FirmwareModelData::read(write("service.json", serviceFile().dump()),
                                        write("monitors.json", monitorFile().dump()), kVocabulary, &d, &error))
        << error;
    EXPECT_EQ(d.models.at("A").folder, "A");  // a row without a folder has its model's
    EXPECT_FALSE(d.models.at("A").resourceTag);
    EXPECT_EQ(d.maskNames.at("B"), "BASE");
    // The size is asserted before the entry is indexed, since [0] on an empty vector is undefined.
    ASSERT_EQ(d.pdFix.size(), 1u);
    // Each "list" and "folder" pair of the file arrives as first and second of one element, in
    // that order.
    EXPECT_EQ(d.pdFix[0].serialListsAndFolders.at(0).second, "B_PDFIX1");
    // JSON keys are texts; the reader turns "1" and "1023" into the numbers looked up here.
    EXPECT_EQ(d.monitors.byModelIndex.at(1), "A");
    EXPECT_EQ(d.monitors.byExtendedId.at(1023), "B");
    EXPECT_EQ(d.monitors.alwaysCompact, std::vector<std::string>{"L"});
}

TEST_F(ModelDataReader, ABrokenServiceFileIsRefusedWithItsReason)
{
    using Edit = std::function<void(json*)>;
    // Builds an edit that runs later, in the loop, so the pointer and the value are captured by
    // copy: the arguments are temporaries that are gone by then. Indexing with a JSON pointer
    // creates a missing key, so the same helper replaces "/engine/led" and adds
    // "/engine/bridgeGroupC".
    const auto set = [](const json::json_pointer& at, const json& value) {
        return Edit([=](json* j) { (*j)[at] = value; });
    };
    // Reaches only tables inside "engine"; entries elsewhere are removed by a lambda of their own
    // in the case list.
    const auto erase = [](const std::string& table) { return Edit([=](json* j) { j->at("engine").erase(table); }); };
    const json row{{"reading", "getNXPSlaveVersions"}, {"comparison", "compareNxpSlaveFirmwareVersion"}};
    // Each case makes one change to a complete file, and its reason is the text expected after the
    // path; an empty reason means the file must still load. Entries are counted from 1 in the
    // reasons, so "/pdFix/0" is reported as entry 1. An empty engine lacks all its tables, yet one
    // name is expected, so that case depends on which table the reader reports first. The last
    // case adds a row for "C", showing that "C" is refused in "pdFix" and "maskNames" for want of
    // a row.
    const struct {
        const char* what;
        Edit edit;
        const char* reason;
    } cases[] = {
        {"a table that is not a list", set("/engine/led"_json_pointer, "A"), "\"led\" is not a list"},
        {"a number among names", set("/engine/led"_json_pointer, {"A", 7}),
         "\"led\" holds something other than a name"},
        {"no engine", [](json* j) { j->erase("engine"); }, "has no \"engine\" tables"},
        {"an engine that is a list", set("/engine"_json_pointer, {"A"}), "has no \"engine\" tables"},
        // Incomplete tables would read as "no model" in every list left out.
        {"an empty engine", set("/engine"_json_pointer, json::object()), "has no \"bridgeGroupA\" table in \"engine\""},
        {"an engine table left out", erase("led"), "has no \"led\" table in \"engine\""},
        {"an unknown engine table", set("/engine/bridgeGroupC"_json_pointer, {"A"}),
         "\"engine\" has an unknown table \"bridgeGroupC\""},
        {"a model on the 25- and 54-block layouts",
         [](json* j) {
             (*j)["engine"]["mstarLayout25"] = {"A", "B"};
             (*j)["engine"]["mstarLayout54"] = {"B"};
         },
         "\"B\" is in both \"mstarLayout25\" and \"mstarLayout54\""},
        {"a model on the 26- and 54-block layouts",
         [](json* j) {
             (*j)["engine"]["mstarLayout26"] = {"B"};
             (*j)["engine"]["mstarLayout54"] = {"B"};
         },
         "\"B\" is in both \"mstarLayout26\" and \"mstarLayout54\""},
        {"an unknown table", set("/legacyModel"_json_pointer, {"L"}), "has an unknown table \"legacyModel\""},
        {"a comment that is not a text", set("/comment"_json_pointer, 5), "\"comment\" is not a text"},
        {"no model rows", set("/models"_json_pointer, json::object()), "\"models\" is missing or empty"},
        {"a number as folder", set("/models/A/folder"_json_pointer, 7),
         "model \"A\" has a \"folder\" that is not a text"},
        {"\"yes\" as resource tag", set("/models/A/resourceTag"_json_pointer, "yes"),
         "model \"A\" has a \"resourceTag\" that is not true or false"},
        {"a number as comparison", set("/models/A/comparison"_json_pointer, 1), "model \"A\" has no comparison"},
        {"a number as reading", set("/models/A/reading"_json_pointer, 1), "model \"A\" has no known reading"},
        {"a number under mask names", set("/maskNames/B"_json_pointer, 5), "\"maskNames\" \"B\" is not a name"},
        {"mask names as a list", set("/maskNames"_json_pointer, {"B"}), "has no \"maskNames\" (a table)"},
        {"a number as the double-link model", set("/doubleLinkModel"_json_pointer, 5),
         "has no \"doubleLinkModel\" (a name)"},
        {"a PD fix that is not a table", set("/pdFix/0"_json_pointer, 5), "\"pdFix\" entry 1 is not a table"},
        {"a PD fix model that is a number", set("/pdFix/0/model"_json_pointer, 5),
         "\"pdFix\" entry 1 has no \"model\" text"},
        {"a PD fix without its trigger", [](json* j) { j->at("pdFix").at(0).erase("trigger"); },
         "\"pdFix\" entry 1 has no \"trigger\" text"},
        {"a PD fix product line that is a list", set("/pdFix/0/productLine"_json_pointer, json::array()),
         "\"pdFix\" entry 1 has no \"productLine\" text"},
        {"PD fix pairs that are a table", set("/pdFix/0/pairs"_json_pointer, json::object()),
         "\"pdFix\" entry 1 has no \"pairs\" list"},
        {"a PD fix pair's list that is a number", set("/pdFix/0/pairs/0/list"_json_pointer, 1),
         "\"pdFix\" entry 1 has a pair that is not a \"list\" and a \"folder\" text"},
        {"a PD fix pair with a third entry", set("/pdFix/0/pairs/0/model"_json_pointer, "B"),
         "\"pdFix\" entry 1 has a pair that is not a \"list\" and a \"folder\" text"},
        {"an unknown PD fix entry", set("/pdFix/0/models"_json_pointer, "B"),
         "\"pdFix\" entry 1 has an unknown entry \"models\""},
        {"a PD fix of a model without a row", set("/pdFix/0/model"_json_pointer, "C"),
         "\"C\" is listed but has no row in \"models\""},
        {"a mask name of a model without a row", set("/maskNames/C"_json_pointer, "BASE"),
         "\"C\" is listed but has no row in \"models\""},
        {"one more model row", set("/models/C"_json_pointer, row), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case because the edit changes it in place; otherwise one case's
        // damage would carry over to the next.
        json file = serviceFile();
        c.edit(&file);
        const std::string path = write("service.json", file.dump());
        FirmwareModelData d;
        std::string error;
        const bool read = FirmwareModelData::readServiceFile(path, kVocabulary, &d, &error);
        // An empty reason makes the right side true, so a single line covers both the refused
        // files and the one that must load.
        EXPECT_EQ(read, !*c.reason);
        if (*c.reason) {
            // The whole text is compared, so a change to the wording in the reader has to be made
            // here as well.
            EXPECT_EQ(error, path + ": " + c.reason);
        }
    }
}

// Texts the JSON library would read without a word: the last of two keys wins.
TEST_F(ModelDataReader, AKeyGivenTwiceIsRefused)
{
    // The duplicates are put into the dumped text, since a json object cannot hold a key twice. By
    // default dump() writes no spaces and sorts the keys, and the search texts below rely on both:
    // the first "reading" is the one in row "A", and the first brace opens the whole file.
    const std::string service = serviceFile().dump();
    const std::string monitors = monitorFile().dump();
    // Changes the first match only, in its own copy of the text. A search text that is not found
    // gives an empty string, which the loop reports instead of testing an unchanged file.
    const auto replaced = [](std::string text, const std::string& what, const std::string& with) {
        const std::size_t at = text.find(what);
        return at == std::string::npos ? std::string() : text.replace(at, what.size(), with);
    };
    const json row{{"reading", "none"}, {"comparison", "compareNxpSlaveFirmwareVersion"}};
    // The flag chooses the reader. The reason names the table around the repeated key, or no table
    // at the top level; inside the list of pairs it is the list's own key, "pairs".
    const struct {
        const char* what;
        std::string text;
        bool service;
        const char* reason;
    } cases[] = {
        {"a model row given twice", replaced(service, "\"models\":{", "\"models\":{\"A\":" + row.dump() + ","), true,
         "\"models\" has \"A\" twice"},
        {"a table given twice", replaced(service, "{", "{\"pdFix\":[],"), true, "has \"pdFix\" twice"},
        {"an entry of a row given twice",
         replaced(service, "\"reading\":", "\"folder\":\"X\",\"folder\":\"Y\",\"reading\":"), true,
         "\"A\" has \"folder\" twice"},
        {"a PD fix pair's entry given twice", replaced(service, "\"list\":", "\"list\":\"x\",\"list\":"), true,
         "\"pairs\" has \"list\" twice"},
        {"a model index given twice", replaced(monitors, "\"1\":\"A\"", "\"1\":\"B\",\"1\":\"A\""), false,
         "\"byModelIndex\" has \"1\" twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops the test when a search text no longer matches the dump, for example after
        // serviceFile() has changed.
        ASSERT_FALSE(c.text.empty());
        const std::string path = write("data.json", c.text);
        FirmwareModelData d;
        std::string error;
        const bool read = c.service ? FirmwareModelData::readServiceFile(path, kVocabulary, &d, &error)
                                    : FirmwareModelData::readMonitorFile(path, {"A", "B", "L"}, &d.monitors, &error);
        EXPECT_FALSE(read);
        EXPECT_EQ(error, path + ": " + c.reason);
    }
}

TEST_F(ModelDataReader, ABrokenMonitorFileIsRefusedWithItsReason)
{
    // A null reason stands for a refusal worded by the JSON library, an empty one for a file that
    // must load. 1e999 is well-formed JSON but too large for a double, so the library fails on it
    // differently from a cut-off text; both must end in the same refusal. "64" is the first index
    // past the range, while key "0" is accepted in both tables at once. Model names must match
    // exactly, so "b" and "l" are unknown.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"byModelIndex": )", nullptr},
        {R"({"byModelIndex": {}, "byExtendedId": {}, "alwaysCompact": [], "comment": 1e999})", nullptr},
        {R"({"byExtendedId": {}, "alwaysCompact": []})", "has no \"byModelIndex\" table"},
        {R"({"byModelIndex": {}, "byExtendedID": {}, "alwaysCompact": []})", "has an unknown table \"byExtendedID\""},
        {R"({"byModelIndex": {}, "alwaysCompact": []})", "has no \"byExtendedId\" table"},
        {R"({"byModelIndex": {}, "byExtendedId": {}})", "has no \"alwaysCompact\" list"},
        {R"({"byModelIndex": {"64": "A"}, "byExtendedId": {}, "alwaysCompact": []})",
         "\"byModelIndex\" has a key \"64\" that is not a number from 0 to 63"},
        {R"({"byModelIndex": {}, "byExtendedId": {"one": "B"}, "alwaysCompact": []})",
         "\"byExtendedId\" has a key \"one\" that is not a number from 0 to 1023"},
        // Keys that would read as a number another key may also name.
        {R"({"byModelIndex": {" 1": "A"}, "byExtendedId": {}, "alwaysCompact": []})",
         "\"byModelIndex\" has a key \" 1\" that is not a number from 0 to 63"},
        {R"({"byModelIndex": {"1 ": "A"}, "byExtendedId": {}, "alwaysCompact": []})",
         "\"byModelIndex\" has a key \"1 \" that is not a number from 0 to 63"},
        {R"({"byModelIndex": {"+1": "A"}, "byExtendedId": {}, "alwaysCompact": []})",
         "\"byModelIndex\" has a key \"+1\" that is not a number from 0 to 63"},
        {R"({"byModelIndex": {"01": "A"}, "byExtendedId": {}, "alwaysCompact": []})",
         "\"byModelIndex\" has a key \"01\" that is not a number from 0 to 63"},
        {R"({"byModelIndex": {}, "byExtendedId": {"-0": "B"}, "alwaysCompact": []})",
         "\"byExtendedId\" has a key \"-0\" that is not a number from 0 to 1023"},
        {R"({"byModelIndex": {"1": 7}, "byExtendedId": {}, "alwaysCompact": []})", "\"byModelIndex\" 1 is not a name"},
        {R"({"byModelIndex": {}, "byExtendedId": {}, "alwaysCompact": [7]})",
         "\"alwaysCompact\" holds something other than a name"},
        {R"({"byModelIndex": {"1": "A_1"}, "byExtendedId": {}, "alwaysCompact": []})",
         "\"A_1\" is not a model of the firmware model data"},
        {R"({"byModelIndex": {}, "byExtendedId": {"5": "b"}, "alwaysCompact": []})",
         "\"b\" is not a model of the firmware model data"},
        {R"({"byModelIndex": {}, "byExtendedId": {}, "alwaysCompact": ["l"]})",
         "\"l\" is not a model of the firmware model data"},
        {R"({"byModelIndex": {"0": "A"}, "byExtendedId": {"0": "B"}, "alwaysCompact": []})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = write("monitors.json", c.text);
        MonitorModelNames m;
        std::string error;
        const bool read = FirmwareModelData::readMonitorFile(path, {"A", "B", "L"}, &m, &error);
        // The null test comes first, because looking at the first character of a null reason would
        // be undefined.
        EXPECT_EQ(read, c.reason && !*c.reason);
        if (!c.reason) {
            // rfind with position 0 can match only at the start, so this checks the prefix. The
            // rest, in brackets, is left open and printed if the check fails.
            EXPECT_EQ(error.rfind(path + ": is not a JSON object (", 0), 0u) << error;
        } else if (*c.reason) {
            EXPECT_EQ(error, path + ": " + c.reason);
        }
    }
}

// What a broken installation or another user may put at the path: read
// without waiting and without filling memory, refused at once.
TEST_F(ModelDataReader, OnlyARegularFileOfBoundedSizeIsRead)
{
    // Nothing ever opens the writing end, so a plain blocking open for reading would hang here
    // rather than fail.
    ASSERT_EQ(::mkfifo((folder + "/fifo.json").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so a reader that followed the link and read on would
    // fill memory.
    ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero.json").c_str()), 0);
    // One byte over the limit is the smallest size that must be refused. The content is only
    // spaces, which is not JSON either, so the expected reason also shows that size is judged
    // before the text is parsed. The limit is spelled out as 1048576 below and must follow the
    // constant.
    const std::string large = write("large.json", std::string(FirmwareModelData::kMaxFileBytes + 1, ' '));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder + "/fifo.json", "is not a regular file"},
        {folder + "/zero.json", "is not a regular file"},
        {"/dev/urandom", "is not a regular file"},
        {folder, "is not a regular file"},
        {large, "is larger than 1048576 bytes"},
        {folder + "/missing.json", "cannot be read (No such file or directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FirmwareModelData d;
        std::string error;
        EXPECT_FALSE(FirmwareModelData::readServiceFile(c.path, kVocabulary, &d, &error));
        EXPECT_EQ(error, c.path + ": " + c.reason);
        // Both readers must refuse the path with the same words. No known models are needed, as
        // the refusal comes before any name is looked at.
        EXPECT_FALSE(FirmwareModelData::readMonitorFile(c.path, {}, &d.monitors, &error));
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
}

}  // namespace
}  // namespace dmr::fw
