// The backdrop over the main window: translucent black where the desktop
// blends windows, the grey it would give where it does not.
#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"
#include "testsupport/QtTestApp.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

TEST(SettingUIBackGroundWindows, GreyWithoutTranslucencyAndTranslucentBlackWithIt)
{
    ensureQtApp();
    QWidget main;
    main.resize(400, 300);
    QPalette palette = main.palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    main.setPalette(palette);
    struct Case {
        bool translucent;
        double opacity;
        QColor painted;
    };
    const Case cases[] = {
        {true, SettingUIBackGroundWindows::kOpacity, Qt::black},
        {false, 1.0, QColor(94, 94, 94)},
    };
    for (const Case& c : cases) {
        SettingUIBackGroundWindows backdrop(&main, c.translucent);
        EXPECT_EQ(backdrop.size(), main.size());
        EXPECT_DOUBLE_EQ(backdrop.windowOpacity(), c.opacity) << c.translucent;
        const QImage shot = backdrop.grab().toImage();
        if (!c.translucent)
            shot.save(QStringLiteral(DMR_BINARY_DIR "/SettingUIBackGroundWindows-grey.png"));
        EXPECT_EQ(shot.pixelColor(200, 150).rgb(), c.painted.rgb()) << c.translucent;
    }
}

// Nothing composites the offscreen platform's windows: the backdrop is the
// grey, whatever serves the monitors.
TEST(SettingUIBackGroundWindows, OffscreenTheBackdropIsTheGrey)
{
    ensureQtApp();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "runs on the offscreen platform, not " << QGuiApplication::platformName().toStdString();
    EXPECT_FALSE(SettingUIBackGroundWindows::desktopBlends());
    QWidget main;
    main.resize(400, 300);
    SettingUIBackGroundWindows backdrop(&main);
    EXPECT_DOUBLE_EQ(backdrop.windowOpacity(), 1.0);
}
