// The game settings page driven as a user would: what each control posts,
// the read-backs, and the messages that tell of a refused change.
#include "Dismora/settings_ui/GameSettings.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/tests/AppFixture.h"
#include "Dismora/tests/PageTestSupport.h"
#include "testsupport/Screenshots.h"
#include "util/Clock.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Runs the page against one default monitor on a hand-driven clock. Tests feed it replies, operate
// its controls, then compare the recorded postings, so the 3, 5 and 10 s waits pass without real
// delay.
class GamePageTest : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Installed before the delegate and the page exist, so their timers count in manual's time
        // and advance can fire them.
        clock = std::make_unique<dmr::ScopedClock>(manual);
        loadWorld({dmrtest::MonitorSpec{}});
        makeDelegate();
        launchAndInitialise();
        record({"CmdUpdateMonitorGameSetting"});
        page = std::make_unique<GameSettings>();
        page->resize(640, 420);
        page->show();
        // Drops what building and showing the page posted, so a test's first check sees just its
        // own actions.
        posted.clear();
    }
    void TearDown() override
    {
        // The page is destroyed while the manual clock is still in place, and the base fixture is
        // torn down last.
        page.reset();
        clock.reset();
        AppFixture::TearDown();
    }
    // The defaults describe a page at rest: response time item 1, stabilizer at 50, and motion
    // blur 2, which means off.
    static QVariantMap reply(int freeSyncWord, int freeSync, int response = 1, int stabilizer = 50, int blur = 2)
    {
        return {{"currentResponseTime", response}, {"SupportedFreeSync", freeSyncWord}, {"currentFreeSync", freeSync},
                {"currentBlackStabilizer", stabilizer}, {"BlurMotionReduction", blur}};
    }
    // The posting expected for display 1. The command is a number, while the ID and the value
    // travel as text.
    static QVariantMap set(int command, const char* value)
    {
        return {{"MonitorID", "1"}, {"Command", command}, {"Value", value}};
    }
    // Empties posted as it reads, so each check covers what was sent since the previous one.
    QList<QVariantMap> sent() { return dmrtest::takeUserInfos(posted); }
    // The user opens the list, moves to the item and takes it with Return.
    void pick(QComboBox* box, int index)
    {
        box->showPopup();
        box->view()->setCurrentIndex(box->model()->index(index, 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // The user opens the list and closes it with Escape.
    void dismiss(QComboBox* box)
    {
        box->showPopup();
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QCoreApplication::processEvents();
    }
    // Moving the clock alone is not enough: the events are processed as well, so that work queued
    // by expired timers is done before the caller checks.
    void advance(std::chrono::milliseconds ms)
    {
        manual->advance(ms);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    std::unique_ptr<dmr::ScopedClock> clock;
    std::unique_ptr<GameSettings> page;
};

TEST_F(GamePageTest, FreeSyncItemsFollowTheModelWord)
{
    struct Case {
        int word;
        QStringList items;
        int pick;
        const char* value;
    };
    // The sent value is not the list index: in the three-item list index 2, "Extended", sends 3,
    // while in the two-item list index 1, "On", sends 1.
    const Case cases[] = {{0x4, {"Off", "Basic", "Extended"}, 2, "3"}, {0x0, {"Off", "On"}, 1, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        page->updateGameSettingsUIValue(reply(c.word, 0));
        QStringList items;
        for (int i = 0; i < page->freeSyncBox()->count(); ++i)
            items << page->freeSyncBox()->itemText(i);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(page->freeSyncBox()->currentIndex(), 0);
        pick(page->freeSyncBox(), c.pick);
        EXPECT_EQ(sent(), QList<QVariantMap>{set(248, c.value)});
        EXPECT_TRUE(delegate->m_bIsFreeSyncChanged);
        // Ten seconds clear the flag that the choice raised, and leave the next case to start with
        // it down.
        advance(10000ms);
        EXPECT_FALSE(delegate->m_bIsFreeSyncChanged);
    }
}

TEST_F(GamePageTest, ARefusedFreeSyncChangeShowsItsMessageLate)
{
    page->updateGameSettingsUIValue(reply(0x4, 0));
    pick(page->freeSyncBox(), 1);
    ASSERT_EQ(sent().size(), 1);
    page->updateUIOnGameSettingcmdStatus(248, 0);  // the monitor stays off
    // 100 ms short of the 3 s delay; the next step reaches it exactly, and the message then stands
    // for 5 s.
    advance(2900ms);
    EXPECT_TRUE(page->freeSyncMessage()->text().isEmpty());
    advance(100ms);
    EXPECT_FALSE(page->freeSyncMessage()->text().isEmpty());
    advance(5000ms);
    EXPECT_TRUE(page->freeSyncMessage()->text().isEmpty());

    // A display change within the first 3 s suppresses it.
    pick(page->freeSyncBox(), 2);
    page->updateUIOnGameSettingcmdStatus(248, 0);
    page->stopFreeSyncFlashTimer();
    // Unsuppressed, the message would stand from 3 s to 8 s, so an empty text at 4 s shows that it
    // was held back and not merely over.
    advance(4000ms);
    EXPECT_TRUE(page->freeSyncMessage()->text().isEmpty());
}

TEST_F(GamePageTest, ResponseTimeSendsOnlyAChangeAndFlashesARefusal)
{
    page->updateGameSettingsUIValue(reply(0, 0, 1));
    EXPECT_EQ(page->responseTimeBox()->currentText(), "Faster");
    // The reply's 1 selected this same index, so taking it again is no change.
    pick(page->responseTimeBox(), 1);
    EXPECT_TRUE(sent().isEmpty()) << "the item already shown";
    pick(page->responseTimeBox(), 3);
    EXPECT_EQ(sent(), QList<QVariantMap>{set(247, "3")});
    // The monitor was asked for 3 but reports 2: the box falls back to the reported item and the
    // message shows at once, without FreeSync's 3 s delay.
    page->updateUIOnGameSettingcmdStatus(247, 2);
    EXPECT_EQ(page->responseTimeBox()->currentText(), "Fast");
    EXPECT_FALSE(page->responseTimeMessage()->text().isEmpty());
    advance(5000ms);
    EXPECT_TRUE(page->responseTimeMessage()->text().isEmpty());

    // Unsupported: the row goes away.
    page->updateUIOnGameSettingcmdStatus(247, 255);
    EXPECT_TRUE(page->responseTimeBox()->isHidden());
}

TEST_F(GamePageTest, ListsClosedWithoutAChoiceSendNothingButPauseAutoPivot)
{
    // Before any reply neither list has a selection; after one, each shows an item.
    for (bool replied : {false, true}) {
        SCOPED_TRACE(replied);
        if (replied)
            page->updateGameSettingsUIValue(reply(0x4, 2));
        for (QComboBox* box : {page->responseTimeBox(), page->freeSyncBox()}) {
            dismiss(box);
            EXPECT_TRUE(sent().isEmpty());
            EXPECT_TRUE(delegate->m_bIsFreeSyncChanged);
            // 9900 ms and the 100 ms below make up the 10 s pause, so the next list starts with
            // the flag down again.
            advance(9900ms);
            EXPECT_TRUE(delegate->m_bIsFreeSyncChanged);
            advance(100ms);
            EXPECT_FALSE(delegate->m_bIsFreeSyncChanged);
        }
    }
}

// Each closing of a list starts a 10 s one-shot of its own: a later closing
// does not put off the clearing that an earlier one started.
TEST_F(GamePageTest, EachListClosingClearsTheFlagTenSecondsAfterItself)
{
    struct Step {
        int atMs;       // time since the first closing
        QComboBox* closed;  // the list closed then, or none
        bool flagAfter;
    };
    // The closings at 0, 4000 and 12000 ms clear the flag at 10000, 14000 and 22000 ms. The one at
    // 12000 raises it for just 2 s, because the timer from 4000 then runs out.
    const Step steps[] = {
        {0, page->responseTimeBox(), true},  {4000, page->freeSyncBox(), true}, {9900, nullptr, true},
        {10000, nullptr, false},             {12000, page->freeSyncBox(), true}, {13900, nullptr, true},
        {14000, nullptr, false},             {22000, nullptr, false},
    };
    int now = 0;
    for (const Step& s : steps) {
        // The table holds absolute times, so the clock moves by the difference: from 4000 to 9900
        // it advances 5900 ms.
        advance(std::chrono::milliseconds(s.atMs - now));
        now = s.atMs;
        if (s.closed)
            dismiss(s.closed);
        EXPECT_EQ(delegate->m_bIsFreeSyncChanged, s.flagAfter) << "at " << s.atMs << " ms";
    }
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(GamePageTest, BlackStabilizerStepsStayWithinTheMonitorsRange)
{
    struct Case {
        int position;
        bool plus;
        QList<QVariantMap> sent;
    };
    // The slider runs from 0 to 100 and the command from 0 to 20: a plus at 95 reaches 100 and
    // sends 20, a minus at 5 sends 0. At either end nothing is sent.
    const Case cases[] = {
        {95, true, {set(249, "20")}}, {5, false, {set(249, "0")}}, {100, true, {}}, {0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The read-back is given in slider positions, not on the 0 to 20 scale of the command.
        page->updateUIOnGameSettingcmdStatus(249, static_cast<std::uint16_t>(c.position));
        CustomImageButton* button = c.plus ? page->blackStabilizerPlus() : page->blackStabilizerMinus();
        // The button is live exactly when pressing it would send something. Its handler is called
        // directly below, so the limit is tested in the handler too, even with the button
        // disabled.
        EXPECT_EQ(button->isEnabled(), !c.sent.isEmpty());
        page->show();
        if (c.plus)
            page->onPlusButtonClick();
        else
            page->onMinusButtonClick();
        EXPECT_EQ(sent(), c.sent);
    }
    page->updateUIOnGameSettingcmdStatus(249, 35);
    page->blackStabilizerSlider()->setFocus();
    // One key press moves the slider by 1, from 35 to 36; 36 divided by 5 is sent as the whole
    // number 7.
    QTest::keyClick(page->blackStabilizerSlider(), Qt::Key_Right);
    EXPECT_EQ(sent(), QList<QVariantMap>{set(249, "7")});
    page->blackStabilizerSlider()->repaint();
    EXPECT_EQ(page->blackStabilizerSlider()->toolTip(), "36");
}

TEST_F(GamePageTest, MotionBlurButtonTogglesAndFlashesARefusal)
{
    page->updateGameSettingsUIValue(reply(0, 0, 1, 50, 2));
    EXPECT_FALSE(page->isMotionBlurOn());
    QTest::mouseClick(page->motionBlurButton(), Qt::LeftButton);
    // The button switches at once, before the monitor has answered; the read-back of 2 below then
    // turns it off again.
    EXPECT_TRUE(page->isMotionBlurOn());
    EXPECT_EQ(sent(), QList<QVariantMap>{set(250, "1")});
    page->updateUIOnGameSettingcmdStatus(250, 2);
    EXPECT_FALSE(page->isMotionBlurOn());
    EXPECT_FALSE(page->motionBlurMessage()->text().isEmpty());
    advance(5000ms);
    EXPECT_TRUE(page->motionBlurMessage()->text().isEmpty());
    EXPECT_TRUE(page->grab().save(dmrtest::screenshotPath(QStringLiteral("GamePage.png"))));

    // A blur value of 0 means the monitor has no such feature, as opposed to 2 for off. The
    // handler is called directly because a hidden button cannot be clicked, and it must send
    // nothing.
    page->updateGameSettingsUIValue(reply(0, 0, 1, 50, 0));
    EXPECT_TRUE(page->motionBlurButton()->isHidden());
    page->onBtnMotionBlurReductionClick();
    EXPECT_TRUE(sent().isEmpty());
}

}  // namespace
