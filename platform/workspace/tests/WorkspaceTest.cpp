// The installed-application list and the trust answer of both backends.
#include "platform/core/tests/TempTree.h"
#include "platform/hotplug/LinuxUsbMonitor.h"
#include "platform/workspace/LinuxWorkspace.h"
#include "platform/workspace/SimWorkspace.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "util/InFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <thread>

namespace dmr {
namespace {

// Builds a startable entry with two decoys: the German name and the name in the action group must
// both be ignored. The extra text lands at the end of the main group, so each of its lines has to
// bring its own newline, or the next group header would be glued to it.
std::string entry(const std::string& name, const std::string& extra = std::string())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=Lokal\nExec=true\n" + extra +
           "[Desktop Action New]\nName=Not this one\n";
}

// Folders are searched in the order given, and the first file with an ID decides for that ID. The
// whole vector is compared, so order counts too: Editor comes before Viewer although "kde-viewer"
// would sort ahead of "org.example.Editor".
TEST(LinuxWorkspace, ListsVisibleDesktopEntriesWithTheirIds)
{
    TempTree tree;
    tree.writeFile("user/org.example.Editor.desktop", entry("Editor"));
    // A hidden entry still claims its ID: the visible system entry of the same name below must not
    // come back in its place.
    tree.writeFile("user/hidden.desktop", entry("Gone", "Hidden=true\n"));
    tree.writeFile("system/hidden.desktop", entry("Shadowed by the user's hidden entry"));
    tree.writeFile("system/org.example.Editor.desktop", entry("System editor, shadowed"));
    tree.writeFile("system/settings.desktop", entry("Settings", "NoDisplay=true\n"));
    // A subfolder becomes part of the ID, its slash turned into a dash: kde/viewer.desktop gives
    // "kde-viewer".
    tree.writeFile("system/kde/viewer.desktop", entry("Viewer"));
    tree.writeFile("system/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=http://localhost/\n");
    tree.writeFile("system/noname.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    tree.writeFile("system/readme.txt", "not an entry");

    // The middle folder does not exist; it has to be skipped without ending the search before the
    // system folder.
    LinuxWorkspace workspace({tree.path("user"), tree.path("missing"), tree.path("system")});
    const std::vector<InstalledApplication> expected{{"org.example.Editor", "Editor"}, {"kde-viewer", "Viewer"}};
    EXPECT_EQ(workspace.installedApplications(), expected);
}

TEST(LinuxWorkspace, ReadsOneDroppedEntry)
{
    TempTree tree;
    tree.writeFile("org.example.Editor.desktop", entry("Editor"));
    tree.writeFile("link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
    // The content is a valid entry, so only the file's extension can be the reason for the refusal
    // below.
    tree.writeFile("notes.txt", entry("Notes"));
    const auto editor = LinuxWorkspace::applicationFromEntry(tree.path("org.example.Editor.desktop"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(*editor, (InstalledApplication{"org.example.Editor", "Editor"}));
    EXPECT_FALSE(LinuxWorkspace::applicationFromEntry(tree.path("link.desktop")));
    EXPECT_FALSE(LinuxWorkspace::applicationFromEntry(tree.path("notes.txt")));
    EXPECT_FALSE(LinuxWorkspace::applicationFromEntry(tree.path("missing.desktop")));
}

// Matching ignores case and tries both words of a window's class. An entry that names its class in
// StartupWMClass wins over one that merely has a fitting ID.
TEST(LinuxWorkspace, WindowClassesFindTheEntriesOfTheirApplications)
{
    TempTree tree;
    tree.writeFile("user/xmessage.desktop", entry("Xmessage"));
    // Has the ID "foo" and sits in the earlier folder, yet must lose to the system entry that
    // declares the class Foo: folder order does not outweigh the declaration.
    tree.writeFile("user/foo.desktop", entry("Foo by name"));
    tree.writeFile("system/org.example.Foo.desktop", entry("Foo", "StartupWMClass=Foo\n"));
    tree.writeFile("system/org.example.Tool.desktop", entry("Tool", "StartupWMClass=tool-main\n"));
    // Its ID fits the class "Link", so the empty answer expected below comes from its type and not
    // from a missing file.
    tree.writeFile("system/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=http://localhost/\n");
    const LinuxWorkspace workspace({tree.path("user"), tree.path("system")});
    struct Case {
        const char* instance;
        const char* windowClass;
        const char* id;
    };
    const Case cases[] = {
        {"xmessage", "Xmessage", "xmessage"},       // the entry's ID in another case
        {"foo", "Foo", "org.example.Foo"},          // the entry's own word outweighs a name
        {"tool-main", "Tool", "org.example.Tool"},  // named by the instance
        {"link", "Link", ""},                       // no application
        {"", "", ""},
        {"unknown", "Unknown", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workspace.desktopIdForWindowClass(c.instance, c.windowClass), c.id) << c.windowClass;
}

TEST(LinuxWorkspace, WindowControlFollowsTheSessionType)
{
    using C = Workspace::WindowControl;
    struct Case {
        std::map<std::string, std::string> env;
        C control;
    };
    // An X display alone does not settle the matter: with DISPLAY set but a session type of
    // wayland, control is still not offered. With no variables at all the answer is Granted.
    const Case cases[] = {
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, C::Granted},
        {{}, C::Granted},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, C::NotOffered},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, C::NotOffered},
    };
    for (const Case& c : cases) {
        // The environment is passed in as a lookup function, so the result does not depend on the
        // session the tests run in. An unset variable reads as an empty string.
        LinuxWorkspace workspace({}, [&c](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        });
        EXPECT_EQ(workspace.windowControl(false), c.control);
        // Asking with a prompt must not change the answer here, as neither kind of session has a
        // grant to ask the user for.
        EXPECT_EQ(workspace.windowControl(true), c.control);
        // Only a refusal the user could lift ends a process at start.
        EXPECT_TRUE(Workspace::passesStartGate(c.control));
    }
}

// Covers the steps from an Exec value to an argument list: string escapes, quoting, then field
// codes. Characters special to a shell, such as the semicolon and the bar, must come out as
// ordinary arguments.
TEST(LinuxWorkspace, ExecLinesBecomeArgumentLists)
{
    struct Case {
        const char* exec;
        std::vector<std::string> arguments;  // empty: refused
    };
    // The escape case reads a\sb\tc "d\se" once C++ has taken its own backslashes. The escapes
    // become a blank and a tab first, which then split the unquoted part into a, b and c, while
    // the quoted blank stays inside "d e". An open quote, or a line that leaves no program once
    // its field codes are gone, is refused.
    const Case cases[] = {
        {"editor %U", {"editor"}},
        {"editor --new-window %f", {"editor", "--new-window"}},
        {"\"/opt/My Editor/editor\" --name=%c %k", {"/opt/My Editor/editor", "--name=Editor", "/e.desktop"}},
        {"editor %i -x", {"editor", "--icon", "editor-icon", "-x"}},
        {"editor \"100%%\" a%%b", {"editor", "100%", "a%b"}},
        {"editor \"say \\\"hi\\\" \\$HOME\"", {"editor", "say \"hi\" $HOME"}},
        {"editor a\\sb\\tc \"d\\se\"", {"editor", "a", "b", "c", "d e"}},
        {"editor ; rm -rf x | cat", {"editor", ";", "rm", "-rf", "x", "|", "cat"}},
        {"editor \"open", {}},
        {"%U", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        std::vector<std::string> arguments;
        // The return value alone tells a refusal; what the output vector then holds is left
        // unchecked.
        EXPECT_EQ(LinuxWorkspace::execArguments(c.exec, "Editor", "editor-icon", "/e.desktop", &arguments),
                  !c.arguments.empty());
        if (!c.arguments.empty()) {
            EXPECT_EQ(arguments, c.arguments);
        }
    }
    std::vector<std::string> arguments;
    // An empty icon name must drop the whole %i, since a lone "--icon" would take the next
    // argument as its value.
    ASSERT_TRUE(LinuxWorkspace::execArguments("editor %i", "Editor", "", "/e.desktop", &arguments));
    EXPECT_EQ(arguments, std::vector<std::string>{"editor"}) << "no icon, no option";
}

TEST(LinuxWorkspace, LaunchRunsTheEntrysProgramWithItsArgumentsAndNoShell)
{
    TempTree tree;
    // One argument with blanks, a semicolon and a dollar sign, the name put in.
    const std::string marker = tree.path("out/made by Editor; $HOME");
    // touch creates no folders, so out/ must exist before the launch.
    tree.writeFile("out/.keep", "");
    // The file holds \\$HOME inside the quotes: the string escape reduces it to \$HOME and the
    // quoting rule to $HOME, which no shell may expand. With %c replaced by the name and %U
    // dropped, touch gets exactly one argument, the marker's path.
    tree.writeFile("apps/org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=touch \"" +
                                                          tree.path("out/made by %c; \\\\$HOME") + "\" %U\n");
    tree.writeFile("apps/hidden.desktop", entry("Hidden", "Hidden=true\n"));
    tree.writeFile("apps/missing.desktop",
                   "[Desktop Entry]\nType=Application\nName=Missing\nExec=dmr-no-such-program --x\n");
    tree.writeFile("apps/open.desktop", "[Desktop Entry]\nType=Application\nName=Open\nExec=\"touch\n");
    LinuxWorkspace workspace({tree.path("apps")});

    std::string error;
    ASSERT_TRUE(workspace.launchApplication("org.example.Editor", &error)) << error;
    // A real process of its own: a generous deadline, never a fixed wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop also ends at the deadline, so the file has to be looked for once more.
    EXPECT_TRUE(std::filesystem::exists(marker));

    // Each refusal must give its own reason, matched as a part of the message. The last identifier
    // would lead to a real file if it were simply joined to the folder's path, but an identifier
    // is not a path and must not be found.
    const std::pair<const char*, const char*> refused[] = {
        {"org.example.Other", "not installed"},
        {"hidden", "may be started"},
        {"missing", "not found"},
        {"open", "no Exec line"},
        {"../apps/org.example.Editor", "not installed"},
    };
    for (const auto& [identifier, why] : refused) {
        // Emptied each round, so that a reason left from the previous identifier cannot satisfy
        // the check.
        error.clear();
        EXPECT_FALSE(workspace.launchApplication(identifier, &error)) << identifier;
        EXPECT_NE(error.find(why), std::string::npos) << identifier << ": " << error;
    }
}

// This process's descriptors that a program it starts inherits, one number
// a line, in the order /proc lists them.
std::string inheritableDescriptors()
{
    std::string listing;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        InFile info(entry.path());
        std::string line;
        while (std::getline(info, line)) {
            // The flags are printed in octal, hence base 8; the conversion skips the blank after
            // the colon. A descriptor marked close-on-exec is left out because it ends when the
            // new program starts.
            if (line.rfind("flags:", 0) == 0 && (std::stoul(line.substr(6), nullptr, 8) & O_CLOEXEC) == 0)
                listing += entry.path().filename().string() + '\n';
        }
    }
    return listing;
}

// Starts a helper that reports its own descriptors and signal masks, then compares them with what
// this process had before it opened or changed anything. The snapshot must therefore come before
// the file, the monitor and the signal changes.
TEST(LinuxWorkspace, ALaunchedApplicationHoldsOnlyWhatItWasGiven)
{
    TempTree tree;
    const std::string listing = tree.path("out/descriptors");
    tree.writeFile("out/.keep", "");
    const std::string exec = DMR_BINARY_DIR "/tests/dmr_list_own_descriptors \"" + listing + "\"";
    tree.writeFile("apps/lister.desktop", "[Desktop Entry]\nType=Application\nName=Lister\nExec=" + exec + "\n");
    // What this test was given itself (ctest's log among them) a program
    // passes on; only what it opens must not reach the application.
    const std::string given = inheritableDescriptors();
    // Open while the application starts, as in Dismora: a file being read
    // and the hot-plug monitor's netlink socket and wake pipe.
    InFile reading(tree.path("out/.keep"));
    ASSERT_TRUE(reading.is_open());
    LinuxUsbMonitor hotplug;
    std::string why;
    ASSERT_TRUE(hotplug.start([](const UsbMonitor::Event&) {}, &why)) << why;

    // Signals shielded or ignored here, as under scripts/run, stay here.
    sigset_t interrupt;
    sigset_t before;
    ::sigemptyset(&interrupt);
    ::sigaddset(&interrupt, SIGINT);
    // A blocked signal and an ignored one both survive fork and exec, so without a reset in the
    // launch the application would start with SIGINT blocked and SIGHUP ignored.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &interrupt, &before), 0);
    struct sigaction ignore {};
    struct sigaction hangup {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hangup), 0);

    LinuxWorkspace workspace({tree.path("apps")});
    // The result is kept and asserted only after the mask and the handler are restored: a failing
    // ASSERT returns at once and would leave both changed for the tests that follow.
    const bool launched = workspace.launchApplication("lister", &why);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGHUP, &hangup, nullptr);
    ASSERT_TRUE(launched) << why;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The helper renames its finished listing into place, so once the file exists it is complete.
    while (!std::filesystem::exists(listing) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    InFile written(listing);
    std::string descriptors;
    std::map<std::string, unsigned long long> signals;
    for (std::string line; std::getline(written, line);) {
        // Descriptor lines are bare numbers, while signal lines look like "SigBlk:" followed by a
        // hexadecimal mask; the colon tells them apart.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            descriptors += line + '\n';
        else
            signals[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16);
    }
    // Compared as text, order included; both sides list the descriptors as /proc gives them.
    EXPECT_EQ(descriptors, given);
    // The lookups below would create a missing key with the value 0 and pass, so both lines must
    // be shown to be present first.
    ASSERT_EQ(signals.count("SigBlk") + signals.count("SigIgn"), 2u);
    EXPECT_EQ(signals["SigBlk"], 0u);
    // Signal n is bit n - 1 of the mask; SIGHUP is 1, so this tests the lowest bit. Other ignored
    // signals are not judged.
    EXPECT_EQ(signals["SigIgn"] & (1ull << (SIGHUP - 1)), 0u);
}

TEST(SimWorkspace, ReadsTheWorldsCatalogueAndTrustSetting)
{
    std::string error;
    // Of the four applications two are listed: the hidden one and the one without an identifier
    // are dropped, while a missing name is kept as an empty string.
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
    EXPECT_EQ(workspace.windowControl(true), Workspace::WindowControl::NotGranted);
    EXPECT_FALSE(Workspace::passesStartGate(workspace.windowControl(true)));
    // The same workspace object must see the change, so the trust setting has to be asked for at
    // each call and not remembered.
    world->setAccessibilityTrusted(true);
    EXPECT_EQ(workspace.windowControl(true), Workspace::WindowControl::Granted);

    // Launches of catalogue applications reach the world's window server.
    std::string why;
    EXPECT_TRUE(workspace.launchApplication("org.example.Editor", &why)) << why;
    EXPECT_FALSE(workspace.launchApplication("org.example.Hidden", &why));
    EXPECT_NE(why.find("not installed"), std::string::npos) << why;
    EXPECT_FALSE(workspace.launchApplication("org.example.Unknown", &why));
    // Only the accepted launch may have reached the window server; the two refused ones must leave
    // no trace there.
    EXPECT_EQ(world->windowServer()->launches(), std::vector<std::string>{"org.example.Editor"});
    // The installed world is shared by the whole process, so it is taken out again before the next
    // test.
    dmrsim::installInProcess(nullptr);
}

TEST(SimWorkspace, WorldWithoutCatalogueOrWithoutWorldListsNothing)
{
    ::setenv("DISMORA_SIM_SOCKET", "/nonexistent/dismora-test/sim.sock", 1);
    // Made before the capture starts, so the message is looked for only in what the three
    // questions below print.
    SimWorkspace unreachable;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(unreachable.installedApplications().empty());
    EXPECT_EQ(unreachable.windowControl(false), Workspace::WindowControl::Unreachable);
    EXPECT_FALSE(Workspace::passesStartGate(unreachable.windowControl(false)));
    // Asked three times, it says once that no world runs.
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "Workspace: no virtual world: ";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // The first and the last occurrence are at the same place, so the message was printed exactly
    // once.
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;

    std::string error;
    // This world exists but has no "applications" key, which must give an empty list just as an
    // unreachable world does.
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
    // The number returned here serves as the process ID in the questions below.
    const int editor = world->windowServer()->addApplication({0, "org.example.Editor", "regular"});
    const int panel = world->windowServer()->addApplication({0, "org.example.Panel", "accessory"});
    const int helper = world->windowServer()->addApplication({0, "org.example.Helper", "prohibited"});
    SimWorkspace workspace;
    EXPECT_TRUE(workspace.hasUserInterface(editor));
    // An accessory application still counts as having an interface; only the prohibited kind does
    // not.
    EXPECT_TRUE(workspace.hasUserInterface(panel));
    EXPECT_FALSE(workspace.hasUserInterface(helper));
    // No application was added under this number. An unknown process is taken to have an
    // interface, so only one known to be background-only is ruled out.
    EXPECT_TRUE(workspace.hasUserInterface(99999));
    dmrsim::installInProcess(nullptr);
}

}  // namespace
}  // namespace dmr
