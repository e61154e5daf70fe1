#include "platform/core/DrmConnectors.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace dmr {
namespace {

std::string readText(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::vector<std::uint8_t> readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int busFromName(const std::string& name)
{
    static const std::regex busName("i2c-([0-9]+)");
    std::smatch m;
    if (std::regex_match(name, m, busName))
        return std::atoi(m[1].str().c_str());
    return -1;
}

// The DDC channel is the connector's "ddc" link on most drivers; some expose
// the adapter as an i2c-N folder inside the connector instead.
int findI2cBus(const fs::path& dir)
{
    std::error_code ec;
    const fs::path ddc = dir / "ddc";
    if (fs::is_symlink(ddc, ec)) {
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
    static const std::regex connectorDir("card([0-9]+)-(.+)");
    std::vector<DrmConnector> result;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (!std::regex_match(name, m, connectorDir))
            continue;
        const fs::path dir = entry.path();
        DrmConnector c;
        c.name = name;
        c.card = std::atoi(m[1].str().c_str());
        c.connectorName = m[2].str();
        const std::string id = readText(dir / "connector_id");
        c.connectorId = id.empty() ? 0 : static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
        c.connected = readText(dir / "status") == "connected";
        c.enabled = readText(dir / "enabled") == "enabled";
        c.edid = readBytes(dir / "edid");
        c.i2cBus = findI2cBus(dir);
        result.push_back(std::move(c));
    }
    std::sort(result.begin(), result.end(), [](const DrmConnector& a, const DrmConnector& b) {
        return a.card != b.card ? a.card < b.card : a.connectorId < b.connectorId;
    });
    return result;
}

std::vector<DrmConnector> DrmConnectors::connected(const std::string& root)
{
    std::vector<DrmConnector> all = scan(root);
    all.erase(std::remove_if(all.begin(), all.end(), [](const DrmConnector& c) { return !c.connected; }), all.end());
    return all;
}

}  // namespace dmr
