// Dismora on the run world, on a private X display with openbox: the start-up
// offer comes up over the main window in every fresh start, also once the
// main window's first moment on top has passed, and a second start brings
// back the first one's minimised window.
#include "Dismora/tests/RunWorldProcesses.h"
#include "platform/windows/tests/X11Desktop.h"

#include <xcb/xcb.h>

namespace {

using dmrtest::RunWorldProcesses;

class RunWorldX11Test : public x11test::X11Desktop {
protected:
    void SetUp() override
    {
        X11Desktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        world.start(env);
    }

    void TearDown() override
    {
        world.stopDismora();
        X11Desktop::TearDown();
    }

    // The managed windows, bottom to top.
    std::vector<xcb_window_t> stacking()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        std::vector<xcb_window_t> out;
        if (reply && reply->type == XCB_ATOM_WINDOW) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            out.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }

    QString nameOf(xcb_window_t w)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr);
        QString name;
        if (reply && xcb_get_property_value_length(reply) > 0)
            name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        std::free(reply);
        return name;
    }

    bool hasState(xcb_window_t w, const char* state)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
        bool has = false;
        if (reply && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const xcb_atom_t wanted = atom(state);
            has = std::count(atoms, atoms + xcb_get_property_value_length(reply) / 4, wanted) > 0;
        }
        std::free(reply);
        return has;
    }

    bool viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }

    bool isNormal(xcb_window_t w)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 16), nullptr);
        const bool normal = reply && reply->type == XCB_ATOM_ATOM && xcb_get_property_value_length(reply) >= 4
                            && *static_cast<const xcb_atom_t*>(xcb_get_property_value(reply))
                                   == atom("_NET_WM_WINDOW_TYPE_NORMAL");
        std::free(reply);
        return normal;
    }

    // The position of the managed window named name in the stacking (-1:
    // none), and the window; the main window is the one of normal type.
    int levelOf(const QString& name, xcb_window_t* found = nullptr)
    {
        const std::vector<xcb_window_t> windows = stacking();
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (nameOf(windows[i]) == name && (name != kMain || isNormal(windows[i]))) {
                if (found)
                    *found = windows[i];
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    const QString kMain = QStringLiteral("Dismora");
    const QString kOffer = QStringLiteral("Update Notifications");
    RunWorldProcesses world{tree};
};

TEST_F(RunWorldX11Test, TheOfferComesUpOverTheMainWindowInEveryFreshStart)
{
    int starts = 0;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        ++starts;
        world.startDismora();
        ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
        // The main window's first moment on top ends; the offer stays over it.
        xcb_window_t main = XCB_WINDOW_NONE;
        EXPECT_TRUE(x11test::waitUntil([&] {
            return levelOf(kMain, &main) >= 0 && !hasState(main, "_NET_WM_STATE_ABOVE");
        }));
        xcb_window_t offer = XCB_WINDOW_NONE;
        EXPECT_TRUE(x11test::waitUntil([&] {
            const int offerLevel = levelOf(kOffer, &offer);
            return offerLevel > levelOf(kMain, &main) && viewable(offer);
        })) << "offer at " << levelOf(kOffer) << ", main window at " << levelOf(kMain);
        ::kill(static_cast<pid_t>(world.dismoraPid()), SIGTERM);
        EXPECT_TRUE(world.everythingEnded()) << world.log().toStdString();
    }
    EXPECT_EQ(starts, 3);
}

TEST_F(RunWorldX11Test, ASecondStartBringsBackTheMinimisedWindow)
{
    world.startDismora();
    ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
    // The command line closes the offer, which hands the main window back.
    EXPECT_EQ(world.cli({QStringLiteral("-c"), QStringLiteral("ping")}).out.toStdString(), "Dismora is available.\n");
    xcb_window_t main = XCB_WINDOW_NONE;
    ASSERT_TRUE(x11test::waitUntil([&] { return levelOf(kMain, &main) >= 0 && levelOf(kOffer) < 0; }));
    const std::string id = std::to_string(main);
    ASSERT_EQ(x11test::run({"xdotool", "windowminimize", id}, display), 0);
    ASSERT_TRUE(x11test::waitUntil([&] { return hasState(main, "_NET_WM_STATE_HIDDEN") && !viewable(main); }));

    auto second = dmrtest::childProcess(world.env);
    second->setProcessChannelMode(QProcess::MergedChannels);
    second->start(RunWorldProcesses::binary("Dismora"), {});
    ASSERT_TRUE(second->waitForFinished(RunWorldProcesses::kStartMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAll().contains("its window was brought to the front"));
    EXPECT_TRUE(x11test::waitUntil([&] { return viewable(main) && !hasState(main, "_NET_WM_STATE_HIDDEN"); }))
        << "the main window stays minimised";
    EXPECT_TRUE(world.dismoraRuns());
}

}  // namespace
