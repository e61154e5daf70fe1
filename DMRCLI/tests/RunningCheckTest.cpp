// How the tool tells that a Dismora serves it: the data folder and port as
// they take effect, whatever way the environment writes them.
#include "DMRCLI/RunningCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

RunningCheck::Target targetOf(const std::map<std::string, std::string>& env)
{
    return RunningCheck::targetIn([&env](const char* name) {
        const auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    });
}

TEST(RunningCheckTest, TheDataFolderAsItTakesEffect)
{
    // Folders that do not exist here, so that only the spelling counts.
    const QString folder = QStringLiteral("/nonexistent-dmr/h/.local/share");
    const std::map<std::string, std::string> same[] = {
        {{"HOME", "/nonexistent-dmr/h"}},
        {{"HOME", "/nonexistent-dmr/h/"}},
        {{"HOME", "/nonexistent-dmr//h"}, {"XDG_DATA_HOME", "/nonexistent-dmr/h/.local/share/"}},
        {{"HOME", "/nonexistent-dmr/x/../h"}},
        {{"HOME", "/nonexistent-dmr/h"}, {"XDG_DATA_HOME", "relative/share"}},
        {{"HOME", "/elsewhere"}, {"XDG_DATA_HOME", "/nonexistent-dmr/h/.local/share"}},
    };
    for (const auto& env : same)
        EXPECT_EQ(targetOf(env).dataFolder, folder) << env.begin()->second;
    EXPECT_NE(targetOf({{"HOME", "/nonexistent-dmr/other"}}).dataFolder, folder);
}

TEST(RunningCheckTest, ThePortAsBothProgramsReadIt)
{
    const std::pair<const char*, int> cases[] = {
        {nullptr, 8111}, {"8111", 8111}, {"0x1FAF", 8111}, {"9000", 9000},
        {"0", 8111},     {"70000", 8111}, {"abc", 8111},   {"", 8111},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env{{"HOME", "/nonexistent-dmr/h"}};
        if (c.first)
            env["DMR_CLI_PORT"] = c.first;
        EXPECT_EQ(targetOf(env).port, c.second) << (c.first ? c.first : "(unset)");
    }
}

}  // namespace
