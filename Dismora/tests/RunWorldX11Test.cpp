// Dismora on the run world, on a private X display with openbox: the start-up
// offer comes up over the main window in every fresh start, with the
// keyboard, also once the main window's first moment on top has passed; a
// second start brings back the first one's minimised window, with its popup
// above it; a popup takes the keyboard as it opens and stays above the grey
// main window whatever the user clicks, and closes, with and without a
// compositing manager (xcompmgr); the main window keeps its size through the
// tutorial.
#include "Dismora/tests/RunWorldProcesses.h"
#include "platform/windows/tests/X11Desktop.h"
#include "testsupport/Screenshots.h"

#include <QImage>

#include <algorithm>
#include <functional>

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
        if (compositor > 0) {
            ::kill(compositor, SIGTERM);
            ::waitpid(compositor, nullptr, 0);
        }
        X11Desktop::TearDown();
    }

    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root; }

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

    // The client area of a window in root coordinates.
    QRect frameOf(xcb_window_t w)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0), nullptr);
        const QRect frame = size && at ? QRect(at->dst_x, at->dst_y, size->width, size->height) : QRect();
        std::free(size);
        std::free(at);
        return frame;
    }

    // What the screen shows in area, as the user sees it: with a compositing
    // manager, what it has painted.
    QImage screen(const QRect& area)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            conn,
            xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), ~0U),
            nullptr);
        QImage image;
        if (reply && xcb_get_image_data_length(reply) >= area.width() * area.height() * 4)
            image = QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    }

    void click(const QPoint& at)
    {
        EXPECT_EQ(x11test::run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
                               display),
                  0);
    }

    xcb_window_t activeWindow()
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t active = XCB_WINDOW_NONE;
        if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4)
            active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return active;
    }

    // Returns once the window manager has handled everything sent to it
    // before, such as the clicks on a window: it answers a frame-extents
    // request in turn.
    bool windowManagerCaughtUp()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        const xcb_window_t probe = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = probe;
        request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(conn, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        xcb_flush(conn);
        const bool answered = x11test::waitUntil([&] {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                conn, xcb_get_property(conn, 0, probe, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
            const bool has = reply && reply->type == XCB_ATOM_CARDINAL;
            std::free(reply);
            return has;
        });
        xcb_destroy_window(conn, probe);
        xcb_flush(conn);
        return answered;
    }

    // Whether a compositing manager holds the screen.
    bool compositing()
    {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            conn, xcb_get_selection_owner(conn, atom("_NET_WM_CM_S0")), nullptr);
        const bool held = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return held;
    }

    // xcompmgr on the desktop, or none; it holds the screen once it composites.
    void setCompositor(bool on)
    {
        if (on && compositor < 0) {
            compositor = x11test::spawn({"xcompmgr"}, display);
            ASSERT_TRUE(x11test::waitUntil([&] { return compositing(); })) << "xcompmgr did not take the screen";
        } else if (!on && compositor > 0) {
            ::kill(compositor, SIGTERM);
            ::waitpid(compositor, nullptr, 0);
            compositor = -1;
            ASSERT_TRUE(x11test::waitUntil([&] { return !compositing(); }));
        }
    }

    // What the tests click on the main window, found on the screen by its
    // looks, relative to the main window: the top bar's buttons (light on
    // the bar's dark grey) left to right, and the screen-split page's
    // Application Position button, the one pink button on the right half.
    struct Buttons {
        std::vector<QRect> topBar;
        QRect position;
    };
    Buttons buttonsOf(const QRect& main)
    {
        const QImage shot = screen(main);
        Buttons found;
        if (shot.isNull())
            return found;
        const int barRow = 15;
        int start = -1;
        for (int x = 0; x <= shot.width(); ++x) {
            const bool bar = x == shot.width() || shot.pixel(x, barRow) == qRgb(43, 43, 43);
            if (!bar && start < 0)
                start = x;
            if (bar && start >= 0) {
                // The title's letters are narrower.
                if (x - start >= 40)
                    found.topBar.emplace_back(start, barRow, x - start, 1);
                start = -1;
            }
        }
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = shot.width() / 2; x < shot.width(); ++x) {
                if (shot.pixel(x, y) == kPink)
                    found.position |= QRect(x, y, 1, 1);
            }
        }
        return found;
    }

    // Where the main window's preview of its layout lies in shot: its black
    // frame, rows of it wider than any letter.
    static QRect previewOf(const QImage& shot)
    {
        QRect found;
        for (int y = 0; y < shot.height(); ++y) {
            int run = 0;
            for (int x = 0; x < shot.width(); ++x) {
                run = shot.pixel(x, y) == qRgb(16, 16, 16) ? run + 1 : 0;
                if (run >= 100)
                    found |= QRect(x - run + 1, y, run, 1);
            }
        }
        return found;
    }

    // Dismora started, its start-up offer closed through the command line;
    // answers the main window and what the tests click on it.
    Buttons startWithoutOffer(xcb_window_t* main)
    {
        world.startDismora();
        EXPECT_TRUE(world.waitForOffer()) << world.log().toStdString();
        closeThroughTheCommandLine(kOffer);
        Buttons buttons;
        EXPECT_TRUE(x11test::waitUntil([&] {
            if (levelOf(kMain, main) < 0 || hasState(*main, "_NET_WM_STATE_ABOVE"))
                return false;
            buttons = buttonsOf(frameOf(*main));
            return buttons.topBar.size() == 3 && buttons.position.width() > 20;
        })) << "the main window's buttons were not found";
        return buttons;
    }

    // The command line closes Dismora's popups.
    void closeThroughTheCommandLine(const QString& popup)
    {
        EXPECT_EQ(world.cli({QStringLiteral("-c"), QStringLiteral("ping")}).out.toStdString(),
                  "Dismora is available.\n");
        EXPECT_TRUE(x11test::waitUntil([&] { return levelOf(popup) < 0; })) << popup.toStdString();
    }

    // The popup named name is Dismora's top window, above its main window.
    bool onTop(const QString& name)
    {
        const int level = levelOf(name);
        return level > levelOf(kMain) && level == static_cast<int>(stacking().size()) - 1;
    }

    static constexpr QRgb kPink = qRgb(236, 56, 104);
    pid_t compositor = -1;
    const QString kPosition = QStringLiteral("Application Position");
    const QString kSettings = QStringLiteral("Settings");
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
        EXPECT_TRUE(x11test::waitUntil([&] { return activeWindow() == offer; })) << "the offer has no keyboard";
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

// A popup opened over the grey main window takes the keyboard as it opens,
// before any click, and the keys the user then types (Tab, Tab, space) change
// nothing behind it. Whatever the user clicks on the grey main window, its
// popup stays on top and closes with its close button and with Escape; the
// grey lets the main window show through, darker, with or without a
// compositing manager.
TEST_F(RunWorldX11Test, APopupStaysAboveItsGreyAndClosesWhateverTheUserClicks)
{
    if (!x11test::onPath("xcompmgr"))
        GTEST_SKIP() << "xcompmgr is not installed (scripts/setup installs it)";
    xcb_window_t main = XCB_WINDOW_NONE;
    const Buttons buttons = startWithoutOffer(&main);
    ASSERT_FALSE(HasFailure());
    const QRect mainFrame = frameOf(main);
    const QPoint positionButton = buttons.position.center();
    const QPoint settingsButton = buttons.topBar.at(buttons.topBar.size() - 2).center();
    // Black at 0.6 over the Application Position button: disabled while its
    // own popup is up, pink under the settings window.
    const QColor greyedDisabled(68, 68, 70);
    const QColor greyedPink(94, 22, 42);
    struct Case {
        const char* what;
        const QString& popup;
        const QPoint& opener;
        const QColor& greyed;
        bool compositor;
        bool escape;
    };
    const Case cases[] = {
        {"application position, no compositor, the close button", kPosition, positionButton, greyedDisabled, false,
         false},
        {"application position, no compositor, Escape", kPosition, positionButton, greyedDisabled, false, true},
        {"application position, compositor, the close button", kPosition, positionButton, greyedDisabled, true, false},
        {"application position, compositor, Escape", kPosition, positionButton, greyedDisabled, true, true},
        {"settings, no compositor, Escape", kSettings, settingsButton, greyedPink, false, true},
        {"settings, compositor, the close button", kSettings, settingsButton, greyedPink, true, false},
    };
    auto run = [&](const Case& c) {
        setCompositor(c.compositor);
        ASSERT_FALSE(HasFatalFailure());
        // The layout the main window keeps, as its preview shows it before
        // the popup, to hold against it once the popup has gone: painted
        // alike twice in a row (a compositing manager that has just taken
        // the screen paints it anew).
        QImage before;
        QRect preview;
        QImage last;
        ASSERT_TRUE(x11test::waitUntil([&] {
            before = screen(mainFrame);
            preview = previewOf(before);
            const QImage shown = preview.width() > 20 ? before.copy(preview) : QImage();
            const bool settled = !shown.isNull() && shown == last;
            last = shown;
            return settled;
        })) << "the main window's preview was not found";
        click(mainFrame.topLeft() + c.opener);
        xcb_window_t popup = XCB_WINDOW_NONE;
        ASSERT_TRUE(x11test::waitUntil([&] { return levelOf(c.popup, &popup) >= 0 && viewable(popup); }));
        const QRect frame = frameOf(popup);
        EXPECT_TRUE(x11test::waitUntil([&] { return activeWindow() == popup; }))
            << "active: " << activeWindow() << ", popup: " << popup;
        // Into the popup; Dismora takes them before the clicks below.
        EXPECT_EQ(x11test::run({"xdotool", "key", "Tab", "Tab", "space"}, display), 0);
        ASSERT_TRUE(x11test::waitUntil([&] { return levelOf(c.popup) >= 0; })) << "the keys closed the popup";
        // The user clicks the grey main window, then its Menu button.
        const QPoint onMain = mainFrame.topLeft() + QPoint(100, 400);
        const QPoint onMenu = mainFrame.topLeft() + buttons.topBar.back().center();
        for (const QPoint& at : {onMain, onMenu, mainFrame.topLeft() + positionButton})
            ASSERT_FALSE(frame.contains(at)) << "the popup covers what the test clicks or looks at";
        click(onMain);
        click(onMenu);
        // The window manager has raised and activated the main window for
        // the clicks; the grey hands the keyboard back to the popup on top.
        ASSERT_TRUE(windowManagerCaughtUp());
        EXPECT_TRUE(x11test::waitUntil([&] { return activeWindow() == popup && onTop(c.popup); }))
            << "active: " << activeWindow() << ", popup: " << popup << "; popup at " << levelOf(c.popup)
            << ", main window at " << levelOf(kMain) << " of " << stacking().size();
        const QImage shot = screen(mainFrame);
        shot.save(dmrtest::screenshotPath(
            QStringLiteral("RunWorldX11-grey-%1-%2.png")
                .arg(c.popup == kPosition ? QStringLiteral("position") : QStringLiteral("settings"),
                     c.compositor ? QStringLiteral("compositor") : QStringLiteral("no-compositor"))));
        const QColor seen = shot.pixelColor(positionButton);
        EXPECT_LE(std::abs(seen.red() - c.greyed.red()) + std::abs(seen.green() - c.greyed.green())
                      + std::abs(seen.blue() - c.greyed.blue()),
                  9)
            << "the grey shows " << seen.name().toStdString() << " over the Application Position button";

        if (c.escape)
            EXPECT_EQ(x11test::run({"xdotool", "key", "Escape"}, display), 0);
        else
            click(frame.topLeft() + QPoint(frame.width() - 20, 20));
        EXPECT_TRUE(x11test::waitUntil([&] { return levelOf(c.popup) < 0; })) << "the popup stays open";
        // The main window is handed back as it was: its button pink again,
        // its layout not changed by the keys.
        EXPECT_TRUE(x11test::waitUntil([&] { return screen(mainFrame).pixel(positionButton) == kPink; }));
        EXPECT_TRUE(x11test::waitUntil([&] { return screen(mainFrame).copy(preview) == before.copy(preview); }))
            << "the layout changed behind the popup";
        if (levelOf(c.popup) >= 0)
            closeThroughTheCommandLine(c.popup);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c);
    }
}

// The tutorial's pictures lay out the picture page of the run world's
// monitor, with its auto pivot and firmware rows: the main window keeps its
// size, and the tutorial takes the keyboard (Escape closes it).
TEST_F(RunWorldX11Test, TheMainWindowKeepsItsSizeThroughTheTutorial)
{
    xcb_window_t main = XCB_WINDOW_NONE;
    const Buttons buttons = startWithoutOffer(&main);
    ASSERT_FALSE(HasFailure());
    const QRect mainFrame = frameOf(main);
    const QPoint tutorialTitle = mainFrame.topLeft() + QPoint(mainFrame.width() / 2, 15);
    click(mainFrame.topLeft() + buttons.topBar.front().center());
    // The tutorial's black title bar lies over the top bar.
    ASSERT_TRUE(x11test::waitUntil([&] {
        return screen(QRect(tutorialTitle, QSize(1, 1))).pixel(0, 0) == qRgb(0, 0, 0);
    })) << "the tutorial did not open";
    screen(mainFrame).save(dmrtest::screenshotPath(QStringLiteral("RunWorldX11-tutorial.png")));
    ASSERT_TRUE(windowManagerCaughtUp());
    EXPECT_EQ(frameOf(main).size(), mainFrame.size());
    EXPECT_EQ(x11test::run({"xdotool", "key", "Escape"}, display), 0);
    EXPECT_TRUE(x11test::waitUntil([&] { return buttonsOf(frameOf(main)).topBar.size() == 3; }))
        << "the tutorial stays open";
    EXPECT_EQ(frameOf(main).size(), mainFrame.size());
}

// A second start while a popup is open brings back the main window with that
// popup above it, for each kind of popup, the main window minimised where
// the popup lets it be (a firmware popup or the application positions keep
// it from being minimised), else under another application's window.
TEST_F(RunWorldX11Test, ASecondStartBringsBackTheGreyMainWindowWithItsPopupAboveIt)
{
    world.startDismora();
    ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
    Buttons buttons;
    xcb_window_t main = XCB_WINDOW_NONE;
    struct Case {
        const char* what;
        const QString& popup;
        std::function<void()> open;  // the start-up offer is open already
        bool minimise;
    };
    const Case cases[] = {
        {"the start-up offer", kOffer, [] {}, false},
        {"settings", kSettings,
         [&] { click(frameOf(main).topLeft() + buttons.topBar.at(buttons.topBar.size() - 2).center()); }, true},
        {"application position", kPosition, [&] { click(frameOf(main).topLeft() + buttons.position.center()); },
         false},
    };
    auto run = [&](const Case& c) {
        ASSERT_TRUE(&c.popup == &kOffer || buttons.topBar.size() == 3) << "the main window's buttons were not found";
        c.open();
        xcb_window_t popup = XCB_WINDOW_NONE;
        ASSERT_TRUE(x11test::waitUntil([&] { return levelOf(c.popup, &popup) >= 0 && viewable(popup); }));
        // After the main window's first moment on top, which no other
        // window would come over.
        ASSERT_TRUE(x11test::waitUntil(
            [&] { return levelOf(kMain, &main) >= 0 && !hasState(main, "_NET_WM_STATE_ABOVE"); }));
        xcb_window_t cover = XCB_WINDOW_NONE;
        if (c.minimise) {
            ASSERT_EQ(x11test::run({"xdotool", "windowminimize", std::to_string(main)}, display), 0);
            ASSERT_TRUE(
                x11test::waitUntil([&] { return hasState(main, "_NET_WM_STATE_HIDDEN") && !viewable(main); }));
        } else {
            cover = openWindow(0, 0, 1920, 1080);
            // The user brings it to the front: openbox may have opened it
            // under the active window.
            ASSERT_TRUE(x11test::waitUntil([&] {
                const std::vector<xcb_window_t> managed = stacking();
                return std::find(managed.begin(), managed.end(), cover) != managed.end();
            }));
            ASSERT_EQ(x11test::run({"xdotool", "windowactivate", std::to_string(cover)}, display), 0);
            ASSERT_TRUE(x11test::waitUntil([&] { return !stacking().empty() && stacking().back() == cover; }));
        }

        auto second = dmrtest::childProcess(world.env);
        second->setProcessChannelMode(QProcess::MergedChannels);
        second->start(RunWorldProcesses::binary("Dismora"), {});
        ASSERT_TRUE(second->waitForFinished(RunWorldProcesses::kStartMs));
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(x11test::waitUntil([&] { return viewable(main) && !hasState(main, "_NET_WM_STATE_HIDDEN"); }))
            << "the main window stays minimised";
        EXPECT_TRUE(x11test::waitUntil([&] { return viewable(popup) && onTop(c.popup); }))
            << "popup at " << levelOf(c.popup) << ", main window at " << levelOf(kMain) << " of "
            << stacking().size();
        EXPECT_TRUE(x11test::waitUntil([&] { return activeWindow() == popup; })) << "the popup has no keyboard";
        if (cover != XCB_WINDOW_NONE) {
            xcb_destroy_window(conn, cover);
            xcb_flush(conn);
        }
        closeThroughTheCommandLine(c.popup);
        // The main window is handed back (no longer grey, its buttons seen
        // again): what the next rows click.
        ASSERT_TRUE(x11test::waitUntil([&] {
            buttons = buttonsOf(frameOf(main));
            return buttons.topBar.size() == 3 && buttons.position.width() > 20;
        })) << "the main window's buttons were not found";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c);
    }
    EXPECT_TRUE(world.dismoraRuns());
}

}  // namespace
