/*
 * Looks up one key by scanning a desktop entry file line by line and stopping at the first match
 * in the main group.
 */
#include "installer/core/DesktopEntry.h"

#include "util/InFile.h"

namespace dmrinstall {

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> DesktopEntry::value(const std::string& path, const std::string& key)
{
    dmr::InFile in(path);
    if (!in)
        return std::nullopt;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (!line.empty() && line[0] == '[') {
            // Another group's header switches matching off again, so a Name key under [Desktop
            // Action New] is not taken.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.empty() || line[0] == '#')
            continue;
        // Splitting at the first '=' keeps later ones in the value: Exec=a --x=1 gives a --x=1.
        const auto eq = line.find('=');
        if (eq != std::string::npos && trimmed(line.substr(0, eq)) == key)
            return trimmed(line.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace dmrinstall
