// The installed-application list and the trust answer of both backends.
#include "platform/core/tests/TempTree.h"
#include "platform/workspace/LinuxWorkspace.h"
#include "platform/workspace/SimWorkspace.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"

#include <gtest/gtest.h>

#include <map>

namespace dmr {
namespace {

std::string entry(const std::string& name, const std::string& extra = std::string())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=Lokal\nExec=true\n" + extra +
           "[Desktop Action New]\nName=Not this one\n";
}

TEST(LinuxWorkspace, ListsVisibleDesktopEntriesWithTheirIds)
{
    TempTree tree;
    tree.writeFile("user/org.example.Editor.desktop", entry("Editor"));
    tree.writeFile("user/hidden.desktop", entry("Gone", "Hidden=true\n"));
    tree.writeFile("system/hidden.desktop", entry("Shadowed by the user's hidden entry"));
    tree.writeFile("system/org.example.Editor.desktop", entry("System editor, shadowed"));
    tree.writeFile("system/settings.desktop", entry("Settings", "NoDisplay=true\n"));
    tree.writeFile("system/kde/viewer.desktop", entry("Viewer"));
    tree.writeFile("system/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=http://localhost/\n");
    tree.writeFile("system/noname.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    tree.writeFile("system/readme.txt", "not an entry");

    LinuxWorkspace workspace({tree.path("user"), tree.path("missing"), tree.path("system")});
    const std::vector<InstalledApplication> expected{{"org.example.Editor", "Editor"}, {"kde-viewer", "Viewer"}};
    EXPECT_EQ(workspace.installedApplications(), expected);
}

TEST(LinuxWorkspace, ReadsOneDroppedEntry)
{
    TempTree tree;
    tree.writeFile("org.example.Editor.desktop", entry("Editor"));
    tree.writeFile("link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
    tree.writeFile("notes.txt", entry("Notes"));
    const auto editor = LinuxWorkspace::applicationFromEntry(tree.path("org.example.Editor.desktop"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(*editor, (InstalledApplication{"org.example.Editor", "Editor"}));
    EXPECT_FALSE(LinuxWorkspace::applicationFromEntry(tree.path("link.desktop")));
    EXPECT_FALSE(LinuxWorkspace::applicationFromEntry(tree.path("notes.txt")));
    EXPECT_FALSE(LinuxWorkspace::applicationFromEntry(tree.path("missing.desktop")));
}

TEST(LinuxWorkspace, TrustFollowsTheSessionType)
{
    struct Case {
        std::map<std::string, std::string> env;
        bool trusted;
    };
    const Case cases[] = {
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, true},
        {{}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, false},
    };
    for (const Case& c : cases) {
        LinuxWorkspace workspace({}, [&c](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        });
        EXPECT_EQ(workspace.isAccessibilityTrusted(false), c.trusted);
        EXPECT_EQ(workspace.isAccessibilityTrusted(true), c.trusted);
    }
}

TEST(SimWorkspace, ReadsTheWorldsCatalogueAndTrustSetting)
{
    std::string error;
    std::shared_ptr<dmrsim::World> world = dmrsim::World::fromJson(R"({
        "road": "sdk", "accessibilityTrusted": false, "displays": [],
        "applications": [
            {"bundleIdentifier": "org.example.Editor", "displayName": "Editor"},
            {"bundleIdentifier": "org.example.Hidden", "displayName": "Hidden", "hidden": true},
            {"bundleIdentifier": "org.example.Nameless"},
            {"displayName": "No identifier"}
        ]})", &error);
    ASSERT_TRUE(world) << error;
    dmrsim::installInProcess(world);
    SimWorkspace workspace;
    const std::vector<InstalledApplication> expected{{"org.example.Editor", "Editor"}, {"org.example.Nameless", ""}};
    EXPECT_EQ(workspace.installedApplications(), expected);
    EXPECT_FALSE(workspace.isAccessibilityTrusted(true));
    world->setAccessibilityTrusted(true);
    EXPECT_TRUE(workspace.isAccessibilityTrusted(true));
    dmrsim::installInProcess(nullptr);
}

TEST(SimWorkspace, WorldWithoutCatalogueOrWithoutWorldListsNothing)
{
    ::setenv("DISMORA_SIM_SOCKET", "/nonexistent/dismora-test/sim.sock", 1);
    SimWorkspace unreachable;
    EXPECT_TRUE(unreachable.installedApplications().empty());
    EXPECT_FALSE(unreachable.isAccessibilityTrusted(false));

    std::string error;
    dmrsim::installInProcess(dmrsim::World::fromJson(R"({"road": "sdk", "displays": []})", &error));
    SimWorkspace empty;
    EXPECT_TRUE(empty.installedApplications().empty());
    dmrsim::installInProcess(nullptr);
}

TEST(SimWorkspace, BackgroundOnlyApplicationsHaveNoUserInterface)
{
    std::string error;
    std::shared_ptr<dmrsim::World> world = dmrsim::World::fromJson(R"({"road": "sdk", "displays": []})", &error);
    ASSERT_TRUE(world) << error;
    dmrsim::installInProcess(world);
    const int editor = world->windowServer()->addApplication({0, "org.example.Editor", "regular"});
    const int panel = world->windowServer()->addApplication({0, "org.example.Panel", "accessory"});
    const int helper = world->windowServer()->addApplication({0, "org.example.Helper", "prohibited"});
    SimWorkspace workspace;
    EXPECT_TRUE(workspace.hasUserInterface(editor));
    EXPECT_TRUE(workspace.hasUserInterface(panel));
    EXPECT_FALSE(workspace.hasUserInterface(helper));
    EXPECT_TRUE(workspace.hasUserInterface(99999));
    dmrsim::installInProcess(nullptr);
}

}  // namespace
}  // namespace dmr
