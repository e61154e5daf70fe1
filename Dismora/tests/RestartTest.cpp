// Layouts and application positions around a restart of the application:
// the user's first run with real agents in this process, then the restarted
// application as a process of its own over the agents it starts again, so
// that nothing this process's windows recorded can stand in for what the
// agents restored.
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSplitViewButton.h"
#include "Dismora/tests/AgentsFixture.h"
#include "Dismora/tests/RestartWorld.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"

#include <QTest>

namespace {

using dmrtest::MonitorSpec;

constexpr int kRunMs = 180000;

class RestartTest : public dmrtest::AgentsFixture {
protected:
    // The texts the agents keep in their shared settings under key, one per
    // display entry, empty ones left out, sorted.
    static QStringList agentStore(const char* key)
    {
        QStringList out;
        const QString file = QString::fromStdString(dmr::Paths::agentSettingsFile());
        for (const QVariant& entry : PlistFile::getDataFromPath(file, QString::fromLatin1(key)).toList()) {
            for (const QVariant& value : entry.toMap()) {
                if (!value.toString().isEmpty())
                    out.append(value.toString());
            }
        }
        out.sort();
        return out;
    }

    // One case of the restarted application, run as a process of its own in
    // this test's environment (its bus, its world, its HOME).
    static bool runRestarted(const char* testCase)
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QStringLiteral(DMR_BINARY_DIR "/tests/dmr_dismora_restarted_app"),
                  {QStringLiteral("--gtest_filter=RestartedApplication.%1").arg(QLatin1String(testCase))});
        return run.waitForStarted() && run.waitForFinished(kRunMs) && run.exitStatus() == QProcess::NormalExit
               && run.exitCode() == 0;
    }

};

TEST_F(RestartTest, TheNextStartShowsAndKeepsWhatTheAgentsRestored)
{
    start({MonitorSpec{}, dmrtest::secondMonitor()}, dmrtest::installedApplications());
    ASSERT_FALSE(HasFatalFailure());
    window().window()->setGeometry(100, 80, 900, 600);
    window().window()->show();
    window().loadDesiredView(1);
    ScreenSplitViewController* page = window().screenSplitPage();

    // The second monitor in six regions, the first in four with an
    // application for three of them.
    window().onMonitorChange(1);
    ASSERT_EQ(delegate->m_cCurrentDisplayID, 2u);
    QTest::mouseClick(page->layoutButton(12), Qt::LeftButton);
    window().onMonitorChange(0);
    ASSERT_EQ(delegate->m_cCurrentDisplayID, 1u);
    QTest::mouseClick(page->layoutButton(10), Qt::LeftButton);
    MonitorSettingsStore::saveApplicationPosEditList(delegate->m_cObjDMR_Plist_Path, delegate->getStorageID(1),
                                                     dmrtest::positionEditList());
    QTest::mouseClick(page->positionButton(), Qt::LeftButton);
    ApplicationPositionWindowController* apw = page->readAppPositionWindowController();
    ASSERT_TRUE(apw);
    ASSERT_EQ(apw->screenPartition(), 4);
    dmrtest::choose(apw->popUp(1), QStringLiteral("Firefox ESR"));
    dmrtest::choose(apw->popUp(2), QStringLiteral("Text Editor"));
    dmrtest::choose(apw->popUp(4), QStringLiteral("Terminal"));
    QTest::mouseClick(apw->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return agentStore("ApplicationPositionLayerValue") == QStringList{dmrtest::kKeptPositions}; },
                          kTimeoutMs))
        << agentStore("ApplicationPositionLayerValue").join(u' ').toStdString();
    ASSERT_TRUE(spinUntil([] { return agentStore("ScreenSplitMode") == QStringList{"Quad", "Six_3_2"}; }, kTimeoutMs))
        << agentStore("ScreenSplitMode").join(u' ').toStdString();
    stopDelegate();

    // Opening and closing the position window after the restart shows the
    // agent's assignment and leaves it as it was.
    EXPECT_TRUE(runRestarted("PositionWindowShowsAndKeepsTheAgentsAssignment"));
    EXPECT_EQ(agentStore("ApplicationPositionLayerValue"), QStringList{dmrtest::kKeptPositions});
    EXPECT_EQ(agentStore("ScreenSplitMode"), (QStringList{"Quad", "Six_3_2"}));

    // Apply-all after the restart spreads the first monitor's real layout.
    EXPECT_TRUE(runRestarted("ApplyAllRecordsTheRestoredLayoutForEveryMonitor"));
    EXPECT_EQ(agentStore("ScreenSplitMode"), (QStringList{"Quad", "Quad"}));
}

}  // namespace
