/*
 * Turns the DRM class folder into a sorted list of connector records. scan() picks the connector
 * folders by name, reads the small attribute files in each, and asks findI2cBus() for the adapter
 * number. connected() filters that list. Nothing is kept between calls, so each one reads the tree
 * afresh.
 */
#include "platform/core/DrmConnectors.h"

#include "util/InFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace dmr {
namespace {

std::string readText(const fs::path& file)
{
    dmr::InFile in(file);
    std::string line;
    std::getline(in, line);
    // Trailing blanks would break the exact comparisons with "connected" and "enabled" in scan().
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::vector<std::uint8_t> readBytes(const fs::path& file)
{
    dmr::InFile in(file);
    // Stream-buffer iterators skip no whitespace, so EDID bytes that happen to equal a space or
    // newline are kept.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool allDigits(const std::string& text)
{
    // The empty check is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

int busFromName(const std::string& name)
{
    static const std::string prefix = "i2c-";
    // "i2c-7" gives 7, while "i2c-" and "i2c-7a" give -1. The prefix test comes first so that
    // substr is never asked to start beyond the end of a shorter name.
    if (name.compare(0, prefix.size(), prefix) != 0 || !allDigits(name.substr(prefix.size())))
        return -1;
    return std::atoi(name.c_str() + prefix.size());
}

// The DDC channel is the connector's "ddc" link on most drivers; some expose
// the adapter as an i2c-N folder inside the connector instead.
int findI2cBus(const fs::path& dir)
{
    std::error_code ec;
    const fs::path ddc = dir / "ddc";
    if (fs::is_symlink(ddc, ec)) {
        // Only the last part of the link's target counts: "../../i2c-4" gives 4. Any other name
        // falls through to the folder search below.
        const int bus = busFromName(fs::read_symlink(ddc, ec).filename().string());
        if (bus >= 0)
            return bus;
    }
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const int bus = busFromName(entry.path().filename().string());
        if (bus >= 0)
            return bus;
    }
    return -1;
}

}  // namespace

std::string DrmConnectors::defaultRoot()
{
    const char* root = std::getenv("DISMORA_SYSFS_DRM");
    return root && *root ? root : "/sys/class/drm";
}

std::vector<DrmConnector> DrmConnectors::scan(const std::string& root)
{
    std::vector<DrmConnector> result;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        // Connector folders are "card<N>-<connector>"; "card<N>" itself is the device.
        const std::string name = entry.path().filename().string();
        // The first dash splits the name, so "card0-HDMI-A-1" gives card 0 and connector
        // "HDMI-A-1". "card0", "card0-" and "card-DP-1" are all skipped.
        const std::size_t dash = name.find('-');
        if (name.compare(0, 4, "card") != 0 || dash == std::string::npos || dash + 1 == name.size()
            || !allDigits(name.substr(4, dash - 4)))
            continue;
        const fs::path dir = entry.path();
        DrmConnector c;
        c.name = name;
        c.card = std::atoi(name.c_str() + 4);
        c.connectorName = name.substr(dash + 1);
        const std::string id = readText(dir / "connector_id");
        c.connectorId = id.empty() ? 0 : static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
        c.connected = readText(dir / "status") == "connected";
        c.enabled = readText(dir / "enabled") == "enabled";
        c.edid = readBytes(dir / "edid");
        c.i2cBus = findI2cBus(dir);
        result.push_back(std::move(c));
    }
    // Directory iteration has no defined order; sorting by card, then connector ID, gives callers
    // a stable sequence.
    std::sort(result.begin(), result.end(), [](const DrmConnector& a, const DrmConnector& b) {
        return a.card != b.card ? a.card < b.card : a.connectorId < b.connectorId;
    });
    return result;
}

std::vector<DrmConnector> DrmConnectors::connected(const std::string& root)
{
    std::vector<DrmConnector> all = scan(root);
    // remove_if keeps the remaining entries in order, so the sorting done by scan() survives.
    all.erase(std::remove_if(all.begin(), all.end(), [](const DrmConnector& c) { return !c.connected; }), all.end());
    return all;
}

}  // namespace dmr
