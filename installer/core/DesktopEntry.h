#pragma once

#include <optional>
#include <string>

namespace dmrinstall {

// Reads keys of the main group of a desktop entry file.
class DesktopEntry {
public:
    // The value of key in the [Desktop Entry] group; absent when the file
    // cannot be read or the group has no such key.
    static std::optional<std::string> value(const std::string& path, const std::string& key);
};

}  // namespace dmrinstall
