// The application as it starts anew after a restart, a process of its own
// over the agents the test's world runs: nothing it learns about the
// monitors' layouts comes from an earlier run's windows. The restart test
// starts it in its own environment, one case per run.
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"
#include "Dismora/presets_ui/MonitorSelectionWindowController.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSplitViewButton.h"
#include "Dismora/tests/AgentsFixture.h"
#include "Dismora/tests/RestartWorld.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace {

constexpr int kTimeoutMs = dmrtest::AgentsFixture::kTimeoutMs;

class RestartedApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        for (const char* name : {"UpdateScreenSplitView", "ApplicationPosition", "applicationPositionSender"}) {
            dmr::DistributedNotificationCenter::defaultCenter()->observe(
                QString::fromLatin1(name), &recorder,
                [this](const QString& n, const QString&, const QVariantMap& info) { posts.append({n, info}); });
        }
        dmrtest::startApplication(delegate, kTimeoutMs);
        ASSERT_FALSE(HasFatalFailure());
        // Both agents' layout engines run (each says so when it starts).
        ASSERT_TRUE(spinUntil(
            [this] {
                QStringList reported;
                for (const QVariantMap& report : postsOf("UpdateScreenSplitView"))
                    reported.append(report.value("MonitorID").toString());
                return reported.contains(QLatin1String("1")) && reported.contains(QLatin1String("2"));
            },
            kTimeoutMs));
        window().window()->setGeometry(100, 80, 900, 600);
        window().window()->show();
        // The agents restored the first monitor's four regions and the
        // second one's six; the window learns them from the agents alone.
        ASSERT_TRUE(spinUntil(
            [] {
                return window().getScreenSplitModeOfMonitor(1) == QLatin1String("Quad")
                       && window().getScreenSplitModeOfMonitor(2) == QLatin1String("Six_3_2");
            },
            kTimeoutMs))
            << window().getScreenSplitModeOfMonitor(1).toStdString() << " "
            << window().getScreenSplitModeOfMonitor(2).toStdString();
        window().loadDesiredView(1);
        page = window().screenSplitPage();
        ASSERT_TRUE(spinUntil([this] { return page->layoutButton(10)->isChecked(); }, kTimeoutMs));
    }
    void TearDown() override
    {
        if (delegate)
            delegate->applicationWillTerminate();
        delegate.reset();
        dmr::DistributedNotificationCenter::defaultCenter()->removeObservers(&recorder);
    }

    static DMRMainWindowController& window() { return DMRMainWindowController::sharedDMRMainWindowController(); }
    QList<QVariantMap> postsOf(const char* name) const { return dmrtest::postsNamed(posts, name); }

    std::unique_ptr<AppDelegate> delegate;
    ScreenSplitViewController* page = nullptr;
    QObject recorder;
    QList<QPair<QString, QVariantMap>> posts;
};

TEST_F(RestartedApplication, PositionWindowShowsAndKeepsTheAgentsAssignment)
{
    QTest::mouseClick(page->positionButton(), Qt::LeftButton);
    ApplicationPositionWindowController* apw = page->readAppPositionWindowController();
    ASSERT_TRUE(apw);
    EXPECT_EQ(apw->screenPartition(), 4);
    const QStringList shown{"Firefox ESR", "Text Editor", "None", "Terminal"};
    auto regions = [apw] {
        QStringList out;
        for (int region = 1; region <= 4; ++region)
            out.append(apw->popUp(region)->isHidden() ? QString() : apw->popUp(region)->currentText());
        return out;
    };
    EXPECT_TRUE(spinUntil([&] { return regions() == shown; }, kTimeoutMs)) << regions().join(u',').toStdString();

    // The chooser offers the first monitor and refuses the one in six regions.
    posts.clear();
    QTest::mouseClick(apw->changeMonitorButton(), Qt::LeftButton);
    MonitorSelectionWindowController* chooser = apw->chooser();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->monitorButton(1)->isEnabled());
    EXPECT_FALSE(chooser->monitorButton(2)->isEnabled());
    QTest::mouseClick(chooser->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([apw] { return !apw->chooser(); }, kTimeoutMs));

    QTest::mouseClick(apw->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !page->readAppPositionWindowController(); }, kTimeoutMs));
    // Both applies, before the chooser and at the close, send what the agent keeps.
    ASSERT_TRUE(spinUntil([this] { return postsOf("ApplicationPosition").size() == 2; }, kTimeoutMs));
    for (const QVariantMap& sent : postsOf("ApplicationPosition"))
        EXPECT_EQ(sent.value("Value").toString(), dmrtest::kKeptPositions);

    // Asked after the close, the agent answers what it keeps now.
    delegate->postToAgents(QStringLiteral("NotifyToUpdateAppPosData"), {{QStringLiteral("MonitorID"), QStringLiteral("1")}});
    ASSERT_TRUE(spinUntil([this] { return !postsOf("applicationPositionSender").isEmpty(); }, kTimeoutMs));
    EXPECT_EQ(postsOf("applicationPositionSender").last().value("Value").toString(), dmrtest::kKeptPositions);
}

TEST_F(RestartedApplication, ApplyAllRecordsTheRestoredLayoutForEveryMonitor)
{
    posts.clear();
    QTest::mouseClick(page->applyAllButton(), Qt::LeftButton);
    EXPECT_EQ(window().getScreenSplitModeOfMonitor(1), QStringLiteral("Quad"));
    EXPECT_EQ(window().getScreenSplitModeOfMonitor(2), QStringLiteral("Quad"));
    // Each agent took the first monitor's layout and said so.
    ASSERT_TRUE(spinUntil([this] { return postsOf("UpdateScreenSplitView").size() >= 2; }, kTimeoutMs));
    for (const QVariantMap& report : postsOf("UpdateScreenSplitView"))
        EXPECT_EQ(report.value("Value").toString(), QStringLiteral("Quad")) << report.value("MonitorID").toString().toStdString();
}

}  // namespace
