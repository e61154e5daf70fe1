// The self-drawn controls: where they put their parts, and what a user's
// clicks make them do.
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/settings_ui/controls/ControlGeometry.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "testsupport/QtTestApp.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace ControlGeometry;

// The rectangles follow from the first row's numbers. Centred, x is (100 - 40) / 2 = 30 and y is
// (30 - 14) / 2 = 8; the image title sits 2 lower, at 10, and its width is 100 - 30 - 15 = 55,
// while the layout title keeps the full 100. When centred the offsets are subtracted after
// truncation: for a 41 by 15 title with offsets 2 and 1, x is 29 - 2 = 27 and y is 7 - 1 = 6. Not
// centred, the x offset 12 is the position itself.
TEST(ControlGeometry, ImageAndLayoutButtonTitles)
{
    struct Case {
        double w, h, tw, th, ox, oy;
        bool centred;
        QRectF image, layout;
    };
    const Case cases[] = {
        {100, 30, 40, 14, 0, 0, true, {30, 10, 55, 30}, {30, 8, 100, 30}},
        {100, 30, 41, 15, 2, 1, true, {27, 8, 58, 30}, {27, 6, 100, 30}},
        {100, 30, 40, 14, 12, 0, false, {12, 10, 73, 30}, {12, 8, 100, 30}},
        // A centred title wider than the button starts left of it, truncated toward zero.
        {40, 20, 61, 14, 0, 0, true, {-10, 5, 35, 20}, {-10, 3, 40, 20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageButtonTitleRect(c.w, c.h, c.tw, c.th, c.ox, c.oy, c.centred), c.image) << c.w << " " << c.tw;
        EXPECT_EQ(layoutButtonTitleRect(c.w, c.h, c.tw, c.th, c.ox, c.oy, c.centred), c.layout) << c.w << " " << c.tw;
    }
}

TEST(ControlGeometry, SwitchKnobAndTitle)
{
    // The knob is one less than the height, 24 for 25, and keeps half a unit to the edge: on, x is
    // 60 - 24 - 0.5 = 35.5.
    EXPECT_EQ(switchKnobRect(60, 25, true), QRectF(35.5, 0.5, 24, 24));
    EXPECT_EQ(switchKnobRect(60, 25, false), QRectF(0.5, 0.5, 24, 24));
    // Here the limit W - H - 15 is 20, so a title of exactly 20 still counts as fitting and 21
    // does not. A fitting title has y = (25 - 14) / 2, truncated to 5, plus 3, and stands 5
    // further left when the switch is on.
    struct Case {
        double tw;
        bool on;
        QRectF title;
    };
    // W 60, H 25, title 14 high, centred.
    const Case cases[] = {
        {20, true, {15, 8, 40, 25}},
        {20, false, {20, 8, 40, 25}},
        {21, false, {25, 5, 35, 25}},  // wider than W - H - 15: right of the knob, no +3
    };
    for (const Case& c : cases)
        EXPECT_EQ(switchTitleRect(60, 25, c.tw, 14, 0, 0, true, c.on), c.title) << c.tw << " " << c.on;
}

TEST(ControlGeometry, SliderBarSplitsAtTheKnobCentre)
{
    // The knob's centre is 92 + 16 / 2 = 100, and that is where the parts meet.
    const QRectF bar(0, 10, 200, 4);
    const QRectF knob(92, 0, 16, 28);
    struct Case {
        double value;
        QRectF filled, pattern;
    };
    // The value decides only whether a part is there, not where the split lies: 50 and 0.001 give
    // the same rectangles. Exactly the minimum drops the filled part and exactly the maximum drops
    // the pattern. Both parts start 2 below the bar's top, at 12.
    const Case cases[] = {
        {50, {0, 12, 100, 4}, {100, 12, 100, 4}},
        {0, {}, {100, 12, 100, 4}},
        {0.001, {0, 12, 100, 4}, {100, 12, 100, 4}},
        {100, {0, 12, 100, 4}, {}},
    };
    for (const Case& c : cases) {
        const SliderBar parts = sliderBar(bar, knob, c.value, 0, 100);
        EXPECT_EQ(parts.filled, c.filled) << c.value;
        EXPECT_EQ(parts.pattern, c.pattern) << c.value;
    }
    // Never drawn enabled: zero rectangles, the pattern starts at 0.
    EXPECT_EQ(sliderBar({}, {}, 30, 0, 100).pattern, QRectF(0, 2, 0, 0));
    // The circle is as wide as the knob and centred in its height: (28 - 16) / 2 = 6.
    EXPECT_EQ(sliderKnobCircle(knob), QRectF(92, 6, 16, 16));
}

TEST(ControlGeometry, SliderToolTips)
{
    // Transparency is shown in whole tens, rounded down: 0.55 gives 50%, not 55% or 60%. The other
    // identifiers show the plain number.
    const std::pair<double, const char*> transparency[] = {{0.55, "Transparency: 50%"},
                                                            {1.0, "Transparency: 100%"},
                                                            {0.1, "Transparency: 10%"}};
    for (const auto& c : transparency)
        EXPECT_EQ(sliderToolTip("TRANSPARENCY_SLIDER_IDENTIFIER", c.first), QString::fromLatin1(c.second));
    EXPECT_EQ(sliderToolTip("MONITOR_CONTROL_BLACKSTABILIZER_IDENTIFIER", 7), "7");
    EXPECT_EQ(sliderToolTip("BRIGHTNESS", 42), "42");
}

TEST(ControlGeometry, ImageButtonLooks)
{
    struct Case {
        bool enabled, on, tracking, inside, pressed;
        ButtonLook look;
    };
    // The rows pin the order of precedence: disabled beats on, and on beats the pointer. Click and
    // Focus need both tracking and the pointer inside, so a press without tracking still looks
    // Normal.
    const Case cases[] = {
        {false, true, true, true, true, ButtonLook::Disabled}, {true, true, true, true, true, ButtonLook::Selected},
        {true, false, true, true, true, ButtonLook::Click},    {true, false, true, true, false, ButtonLook::Focus},
        {true, false, false, true, true, ButtonLook::Normal},  {true, false, true, false, false, ButtonLook::Normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageButtonLook(c.enabled, c.on, c.tracking, c.inside, c.pressed), c.look);

    struct LayoutCase {
        bool enabled, on, tracking, inside, pressed;
        LayoutLook look;
    };
    // Unlike the image button, a layout button that is on still answers the pointer, with a
    // highlighted twin of Click, Focus and Normal. Disabled again wins over the rest.
    const LayoutCase layout[] = {
        {false, true, true, true, true, LayoutLook::Disabled},
        {true, true, true, true, true, LayoutLook::HighlightedClick},
        {true, true, true, true, false, LayoutLook::HighlightedFocus},
        {true, true, false, true, true, LayoutLook::HighlightedNormal},
        {true, false, true, true, true, LayoutLook::Click},
        {true, false, true, true, false, LayoutLook::Focus},
        {true, false, true, false, false, LayoutLook::Normal},
    };
    for (const LayoutCase& c : layout)
        EXPECT_EQ(layoutButtonLook(c.enabled, c.on, c.tracking, c.inside, c.pressed), c.look);
}

namespace {

// Records what the controls post to the process-wide notification center. Only the details are
// kept, not the notification's name, so a test here tells posts apart by their keys and their
// count.
class ControlClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        for (const char* name : {"kCustomImageButtonActionNotification", "kCustomSwitchActionNotification"})
            LocalNotificationCenter::defaultCenter().observe(QString::fromLatin1(name), &context,
                                                             [this](const QVariantMap& info) { notes.append(info); });
    }
    QObject context;
    QList<QVariantMap> notes;
};

}  // namespace

TEST_F(ControlClicks, ImageButtonActsOncePerClickAndNeverWhenDisabled)
{
    CustomImageButton button;
    button.resize(80, 30);
    button.setText("Apply");
    button.ID = "apply";
    button.show();
    int actions = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&actions] { ++actions; });

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0], (QVariantMap{{"BUTTON_NAME", "Apply"}, {"BUTTON_ID", "apply"}}));
    EXPECT_FALSE(button.isChecked());  // a click never changes the state

    // A double click: one click, then the second press arriving as a double click.
    QTest::mouseClick(&button, Qt::LeftButton);
    // The click before this one has already brought the count to 2, so the double-click event must
    // add nothing.
    QTest::mouseDClick(&button, Qt::LeftButton);
    EXPECT_EQ(actions, 2);

    // Tracking is off for one click and back on before the button is disabled, so that each of the
    // two clicks has a single reason to be ignored.
    button.setTracking(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setTracking(true);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(notes.size(), 2);
    EXPECT_EQ(button.look(), ButtonLook::Disabled);
}

TEST_F(ControlClicks, EscapeInAPopupPressesItsCloseButtonWhileItIsEnabled)
{
    QWidget popup;
    auto* field = new QLineEdit(&popup);
    // The key is sent to the line edit, not to the button, so the test passes only if the popup's
    // Escape finds its way to the button from another focused widget.
    CustomImageButton* close = CustomImageButton::closeButton(&popup, &popup);
    close->move(100, 0);
    int closes = 0;
    QObject::connect(close, &QAbstractButton::clicked, [&closes] { ++closes; });
    popup.show();
    popup.activateWindow();
    // A widget holds the keyboard focus only in an active window, so the popup must be active
    // before the field is given the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    close->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(ControlClicks, SwitchFlipsOnlyWhileEnabledAndTracking)
{
    CustomSwitchButton toggle;
    toggle.resize(60, 25);
    toggle.viewID = "AutoPivot";
    toggle.show();
    int actions = 0;
    QObject::connect(&toggle, &QAbstractButton::clicked, [&actions] { ++actions; });

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(actions, 1);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0], (QVariantMap{{"BUTTON_TAG", "AutoPivot"}}));

    // Enabled again before tracking goes off, so each click is refused for one reason. Had both
    // flipped the switch, the two flips would cancel and it would still read as checked; the
    // unchanged counts of actions and notifications rule that out.
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    toggle.setEnabled(true);
    toggle.setTracking(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(notes.size(), 1);
}

TEST_F(ControlClicks, SliderReportsOnlyTheUsersMoves)
{
    CustomSlider slider;
    slider.resize(200, 28);
    slider.show();
    QList<int> moves;
    QObject::connect(&slider, &CustomSlider::userMoved, [&moves](int v) { moves.append(v); });
    // A value set by the program must not come back as a user's move, or code that reacts to
    // userMoved would take its own update for input. The key press then steps from this value, 40
    // to 41, which shows that it was stored.
    slider.setValueQuietly(40);
    EXPECT_TRUE(moves.isEmpty());
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(moves, QList<int>{41});
    // Grabbing renders the slider, so its painting runs at least once; no pixel is compared.
    EXPECT_FALSE(slider.grab().isNull());
}
