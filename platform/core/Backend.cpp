/*
 * Settles which backend the process uses. current() reads the environment, looks at the devices
 * only if the setting leaves the choice open, and passes both to decide(), whose result depends on
 * its arguments alone. ddc() has its own variable and falls back on current(). Both keep their
 * answer in a function-local static, so a variable changed after the first call has no effect.
 */
#include "platform/core/Backend.h"

#include "platform/core/DrmConnectors.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace dmr {

const char* Backend::name(Kind kind)
{
    return kind == Kind::Sim ? "sim" : "linux";
}

Backend::Kind Backend::decide(const std::string& setting, bool devicesPresent, bool* settingValid)
{
    const bool valid = setting.empty() || setting == "sim" || setting == "linux";
    if (settingValid)
        *settingValid = valid;
    if (setting == "sim")
        return Kind::Sim;
    if (setting == "linux")
        return Kind::Linux;
    // Reached by an empty setting, which counts as valid, and by an unknown one: "foo" with
    // devices present gives Linux and sets *settingValid to false.
    return devicesPresent ? Kind::Linux : Kind::Sim;
}

bool Backend::devicesPresent(const std::string& devRoot)
{
    std::error_code ec;
    bool i2c = false;
    for (const auto& entry : std::filesystem::directory_iterator(devRoot, ec)) {
        if (entry.path().filename().string().rfind("i2c-", 0) == 0) {
            i2c = true;
            break;
        }
    }
    // The connector scan uses its own default root, not devRoot, and is skipped when no adapter
    // node was found.
    return i2c && !DrmConnectors::connected().empty();
}

Backend::Kind Backend::current()
{
    static const Kind kind = [] {
        const char* env = std::getenv("DISMORA_BACKEND");
        const std::string setting = env ? env : "";
        bool valid = true;
        // Probe the devices only when the setting leaves the choice open.
        const bool probe = setting != "sim" && setting != "linux";
        const Kind chosen = decide(setting, probe && devicesPresent(), &valid);
        if (!valid)
            std::fprintf(stderr, "DISMORA_BACKEND=\"%s\" is neither \"sim\" nor \"linux\"; using %s\n",
                         setting.c_str(), name(chosen));
        return chosen;
    }();
    return kind;
}

Backend::Kind Backend::ddc()
{
    static const Kind kind = [] {
        const char* env = std::getenv("DISMORA_DDC_BACKEND");
        const std::string setting = env ? env : "";
        if (setting == "sim")
            return Kind::Sim;
        if (setting == "linux")
            return Kind::Linux;
        if (!setting.empty())
            std::fprintf(stderr, "DISMORA_DDC_BACKEND=\"%s\" is neither \"sim\" nor \"linux\"; ignored\n", setting.c_str());
        return current();
    }();
    return kind;
}

}  // namespace dmr
