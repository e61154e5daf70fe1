// The user defaults the firmware engine keeps: lists of texts by key (the
// flow order under "MonitorFirmwareFlow"). In memory unless the application
// installs its own store.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dmr::fw {

class FirmwareDefaults {
public:
    using Reader = std::function<std::optional<std::vector<std::string>>(const std::string& key)>;
    using Writer = std::function<void(const std::string& key, const std::vector<std::string>& list)>;

    static void setStringList(const std::string& key, const std::vector<std::string>& list);
    static std::optional<std::vector<std::string>> stringList(const std::string& key);
    // Both null: the in-memory store again.
    static void install(Reader reader, Writer writer);
};

}  // namespace dmr::fw
