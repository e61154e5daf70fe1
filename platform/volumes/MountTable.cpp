/*
 * Reads /proc/self/mountinfo into entries and finds the one on top at a path. parse splits a line
 * at white space before it undoes the escapes, so a space inside a path does not break the fields.
 * The order of the lines is kept, because visibleAt takes the last match.
 */
#include "platform/volumes/MountTable.h"

#include "util/InFile.h"

#include <sstream>

namespace dmr {
namespace {

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2])
            && isOctal(field[i + 3])) {
            // \040 becomes 4 << 3, which is 32, a space.
            out.push_back(
                static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool parseDevice(const std::string& field, unsigned* major, unsigned* minor)
{
    const auto colon = field.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= field.size())
        return false;
    try {
        std::size_t used = 0;
        const unsigned long a = std::stoul(field.substr(0, colon), &used, 10);
        // Trailing characters are refused: "8x:1" stops after 1 character where the colon is at 2.
        if (used != colon)
            return false;
        const unsigned long b = std::stoul(field.substr(colon + 1), &used, 10);
        if (used != field.size() - colon - 1)
            return false;
        *major = static_cast<unsigned>(a);
        *minor = static_cast<unsigned>(b);
        return true;
    } catch (const std::exception&) {
        // stoul throws on text without a number and on one out of range.
        return false;
    }
}

}  // namespace

std::vector<MountEntry> MountTable::parse(const std::string& text)
{
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string word; fields >> word;)
            f.push_back(word);
        // The optional fields vary in number, from none up, so the type is found after the "-",
        // which is at index 6 at the earliest.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        MountEntry e;
        if (f.size() < 6 || dash + 1 >= f.size() || !parseDevice(f[2], &e.major, &e.minor))
            continue;
        e.root = unescape(f[3]);
        e.mountPoint = unescape(f[4]);
        e.fsType = f[dash + 1];
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<MountEntry> MountTable::current()
{
    dmr::InFile in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

const MountEntry* MountTable::visibleAt(const std::vector<MountEntry>& entries, const std::string& mountPoint)
{
    const MountEntry* found = nullptr;
    for (const MountEntry& e : entries) {
        if (e.mountPoint == mountPoint)
            found = &e;
    }
    // Points into entries, so it is valid while that vector is neither changed nor destroyed.
    return found;
}

}  // namespace dmr
