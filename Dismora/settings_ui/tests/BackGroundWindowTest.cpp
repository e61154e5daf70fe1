// The grey over the main window: painted inside the main window, so that it
// darkens what lies beneath it whatever composites the desktop, one grey
// however many are up, and a main window that passes the pointer and the
// keyboard on to its top popup.
#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/Screenshots.h"

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Backdrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.resize(400, 300);
        main.setObjectName(QStringLiteral("main"));
        main.setStyleSheet(QStringLiteral("#main { background: #ececec; } #pink { background: #ec3868; }"));
        pink = new QWidget(&main);
        pink->setObjectName(QStringLiteral("pink"));
        pink->setAttribute(Qt::WA_StyledBackground);
        pink->setGeometry(20, 20, 100, 40);
    }

    // A popup as the application makes them: a child window of the main window.
    QWidget* popup()
    {
        auto* w = new QWidget(&main, Qt::Tool | Qt::FramelessWindowHint);
        w->resize(120, 80);
        w->show();
        return w;
    }

    // The application before the first widget.
    bool app = (ensureQtApp(), true);
    QWidget main;
    QWidget* pink = nullptr;
};

TEST_F(Backdrop, DarkensWhatLiesBeneathItOnce)
{
    auto* backdrop = new SettingUIBackGroundWindows(&main);
    EXPECT_FALSE(backdrop->isWindow());
    EXPECT_FALSE(backdrop->isVisible());
    main.show();
    backdrop->cover();
    EXPECT_EQ(backdrop->geometry(), main.rect());
    main.resize(500, 350);
    EXPECT_EQ(backdrop->geometry(), main.rect());

    struct Case {
        const char* what;
        QPoint at;
        QColor seen;  // black at 0.6 over it
    } cases[] = {
        {"the main window's background", {300, 200}, {94, 94, 94}},
        {"a widget on it", {50, 30}, {94, 22, 42}},
    };
    QImage shot = main.grab().toImage();
    shot.save(dmrtest::screenshotPath(QStringLiteral("SettingUIBackGroundWindows.png")));
    // A second grey over the first (a popup opened from a popup).
    auto* second = new SettingUIBackGroundWindows(&main);
    second->cover();
    const QImage twice = main.grab().toImage();
    int rows = 0;
    for (const Case& c : cases) {
        ++rows;
        EXPECT_EQ(QColor(shot.pixel(c.at)), c.seen) << c.what;
        EXPECT_EQ(QColor(twice.pixel(c.at)), c.seen) << c.what << ", two greys";
    }
    EXPECT_EQ(rows, 2);
}

TEST_F(Backdrop, HandsTheKeyboardToTheTopPopup)
{
    auto* backdrop = new SettingUIBackGroundWindows(&main);
    main.show();
    backdrop->cover();
    EXPECT_EQ(backdrop->topPopup(), nullptr);
    QWidget* first = popup();
    QWidget* second = popup();
    // Whether the keyboard, asked for by one window, ends at another.
    const auto endsAt = [](QWidget* asked, QWidget* expected) {
        asked->activateWindow();
        return QTest::qWaitFor([expected] { return QGuiApplication::focusWindow() == expected->windowHandle(); });
    };
    // None has been active yet: the one opened last takes the keyboard from
    // the main window.
    EXPECT_TRUE(endsAt(&main, second));
    // The user went to the first popup, then to the grey main window.
    ASSERT_TRUE(endsAt(first, first));
    EXPECT_TRUE(endsAt(&main, first));
    // That one closed: the other is on top again.
    first->hide();
    EXPECT_TRUE(endsAt(&main, second));
    // Without the grey the main window keeps the keyboard, also once the
    // events the activation queued have run.
    backdrop->hide();
    ASSERT_TRUE(endsAt(&main, &main));
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), main.windowHandle());
}

// Keys sent to the grey main window, such as the user's Tab, Tab, space on a
// control beneath the grey, go nowhere, its shortcuts among them; its popup
// opened over it takes the keyboard as it shows. Without the grey the same
// keys work the control.
TEST_F(Backdrop, TheGreyMainWindowTakesNoKey)
{
    auto* button = new QPushButton(QStringLiteral("layout"), &main);
    button->setCheckable(true);
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), &main);
    int shortcuts = 0;
    QObject::connect(shortcut, &QShortcut::activated, [&shortcuts] { ++shortcuts; });
    auto* backdrop = new SettingUIBackGroundWindows(&main);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    button->setFocus();
    backdrop->cover();
    QWidget* opened = popup();
    EXPECT_TRUE(QTest::qWaitFor([opened] { return QGuiApplication::focusWindow() == opened->windowHandle(); }))
        << "the popup opened over the grey has no keyboard";

    struct Case {
        const char* what;
        bool grey;
        bool toggled;
        int shortcuts;
    } cases[] = {{"grey", true, false, 0}, {"no grey", false, true, 1}};
    int rows = 0;
    for (const Case& c : cases) {
        ++rows;
        backdrop->setVisible(c.grey);
        button->setChecked(false);
        shortcuts = 0;
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(main.windowHandle(), Qt::Key_F5);
        EXPECT_EQ(button->isChecked(), c.toggled) << c.what;
        EXPECT_EQ(shortcuts, c.shortcuts) << c.what;
    }
    EXPECT_EQ(rows, 2);
}

}  // namespace
