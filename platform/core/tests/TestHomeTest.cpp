// Every test runs in a HOME and XDG tree of its own: a test that writes its
// settings must never reach the real user's files, nor another test's.
#include "platform/core/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isFolder(const std::string& path, struct stat* st)
{
    return ::lstat(path.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

}  // namespace

TEST(TestHome, EveryXdgLocationIsAFolderOfThisRunsPrivateHome)
{
    const std::string home = env("HOME");
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_NE(home, user->pw_dir);
    EXPECT_EQ(dmr::Paths::home(), home);

    const std::string tree = home.substr(0, home.rfind('/'));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"}) {
        const std::string path = env(name);
        struct stat st {};
        EXPECT_EQ(path.rfind(tree + "/", 0), 0u) << name << "=" << path;
        EXPECT_TRUE(isFolder(path, &st)) << name << "=" << path;
        EXPECT_EQ(st.st_uid, ::getuid()) << name;
    }
    struct stat runtime {};
    ASSERT_TRUE(isFolder(env("XDG_RUNTIME_DIR"), &runtime));
    EXPECT_EQ(runtime.st_mode & 07777, 0700u);
}
