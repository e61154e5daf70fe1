// The one reader of the application's firmware model data: FirmwareService.json
// (the update service's model rows and lists, and under "engine" the flashing
// engine's tables) and FirmwareModels.json (a monitor's ID word or extended ID
// to its firmware model name). It owns both formats and their checks; the
// service (FirmwareServiceTables), the engine (FirmwareModelTables) and the
// monitor-name table (FirmwareModelTable) take what it read. A file is read
// only when it is a regular file of bounded size, every value must have its
// type, and no key may stand twice: a file that is not so is refused with the
// reason, and the application does not start on it.
#pragma once

#include "Dismora/firmware/FirmwareModelTables.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dmr::fw {

struct ServiceModelRow {
    std::string folder;      // the model name unless the file gives one
    std::string reading;     // a version reading of the service, "legacy" or "none"
    std::string comparison;  // a version comparison of the service
    bool resourceTag = false;
};

struct PdFixRule {
    std::string model;
    std::string trigger;
    std::vector<std::pair<std::string, std::string>> serialListsAndFolders;  // (list path on the server, folder)
    std::string folder;
    std::string productLine;
};

// FirmwareModels.json: a model index of 0 to 63 or an extended ID of 0 to
// 1023 to a model name, and the model whose picture page is always compact.
struct MonitorModelNames {
    std::map<int, std::string> byModelIndex;
    std::map<int, std::string> byExtendedId;
    std::vector<std::string> alwaysCompact;
};

struct FirmwareModelData {
    // FirmwareService.json
    std::map<std::string, ServiceModelRow> models;
    std::vector<std::string> legacyModels;
    std::string doubleLinkModel;
    std::vector<std::string> shortKeyModels;
    std::vector<std::string> underscoreKeyModels;
    std::map<std::string, std::string> maskNames;
    std::vector<PdFixRule> pdFix;
    FirmwareModelTables engine;
    // FirmwareModels.json
    MonitorModelNames monitors;

    // The version readings and comparisons the service knows; the engine
    // does not know them, the service hands them in.
    struct Vocabulary {
        std::function<bool(const std::string&)> isReading;
        std::function<bool(const std::string&)> isComparison;
    };

    // Well above the shipped files (35 and 5 KiB).
    static constexpr std::uint64_t kMaxFileBytes = 1 << 20;

    // Reads FirmwareService.json into everything but monitors (left empty). False with
    // "<path>: <reason>" in *error, *out untouched, when the file is not a
    // regular file of at most kMaxFileBytes, is not JSON, has a key twice,
    // lacks a table or holds one it does not know, has a value of the wrong
    // type, an unknown reading or comparison, a model on two MStar flash
    // layouts or a listed model without a row.
    static bool readServiceFile(const std::string& path, const Vocabulary& vocabulary, FirmwareModelData* out,
                                std::string* error);
    // Reads FirmwareModels.json; likewise false when a table is missing or
    // unknown, a key is not a decimal number (no sign, space or leading zero)
    // the monitor can report, a value is not a name or a name is not one of
    // knownModels.
    static bool readMonitorFile(const std::string& path, const std::set<std::string>& knownModels,
                                MonitorModelNames* out, std::string* error);
    // Both files, the monitor file's names checked against the service's rows.
    static bool read(const std::string& serviceFile, const std::string& monitorFile, const Vocabulary& vocabulary,
                     FirmwareModelData* out, std::string* error);
};

}  // namespace dmr::fw
