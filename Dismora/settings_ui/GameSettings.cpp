/*
 * Runs a settings page for response time, FreeSync, motion blur reduction and black stabilizer on
 * the current display. A user action goes through send, which posts a command number and value to
 * the agents; readings come back through updateGameSettingsUIValue for a full set or
 * updateUIOnGameSettingcmdStatus for one value. Both store the reading in a field and let the
 * matching show method draw it. The page also remembers what was asked for or shown before, so
 * that a show method can tell when the monitor did not follow and flash a message.
 */
#include "Dismora/settings_ui/GameSettings.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/settings_ui/controls/DismissComboBox.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"
#include "platform/notify/ClockTimer.h"
#include "platform/notify/DelayedCall.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// These four numbers serve in both directions: send posts them with a new value, and
// updateUIOnGameSettingcmdStatus switches on them when a reading returns. 248 is 0xF8, the code
// named for the FreeSync values below.
constexpr int kResponseTime = 247;
constexpr int kFreeSync = 248;
constexpr int kBlackStabilizer = 249;
constexpr int kMotionBlur = 250;
constexpr int kUnsupported = 255;
constexpr int kFlashMs = 5000;
constexpr int kFreeSyncFlashDelayMs = 3000;
constexpr int kFreeSyncChangedMs = 10000;
// The slider runs from 0 to 100 while the value sent runs from 0 to 20, so 100 / 5 gives 20 and
// one button press stands for 5 on the slider's scale.
constexpr int kStabilizerStep = 5;
// The position is the value: choosing "Fast" sends 2 and a reading of 2 selects it, so reordering
// these entries changes what the monitor is told.
const char* const kResponseItems[] = {"Off", "Faster", "Fast", "Normal"};
// The VCP 0xF8 values of the extended list's items Off, Basic, Extended.
constexpr int kExtendedFreeSync[] = {0, 2, 3};

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

AppDelegate* delegate()
{
    return AppDelegate::sharedInstance();
}

void setGrey(QWidget* label, bool grey)
{
    label->setEnabled(!grey);
    label->setStyleSheet(grey ? QStringLiteral("color: gray;") : QStringLiteral("color: black;"));
}

}  // namespace

// buildView must come before initDialog, which fills and labels the widgets it creates. The one
// timer clears the response time message and is reused, so a second message within 5 seconds gets
// its full time.
GameSettings::GameSettings(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GameSettings"));
    m_ResponseTimer = new dmr::ClockTimer(this);
    m_ResponseTimer->setSingleShot(true);
    m_ResponseTimer->setInterval(kFlashMs);
    connect(m_ResponseTimer, &dmr::ClockTimer::timeout, this, [this] { m_pResponseTime->clear(); });
    buildView();
    initDialog();
    m_pSliderBlackStabiliser->setAccessibleName(text("BlackStabilizer slider"));
    setStepLabels(nullptr, 0, false);
}

GameSettings::~GameSettings() = default;

// Each message label has a grid row of its own under its control and stays empty until flash fills
// it. The empty row 8 takes the spare height, so the others stay together at the top.
void GameSettings::buildView()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    m_pImageGameSettinginfo = new InfoIcon(this);
    m_pTextGameSettingsInfo = new QLabel(this);
    m_pTextGameSettingsInfo->setWordWrap(true);
    grid->addLayout(m_pImageGameSettinginfo->besideText(m_pTextGameSettingsInfo), 0, 0, 1, 4);

    auto message = [this] {
        auto* label = new QLabel(this);
        label->setStyleSheet(QStringLiteral("color: #c8102e;"));
        return label;
    };
    m_pLabelResponseTime = new QLabel(this);
    m_pComboBoxResponseTime = new DismissComboBox(this);
    m_pResponseTime = message();
    grid->addWidget(m_pLabelResponseTime, 1, 0);
    grid->addWidget(m_pComboBoxResponseTime, 1, 1, 1, 3);
    grid->addWidget(m_pResponseTime, 2, 1, 1, 3);

    m_pLabelFreesync = new QLabel(this);
    m_pComboBoxFreeSync = new DismissComboBox(this);
    m_pFreeSyncDescription = message();
    grid->addWidget(m_pLabelFreesync, 3, 0);
    grid->addWidget(m_pComboBoxFreeSync, 3, 1, 1, 3);
    grid->addWidget(m_pFreeSyncDescription, 4, 1, 1, 3);

    m_pLabelMonitorBlurReduction = new QLabel(this);
    m_pBtnMotionBlurReduction = new CustomImageButton(this);
    m_pBtnMotionBlurReduction->setFixedSize(80, 26);
    m_pBtnMotionBlurReduction->cornerRadius = 13;
    m_pMotionBlurMessage = message();
    grid->addWidget(m_pLabelMonitorBlurReduction, 5, 0);
    grid->addWidget(m_pBtnMotionBlurReduction, 5, 3, Qt::AlignRight);
    grid->addWidget(m_pMotionBlurMessage, 6, 1, 1, 3);

    m_pLabelBlackStabilizer = new QLabel(this);
    m_pValueBlackStabilizer = new QLabel(this);
    m_pSliderBlackStabiliser = new CustomSlider(this);
    m_pBlackStabilizerMinus = CustomImageButton::stepButton(false, this);
    m_pBlackStabilizerPlus = CustomImageButton::stepButton(true, this);
    auto* heading = new QHBoxLayout;
    heading->addWidget(m_pLabelBlackStabilizer);
    heading->addWidget(m_pValueBlackStabilizer);
    heading->addStretch();
    grid->addLayout(heading, 7, 0);
    grid->addWidget(m_pBlackStabilizerMinus, 7, 1);
    grid->addWidget(m_pSliderBlackStabiliser, 7, 2);
    grid->addWidget(m_pBlackStabilizerPlus, 7, 3);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(2, 1);

    // The lists act on being closed, not on an index change, so the setCurrentIndex calls made
    // while showing a reading send nothing back.
    connect(m_pComboBoxResponseTime, &DismissComboBox::listDismissed, this,
            [this] { comboBoxWillDismiss(m_pComboBoxResponseTime); });
    connect(m_pComboBoxFreeSync, &DismissComboBox::listDismissed, this,
            [this] { comboBoxWillDismiss(m_pComboBoxFreeSync); });
    connect(m_pBtnMotionBlurReduction, &QAbstractButton::clicked, this, [this] { onBtnMotionBlurReductionClick(); });
    connect(m_pSliderBlackStabiliser, &CustomSlider::userMoved, this, [this] { onBlackStabilizerSliderChange(); });
    connect(m_pBlackStabilizerPlus, &QAbstractButton::clicked, this, [this] { onPlusButtonClick(); });
    connect(m_pBlackStabilizerMinus, &QAbstractButton::clicked, this, [this] { onMinusButtonClick(); });
}

// Sets fonts, texts and the start state. Run it once: addItem appends, so a second run would
// double the response time list.
void GameSettings::initDialog()
{
    using PageFonts::GameRole;
    setMotionBlurLook(false);
    const PageFonts::Script script =
        PageFonts::scriptFor(delegate() ? delegate()->getCurrentLanguage() : LocalizedStrings::uiLanguage());
    auto apply = [script](QWidget* w, GameRole role) { w->setFont(PageFonts::font(PageFonts::gameFont(script, role))); };
    apply(m_pTextGameSettingsInfo, GameRole::Info);
    for (QWidget* w : {m_pLabelResponseTime, m_pLabelFreesync, m_pLabelMonitorBlurReduction, m_pLabelBlackStabilizer})
        apply(w, GameRole::Label);
    for (QWidget* w : {m_pResponseTime, m_pFreeSyncDescription, m_pMotionBlurMessage})
        apply(w, GameRole::Message);
    m_pTextGameSettingsInfo->setText(text("MONITOR_CONTROL_INFO_LOC_REF"));
    m_pLabelResponseTime->setText(text("GAME_SETTINGS_LABEL_RESPONSE_TIME_LOC_REF"));
    m_pLabelFreesync->setText(text("GAME_SETTINGS_LABEL_FREESYNC_LOC_REF"));
    m_pLabelMonitorBlurReduction->setText(text("GAME_SETTINGS_LABEL_BLUR_REDUCTION_LOC_REF"));
    m_pLabelBlackStabilizer->setText(text("GAME_SETTINGS_LABEL_BLACK_STABILIZE_LOC_REF"));
    for (const char* item : kResponseItems)
        m_pComboBoxResponseTime->addItem(text(item));
    // Adding the first item to an empty list selects it; -1 undoes that, so no value appears
    // chosen before the monitor has reported one.
    m_pComboBoxResponseTime->setCurrentIndex(-1);
    m_pSliderBlackStabiliser->setIdentifier(QStringLiteral("MONITOR_CONTROL_BLACKSTABILIZER_IDENTIFIER"));
    m_pSliderBlackStabiliser->setEnabled(true);
    m_strChnagedResponseTime.clear();
    m_strChnagedFreeSync.clear();
    m_motionBlurState = -1;
}

void GameSettings::showEvent(QShowEvent* event)
{
    // Shown again by the next full refresh.
    for (QWidget* w : {static_cast<QWidget*>(m_pLabelMonitorBlurReduction),
                       static_cast<QWidget*>(m_pBtnMotionBlurReduction), static_cast<QWidget*>(m_pMotionBlurMessage),
                       static_cast<QWidget*>(m_pLabelFreesync), static_cast<QWidget*>(m_pComboBoxFreeSync),
                       static_cast<QWidget*>(m_pFreeSyncDescription)})
        w->hide();
    setStepLabels(nullptr, 0, false);
    QWidget::showEvent(event);
}

QWidget* GameSettings::firstView() const
{
    return m_pImageGameSettinginfo;
}

QWidget* GameSettings::lastView() const
{
    return m_pBlackStabilizerPlus;
}

// Values outside 0 to 100 are dropped here without notice, as is everything while there is no
// delegate, so a caller cannot tell whether its change was posted. The command travels as a number
// but the value as text.
void GameSettings::send(int command, int value)
{
    if (!delegate() || value < 0 || value > 100)
        return;
    delegate()->postToAgents(QStringLiteral("CmdUpdateMonitorGameSetting"),
                             {{QStringLiteral("MonitorID"),
                               QString::asprintf("%d", static_cast<int>(delegate()->m_cCurrentDisplayID))},
                              {QStringLiteral("Command"), command},
                              {QStringLiteral("Value"), QString::number(value)}});
}

// With a value, both buttons get the same accessible name, for example the heading followed by the
// word for increase and 55%. Without one, direction and value are not read, so null and 0 may be
// passed, and each button returns to its own plain name.
void GameSettings::setStepLabels(const char* direction, long value, bool withValue)
{
    const QString heading = text("GAME_SETTINGS_LABEL_BLACK_STABILIZE_LOC_REF");
    if (withValue) {
        const QString label = QStringLiteral("%1 %2 %3%").arg(heading, text(direction)).arg(value);
        m_pBlackStabilizerMinus->setAccessibleName(label);
        m_pBlackStabilizerPlus->setAccessibleName(label);
        return;
    }
    m_pBlackStabilizerMinus->setAccessibleName(QStringLiteral("%1 %2").arg(heading, text("decrease")));
    m_pBlackStabilizerPlus->setAccessibleName(QStringLiteral("%1 %2").arg(heading, text("increase")));
}

void GameSettings::comboBoxWillDismiss(QComboBox* box)
{
    // Each closing clears the flag with a one-shot of its own, 10 s on.
    if (delegate()) {
        delegate()->m_bIsFreeSyncChanged = true;
        dmr::DelayedCall::after(kFreeSyncChangedMs, this, [] {
            if (delegate())
                delegate()->m_bIsFreeSyncChanged = false;
        });
    }
    const int index = box->currentIndex();
    // A list closed without a choice has nothing to send.
    if (box == m_pComboBoxFreeSync) {
        box->setAccessibleName(text("GAME_SETTINGS_LABEL_FREESYNC_LOC_REF"));
        const int count = m_iSupportedFreeSync ? 3 : 2;
        if (index < 0 || index >= count)
            return;
        // In the extended list the value is not the index: item 1 sends 2 and item 2 sends 3,
        // whereas the two-item list sends 0 or 1 as is.
        const int value = m_iSupportedFreeSync ? kExtendedFreeSync[index] : index;
        m_strChnagedFreeSync = box->currentText();
        if (m_strChnagedFreeSync != m_strCurrentFreeSyncVal)
            send(kFreeSync, value);
    } else if (box == m_pComboBoxResponseTime) {
        box->setAccessibleName(text("GAME_SETTINGS_LABEL_RESPONSE_TIME_LOC_REF"));
        if (index < 0 || index > 3 || box->currentText() == m_strCurrentResponseTime)
            return;
        m_strChnagedResponseTime = box->currentText();
        send(kResponseTime, index);
    }
}

// Changes only the page. Sending is left to onBtnMotionBlurReductionClick, so showMotionBlur can
// call this for a reading without echoing it to the monitor.
void GameSettings::setMotionBlurLook(bool on)
{
    m_bIsMotionBlurOn = on;
    m_pBtnMotionBlurReduction->setText(text(on ? "TOGGLE_BTN_TITLE_ON_LOC_REF" : "TOGGLE_BTN_TITLE_OFF_LOC_REF"));
    const QColor fill = on ? QColor(236, 56, 104) : QColor(134, 134, 134);
    m_pBtnMotionBlurReduction->setLookColours(fill, fill.lighter(115), fill.darker(115), fill, QColor(200, 200, 204));
    m_pBtnMotionBlurReduction->setAccessibleName(
        QStringLiteral("%1 %2").arg(text("GAME_SETTINGS_LABEL_BLUR_REDUCTION_LOC_REF"), text(on ? "On" : "Off")));
    // The title shrinks to 10 points when it would crowd the button.
    QFont font = PageFonts::font({PageFonts::Face::Heading, false, 12});
    if (QFontMetricsF(font).horizontalAdvance(m_pBtnMotionBlurReduction->text())
        > m_pBtnMotionBlurReduction->width() - 40)
        font.setPointSizeF(10);
    m_pBtnMotionBlurReduction->setFont(font);
}

void GameSettings::onBtnMotionBlurReductionClick()
{
    if (!m_pBtnMotionBlurReduction->isEnabled())
        return;
    setMotionBlurLook(!m_bIsMotionBlurOn);
    // The button flips before the monitor answers. The request, 1 for on and 2 for off, is kept so
    // that showMotionBlur can spot a different reading.
    m_motionBlurState = m_bIsMotionBlurOn ? 1 : 2;
    send(kMotionBlur, m_motionBlurState);
}

void GameSettings::onBlackStabilizerSliderChange()
{
    // Integer division maps the slider to the monitor's steps: 50 sends 10, and 53 sends 10 too.
    send(kBlackStabilizer, m_pSliderBlackStabiliser->value() / kStabilizerStep);
    setStepLabels(nullptr, 0, false);
    m_pSliderBlackStabiliser->setAccessibleName(text("BlackStabilizer slider"));
}

void GameSettings::onPlusButtonClick()
{
    m_pBlackStabilizerPlus->setChecked(false);
    const int position = m_pSliderBlackStabiliser->value();
    // At the top the next step would leave the monitor's 0-20 range.
    if (position >= 100)
        return;
    // From 50 this sends 11 and puts 55% in the buttons' names. The slider itself is not moved
    // here; showBlackStabilizer does that when the reading arrives.
    send(kBlackStabilizer, position / kStabilizerStep + 1);
    setStepLabels("increase", position + kStabilizerStep, true);
}

void GameSettings::onMinusButtonClick()
{
    m_pBlackStabilizerMinus->setChecked(false);
    const int position = m_pSliderBlackStabiliser->value();
    if (position <= 0)
        return;
    send(kBlackStabilizer, position / kStabilizerStep - 1);
    setStepLabels("decrease", position - kStabilizerStep, true);
}

// Only sets the text. Each caller must arrange the clearing, 5 seconds later, or the message would
// stay.
void GameSettings::flash(QLabel* message)
{
    message->setText(text("MONITORCONTROL_LABEL_PICMODE_DESCRIPTION_LOC_REF"));
}

void GameSettings::updateGameSettingsUIValue(const QVariantMap& reply)
{
    // Overwrites a field only if the reply has the key, so a partial reply keeps the earlier
    // reading.
    auto read = [&reply](const char* key, std::uint16_t* field) {
        const QString k = QString::fromLatin1(key);
        if (reply.contains(k))
            *field = static_cast<std::uint16_t>(reply.value(k).toLongLong());
    };
    read("currentResponseTime", &m_strResponseTime);
    read("SupportedFreeSync", &m_iSupportedFreeSync);
    read("currentFreeSync", &m_iCurrentFreeSync);
    read("currentBlackStabilizer", &m_iCurrentBlackStabilizer);
    // Read without that test: a missing key gives 0, which showMotionBlur takes as unsupported and
    // hides the row.
    m_iCurrentMotionBlurReduction =
        static_cast<std::uint16_t>(reply.value(QStringLiteral("BlurMotionReduction")).toLongLong());

    // Bit 2 of the reported mask marks the three-item list: 6 (binary 110) has it, 3 (binary 011)
    // does not.
    const bool extended = (m_iSupportedFreeSync & 0x4) != 0;
    m_cObjFreeSyncListPtr = {text("Off")};
    if (extended)
        m_cObjFreeSyncListPtr << text("Basic") << text("Extended");
    else
        m_cObjFreeSyncListPtr << text("On");
    // From here on the field holds a plain flag instead of the mask, 1 for the three-item list and
    // 0 for the two-item one. It has to follow the bit test, and showFreeSync and
    // comboBoxWillDismiss rely on it.
    m_iSupportedFreeSync = extended ? 1 : 0;
    {
        QSignalBlocker block(m_pComboBoxFreeSync);
        m_pComboBoxFreeSync->clear();
        m_pComboBoxFreeSync->addItems(m_cObjFreeSyncListPtr);
        m_pComboBoxFreeSync->setCurrentIndex(-1);
    }
    // A full refresh is no answer to a change: never a FreeSync message.
    m_strCurrentFreeSyncVal.clear();
    showFreeSync();
    showResponseTime();
    showBlackStabilizer();
    showMotionBlur();
    update();
}

// Takes one reading and redraws only its row; numbers other than the four commands are ignored.
// Unlike a full refresh it keeps the FreeSync text shown before, so this path can raise the
// FreeSync message.
void GameSettings::updateUIOnGameSettingcmdStatus(long command, std::uint16_t value)
{
    switch (command) {
    case kResponseTime: m_strResponseTime = value; showResponseTime(); break;
    case kFreeSync: m_iCurrentFreeSync = value; showFreeSync(); break;
    case kBlackStabilizer: m_iCurrentBlackStabilizer = value; showBlackStabilizer(); break;
    case kMotionBlur: m_iCurrentMotionBlurReduction = value; showMotionBlur(); break;
    default: break;
    }
}

// If the user picks "Fast", 2 is sent. Should 1 come back, its item "Faster" differs from the
// remembered choice and the message appears for 5 seconds; if 2 comes back, nothing is flashed.
// Values from 4 to 254 show the row but leave the selection alone.
void GameSettings::showResponseTime()
{
    QSignalBlocker block(m_pComboBoxResponseTime);
    if (m_strResponseTime == kUnsupported) {
        m_pComboBoxResponseTime->setCurrentIndex(0);
        m_pComboBoxResponseTime->setEnabled(false);
        setGrey(m_pLabelResponseTime, true);
        m_pComboBoxResponseTime->hide();
        m_pLabelResponseTime->hide();
    } else {
        m_pComboBoxResponseTime->setEnabled(true);
        m_pComboBoxResponseTime->show();
        m_pLabelResponseTime->show();
        setGrey(m_pLabelResponseTime, false);
        if (m_strResponseTime <= 3) {
            m_pComboBoxResponseTime->setCurrentIndex(m_strResponseTime);
            if (!m_strChnagedResponseTime.isEmpty()
                && m_strChnagedResponseTime != m_pComboBoxResponseTime->itemText(m_strResponseTime)) {
                flash(m_pResponseTime);
                m_ResponseTimer->start();
            }
        }
    }
    m_strChnagedResponseTime.clear();
    m_strCurrentResponseTime = m_pComboBoxResponseTime->currentText();
    m_pComboBoxResponseTime->setAccessibleName(text("GAME_SETTINGS_LABEL_RESPONSE_TIME_LOC_REF"));
}

// Here the test is against the text shown before the reading, not the user's choice. With Off
// shown, choosing On and reading 0 gives Off again, which equals the old text and starts the
// delayed message; reading 1 gives On and does not.
void GameSettings::showFreeSync()
{
    QSignalBlocker block(m_pComboBoxFreeSync);
    const bool supported = m_iCurrentFreeSync != kUnsupported;
    m_pLabelFreesync->setVisible(supported);
    m_pComboBoxFreeSync->setVisible(supported);
    m_pFreeSyncDescription->setVisible(supported);
    if (supported) {
        m_pComboBoxFreeSync->setEnabled(true);
        setGrey(m_pLabelFreesync, false);
        // -1 marks a value without an item in the list in use, for example 1 with the extended
        // list, and leaves the selection as it is.
        int item = -1;
        if (m_iSupportedFreeSync)
            item = m_iCurrentFreeSync == 3 ? 2 : m_iCurrentFreeSync == 2 ? 1 : m_iCurrentFreeSync == 0 ? 0 : -1;
        else
            item = m_iCurrentFreeSync <= 1 ? m_iCurrentFreeSync : -1;
        if (item >= 0) {
            m_pComboBoxFreeSync->setCurrentIndex(item);
            m_strChnagedFreeSync = m_pComboBoxFreeSync->itemText(item);
        }
        if (!m_strChnagedFreeSync.isEmpty() && m_strChnagedFreeSync == m_strCurrentFreeSyncVal
            && m_pComboBoxFreeSync->isEnabled()) {
            // The monitor takes a moment to switch FreeSync; only a value that
            // still has not changed after that is a refusal.
            stopFreeSyncFlashTimer();
            m_objFreeSyncFlasgMsgDisplayTimer = new dmr::ClockTimer(this);
            m_objFreeSyncFlasgMsgDisplayTimer->setSingleShot(true);
            connect(m_objFreeSyncFlasgMsgDisplayTimer, &dmr::ClockTimer::timeout, this, [this] {
                m_pFreeSyncDescription->show();
                flash(m_pFreeSyncDescription);
                dmr::DelayedCall::after(kFlashMs, this, [this] {
                    m_pFreeSyncDescription->clear();
                    stopFreeSyncFlashTimer();
                });
            });
            m_objFreeSyncFlasgMsgDisplayTimer->start(kFreeSyncFlashDelayMs);
        }
    }
    m_strChnagedFreeSync.clear();
    m_strCurrentFreeSyncVal = m_pComboBoxFreeSync->currentText();
    m_pComboBoxFreeSync->setAccessibleName(text("GAME_SETTINGS_LABEL_FREESYNC_LOC_REF"));
}

// Does nothing when no timer is held. deleteLater leaves the deletion to the event loop, and
// clearing the pointer keeps a later call from touching the old timer.
void GameSettings::stopFreeSyncFlashTimer()
{
    if (m_objFreeSyncFlasgMsgDisplayTimer) {
        m_objFreeSyncFlasgMsgDisplayTimer->stop();
        m_objFreeSyncFlasgMsgDisplayTimer->deleteLater();
        m_objFreeSyncFlasgMsgDisplayTimer = nullptr;
    }
}

// 0 and 255 both hide the row. 1 and 2 set the button to on or off, and other values show the row
// without changing the button's state.
void GameSettings::showMotionBlur()
{
    const std::uint16_t value = m_iCurrentMotionBlurReduction;
    if (value == 0 || value == kUnsupported) {
        m_pLabelMonitorBlurReduction->hide();
        m_pBtnMotionBlurReduction->hide();
        m_pMotionBlurMessage->hide();
        m_pBtnMotionBlurReduction->setText(QString());
        m_pBtnMotionBlurReduction->setEnabled(false);
        setGrey(m_pLabelMonitorBlurReduction, true);
    } else {
        m_pLabelMonitorBlurReduction->show();
        m_pBtnMotionBlurReduction->show();
        m_pMotionBlurMessage->show();
        m_pBtnMotionBlurReduction->setEnabled(true);
        setGrey(m_pLabelMonitorBlurReduction, false);
        if (value == 1 || value == 2)
            setMotionBlurLook(value == 1);
    }
    // Turning blur reduction on stores 1; a reading of 2 then differs, so the message shows for 5
    // seconds and the stored request is dropped.
    if (m_motionBlurState != -1 && m_motionBlurState != value) {
        flash(m_pMotionBlurMessage);
        dmr::DelayedCall::after(kFlashMs, this, [this] { m_pMotionBlurMessage->clear(); });
        m_motionBlurState = -1;
    }
}

// A value above 100, 255 included, is ignored and the last position stays on screen. Other
// readings are taken as slider positions without scaling; the division by kStabilizerStep applies
// only to what is sent.
void GameSettings::showBlackStabilizer()
{
    const int value = m_iCurrentBlackStabilizer;
    if (value > 100)
        return;
    m_pSliderBlackStabiliser->setEnabled(true);
    m_pValueBlackStabilizer->setEnabled(true);
    m_pSliderBlackStabiliser->setValueQuietly(value);
    m_pValueBlackStabilizer->setText(QString::asprintf("(%d)", value));
    setGrey(m_pLabelBlackStabilizer, false);
    const bool enabled = m_pSliderBlackStabiliser->isEnabled();
    // Each step button is switched off at the end of the range it would leave: minus at 0, plus at
    // 100.
    m_pBlackStabilizerMinus->setEnabled(enabled && value > 0);
    m_pBlackStabilizerPlus->setEnabled(enabled && value < 100);
}
