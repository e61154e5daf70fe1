/*
 * Runs the picture page by turning slider, button and list actions into commands for the agents
 * and turning their answers back into control positions. A full status reply enters at
 * updateMonitorControl and a single command's result at updateUIOnMonitorcmdStatus; both refresh
 * the cached brightness, contrast and picture mode before the widgets. G-SYNC monitors use other
 * value scales, so values are converted in both directions and the caches hold slider positions.
 * The step buttons do not move a slider themselves: it moves when the answer arrives. The G-SYNC
 * type is looked up again for each action, so a change of the selected display takes effect at
 * once.
 */
#include "Dismora/settings_ui/MonitorSettingsPicture.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/GSyncMapping.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/QVAutoPivotManager.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/SupportedPictureModes.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"
#include "platform/notify/DelayedCall.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcPicture, "dismora.picture")

namespace {

// These command numbers are used both ways: they go out in post and are matched against the answer
// in updateUIOnMonitorcmdStatus, so both uses must stay in step.
constexpr int kBrightness = 16;
constexpr int kContrast = 18;
constexpr int kPictureMode = 21;
// Reported in place of a brightness or contrast value, this disables that row. It is compared with
// the raw reply before any G-SYNC conversion, since a converted value could no longer be
// recognised.
constexpr int kUnsupported = 255;
constexpr int kGSyncSliderDelayMs = 1000;
constexpr int kFlashMs = 5000;

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

AppDelegate* delegate()
{
    return AppDelegate::sharedInstance();
}


void setGrey(QLabel* label, bool grey)
{
    label->setStyleSheet(grey ? QStringLiteral("color: gray;") : QStringLiteral("color: black;"));
}

}  // namespace

// buildView must run before initDialog, which sets fonts, texts and starting values on widgets
// that buildView creates. The step buttons first get names without a percentage because no monitor
// value is known yet.
MonitorSettingsPicture::MonitorSettingsPicture(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MonitorSettingsPicture"));
    buildView();
    initDialog();
    m_pBrightnessSlider->setAccessibleName(text("Brightness slider"));
    m_pContrastSlider->setAccessibleName(text("Contrast slider"));
    setAdjustLabels(m_pBrightsessMinus, m_pBrightnessPlus, "Brightness", 0, false);
    setAdjustLabels(m_pContrastMinus, m_pContrastPlus, "Contrast", 0, false);
    m_pBtnAutoPivot->setAccessibleName(
        QStringLiteral("%1 %2").arg(text("SETTINGS_GENERAL_AUTO_PIVOT_HEADIN_LOC_REF"), text("On")));
}

MonitorSettingsPicture::~MonitorSettingsPicture()
{
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

void MonitorSettingsPicture::buildView()
{
    auto* grid = new QGridLayout(this);
    // Every row a monitor can bring, auto pivot and the firmware section
    // among them, within the detail area of the window's own size.
    grid->setContentsMargins(24, 8, 24, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    m_pImageViewInfo = new InfoIcon(this);
    m_pLableInfoText = new QLabel(this);
    m_pLableInfoText->setWordWrap(true);
    grid->addLayout(m_pImageViewInfo->besideText(m_pLableInfoText), 0, 0, 1, 5);

    m_pLablePictureMode = new QLabel(this);
    m_pComboBoxPicMode = new QComboBox(this);
    m_pComboBoxPicMode->setEditable(false);
    m_pComboBoxPicMode->setMinimumWidth(200);
    m_pLabelPicModeFlashMsg = new QLabel(this);
    m_pLabelPicModeFlashMsg->setStyleSheet(QStringLiteral("color: #c8102e;"));
    grid->addWidget(m_pLablePictureMode, 1, 0);
    grid->addWidget(m_pComboBoxPicMode, 1, 1, 1, 4);
    grid->addWidget(m_pLabelPicModeFlashMsg, 2, 1, 1, 4);

    // The label, value, slider and button parameters are references to the member pointers, so
    // each call creates one row and stores its widgets in the members named by the caller. The
    // connections further down rely on both calls having run.
    auto row = [this, grid](int r, QLabel*& label, QLabel*& value, CustomSlider*& slider, CustomImageButton*& minus,
                            CustomImageButton*& plus) {
        label = new QLabel(this);
        value = new QLabel(this);
        slider = new CustomSlider(this);
        minus = CustomImageButton::stepButton(false, this);
        plus = CustomImageButton::stepButton(true, this);
        auto* heading = new QHBoxLayout;
        heading->addWidget(label);
        heading->addWidget(value);
        heading->addStretch();
        grid->addLayout(heading, r, 0);
        grid->addWidget(minus, r, 1);
        grid->addWidget(slider, r, 2, 1, 2);
        grid->addWidget(plus, r, 4);
    };
    row(3, m_pLabelBrightness, m_pValueBrightness, m_pBrightnessSlider, m_pBrightsessMinus, m_pBrightnessPlus);
    row(4, m_pLabelContrast, m_pValueContrast, m_pContrastSlider, m_pContrastMinus, m_pContrastPlus);
    m_pBrightnessSlider->setObjectName(QStringLiteral("BrightnessSlider"));
    m_pContrastSlider->setObjectName(QStringLiteral("ContrastSlider"));

    m_pBtnApplyAll = new CustomImageButton(this);
    m_pBtnApplyAll->setMinimumSize(140, 30);
    m_pBtnApplyAll->cornerRadius = 6;
    m_pBtnApplyAll->setLookColours(QColor(236, 56, 104), QColor(246, 86, 134), QColor(194, 36, 84),
                                   QColor(236, 56, 104), QColor(150, 150, 150));
    grid->addWidget(m_pBtnApplyAll, 5, 2, 1, 3, Qt::AlignRight);

    m_pLabelAutoPivot = new QLabel(this);
    m_pLabelAutoPivotInfo = new QLabel(this);
    m_pLabelAutoPivotInfo->setWordWrap(true);
    m_pBtnAutoPivot = new CustomSwitchButton(this);
    // The view ID is a plain text tag on the switch and is not translated.
    m_pBtnAutoPivot->viewID = QStringLiteral("AutoPivot");
    grid->addWidget(m_pLabelAutoPivot, 6, 0);
    grid->addWidget(m_pBtnAutoPivot, 6, 4, Qt::AlignRight);
    grid->addWidget(m_pLabelAutoPivotInfo, 7, 0, 1, 5);
    buildFirmwareSection();
    grid->addWidget(m_pFirmwareSection, 8, 0, 1, 5);
    // Row 9 holds no widget and takes the spare height, which keeps the rows above packed at the
    // top. Column 2 takes the spare width, so the sliders grow while the step buttons keep their
    // size.
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(2, 1);

    // Slider traffic starts from userMoved, while positions written by this page go through
    // setValueQuietly. Keep that split when adding code that moves a slider, or an agent's answer
    // could be sent back out as a new command.
    connect(m_pBrightnessSlider, &CustomSlider::userMoved, this, [this] { onBrightnessSliderChange(); });
    connect(m_pContrastSlider, &CustomSlider::userMoved, this, [this] { onContrastSliderChange(); });
    connect(m_pBrightsessMinus, &QAbstractButton::clicked, this, [this] { onBrightnessMinusButtonClicked(); });
    connect(m_pBrightnessPlus, &QAbstractButton::clicked, this, [this] { onBrightnessPlusButtonClicked(); });
    connect(m_pContrastMinus, &QAbstractButton::clicked, this, [this] { onContrastMinusButtonClicked(); });
    connect(m_pContrastPlus, &QAbstractButton::clicked, this, [this] { onContrastPlusButtonClicked(); });
    connect(m_pBtnApplyAll, &QAbstractButton::clicked, this, [this] { onApplyAllButtonClicked(); });
    connect(m_pBtnAutoPivot, &QAbstractButton::clicked, this, [this] { onAutoPivotClicked(); });
    // A pick only: the list closing with a choice is what sends it.
    connect(m_pComboBoxPicMode, qOverload<int>(&QComboBox::activated), this, [this] { comboBoxWillDismiss(); });
    // This signal also fires for changes made in code, so it only refreshes the accessible name
    // and sends nothing. Code that blocks the box's signals has to set the name itself.
    connect(m_pComboBoxPicMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { m_pComboBoxPicMode->setAccessibleName(text("PICTURE_MODE_LOC_REF")); });
}

// Puts the page in its neutral state: translated texts, fonts for the current language, both
// sliders enabled at 0 and an empty picture-mode list. The application's language is preferred,
// and the UI language is used when there is no delegate yet. The cached brightness, contrast and
// mode name are not touched here.
void MonitorSettingsPicture::initDialog()
{
    using PageFonts::PictureRole;
    const PageFonts::Script script =
        PageFonts::scriptFor(delegate() ? delegate()->getCurrentLanguage() : LocalizedStrings::uiLanguage());
    auto apply = [script](QWidget* w, PictureRole role) { w->setFont(PageFonts::font(PageFonts::pictureFont(script, role))); };
    apply(m_pLableInfoText, PictureRole::Info);
    apply(m_pLablePictureMode, PictureRole::PictureModeLabel);
    for (QWidget* w : {static_cast<QWidget*>(m_pLabelBrightness), static_cast<QWidget*>(m_pLabelContrast),
                       static_cast<QWidget*>(m_pLabelAutoPivot)})
        apply(w, PictureRole::Heading);
    apply(m_pLabelPicModeFlashMsg, PictureRole::FlashMessage);
    apply(m_pLabelAutoPivotInfo, PictureRole::AutoPivotInfo);

    m_pBtnApplyAll->setText(text("APPLY_ALL_LABEL_LOC_REF"));
    m_pBtnApplyAll->setToolTip(text("APPLY_ALL_LABEL_LOC_REF"));
    m_pLabelAutoPivot->setText(text("SETTINGS_GENERAL_AUTO_PIVOT_HEADIN_LOC_REF"));
    m_pLabelAutoPivotInfo->setText(text("SETTINGS_GENERAL_AUTO_PIVOT_INFO_LOC_REF"));
    m_pLableInfoText->setText(text("MONITOR_CONTROL_INFO_LOC_REF"));
    m_pLablePictureMode->setText(text("PICTURE_MODE_LOC_REF"));
    m_pLabelBrightness->setText(text("BRIGHTNESS_LOC_REF"));
    m_pLabelContrast->setText(text("CONTRAST_LOC_REF"));
    m_cObjPictureModeListPtr.clear();
    m_pBrightnessSlider->setEnabled(true);
    m_pContrastSlider->setEnabled(true);
    m_pLabelPicModeFlashMsg->clear();
    m_pBrightnessSlider->setValueQuietly(0);
    m_pContrastSlider->setValueQuietly(0);
    m_pValueBrightness->setText(QStringLiteral("(0)"));
    m_pValueContrast->setText(QStringLiteral("(0)"));
    m_bIsAutoPivotSupported = false;
}

void MonitorSettingsPicture::showEvent(QShowEvent* event)
{
    // The selected monitor may have changed while the page was hidden, so the picture-mode row is
    // shown or hidden again before the base class handles the event.
    enableGSyncView(delegate() && delegate()->isCurrentGSyncMonitor());
    m_pValueBrightness->setAccessibleName(text("Brightness"));
    m_pValueContrast->setAccessibleName(text("Contrast"));
    QWidget::showEvent(event);
}

QWidget* MonitorSettingsPicture::firstView() const
{
    return m_pImageViewInfo;
}

QWidget* MonitorSettingsPicture::lastView() const
{
    return m_pFWUpdateSwitchBtn;
}

// Hides the picture-mode list and its label for G-SYNC monitors, for which updateMonitorControl
// also skips reading the mode list. The firmware section is refreshed on the same path, so each
// status reply and each showing of the page updates it too.
void MonitorSettingsPicture::enableGSyncView(bool gsync)
{
    m_pComboBoxPicMode->setHidden(gsync);
    m_pLablePictureMode->setHidden(gsync);
    updateFWVersionInfo();
}

int MonitorSettingsPicture::typeOf(const DisplayInfo& record) const
{
    // Type 0 stands for a monitor without G-SYNC throughout this page, and it is also the answer
    // when there is no delegate. Callers can therefore test for a nonzero type without a separate
    // check.
    return delegate() ? delegate()->gsyncType(record) : 0;
}

int MonitorSettingsPicture::currentGSyncType() const
{
    if (!delegate())
        return 0;
    const auto record = delegate()->readDisplayInfoByID(delegate()->m_cCurrentDisplayID);
    return record ? typeOf(*record) : 0;
}

// Searches the table for the monitor's value and returns its index, which is the slider position.
// An exact entry ends the search at once; otherwise the closest entry wins and a warning is
// logged. The comparison is strict, so a tie keeps the lower index: with neighbouring entries 40
// and 44, a value of 42 gives the position of 40 if that comes first.
int MonitorSettingsPicture::brightnessPosition(int gsyncType, int monitorValue)
{
    const auto& table = GSyncMapping::brightnessTable(gsyncType);
    int best = 0;
    for (int i = 0; i < GSyncMapping::kTableSize; ++i) {
        if (table[i] == monitorValue)
            return i;
        if (std::abs(table[i] - monitorValue) < std::abs(table[best] - monitorValue))
            best = i;
    }
    qCWarning(lcPicture, "Error: brightness %d is no entry of the G-SYNC table; showing position %d", monitorValue,
              best);
    return best;
}

// The reverse of brightnessPosition: for table types the slider position is an index and the entry
// found there is sent. For other types, or a position outside the table, the position itself is
// sent as decimal text. Position 30 on a monitor without a table therefore sends "30".
QString MonitorSettingsPicture::brightnessValueFor(int type, long position) const
{
    if (GSyncMapping::usesBrightnessTable(type) && position >= 0 && position < GSyncMapping::kTableSize)
        return QString::number(GSyncMapping::brightnessTable(type)[static_cast<std::size_t>(position)]);
    return QString::asprintf("%ld", position);
}

// The single exit for this page's monitor commands. It takes the display ID explicitly so that
// apply-to-all can address other monitors; sendToCurrent fills in the selected one. Without a
// delegate the command is dropped silently.
void MonitorSettingsPicture::post(int command, const QString& value, std::uint32_t displayId)
{
    if (!delegate())
        return;
    const QString monitorId = QString::asprintf("%d", static_cast<int>(displayId));
    qCInfo(lcPicture, "Monitor ID is %s and Brightness is %s %d", qPrintable(monitorId), qPrintable(value), command);
    delegate()->postToAgents(QStringLiteral("updateMonitorControlCmd"),
                             {{QStringLiteral("MonitorID"), monitorId},
                              {QStringLiteral("Command"), command},
                              {QStringLiteral("Value"), value}});
}

void MonitorSettingsPicture::sendToCurrent(int command, const QString& value)
{
    if (delegate())
        post(command, value, delegate()->m_cCurrentDisplayID);
}

void MonitorSettingsPicture::setAdjustLabels(CustomImageButton* minus, CustomImageButton* plus, const char* what,
                                             long value, bool withValue)
{
    const QString heading = text(what);
    if (withValue) {
        // The first arg call fills %1 and %2 together and the second fills %3, leaving the last
        // percent sign as literal text. With untranslated words and a value of 49, the name reads
        // "Brightness decrease 49%".
        minus->setAccessibleName(QStringLiteral("%1 %2 %3%").arg(heading, text("decrease")).arg(value));
        plus->setAccessibleName(QStringLiteral("%1 %2 %3%").arg(heading, text("increase")).arg(value));
    } else {
        minus->setAccessibleName(QStringLiteral("%1 %2").arg(heading, text("decrease")));
        plus->setAccessibleName(QStringLiteral("%1 %2").arg(heading, text("increase")));
    }
}

void MonitorSettingsPicture::onBrightnessSliderChange()
{
    const int type = currentGSyncType();
    const int position = m_pBrightnessSlider->value();
    m_pBrightnessSlider->setAccessibleName(text("Brightness slider"));
    sendToCurrent(kBrightness, brightnessValueFor(type, position));
    // For types 3 and 4 the number beside the slider is left alone here and changes only when the
    // agent's answer reaches updateBrightnessSlider. The other types show the new position
    // immediately.
    if (type != 3 && type != 4)
        m_pValueBrightness->setText(QString::asprintf("(%d)", position));
    setAdjustLabels(m_pBrightsessMinus, m_pBrightnessPlus, "Brightness", 0, false);
}

void MonitorSettingsPicture::onBrightnessMinusButtonClicked()
{
    // Clears any checked state the click left, so the button acts as a plain push button.
    m_pBrightsessMinus->setChecked(false);
    const long position = m_pBrightnessSlider->value();
    if (position <= 0)
        return;
    // Only the command goes out; the slider stays where it is until the answer arrives. From
    // position 50 on a monitor without a table this sends "49", and a second click before the
    // answer starts from 50 again and also sends "49".
    sendToCurrent(kBrightness, brightnessValueFor(currentGSyncType(), position - 1));
    setAdjustLabels(m_pBrightsessMinus, m_pBrightnessPlus, "Brightness", position - 1, true);
}

void MonitorSettingsPicture::onBrightnessPlusButtonClicked()
{
    m_pBrightnessPlus->setChecked(false);
    const long position = m_pBrightnessSlider->value();
    // Position 100 is the top of the range, so nothing is sent from there. At 99 the command
    // carries position 100, converted through the table where the type uses one.
    if (position < 100)
        sendToCurrent(kBrightness, brightnessValueFor(currentGSyncType(), position + 1));
    setAdjustLabels(m_pBrightsessMinus, m_pBrightnessPlus, "Brightness", position + 1, true);
}

namespace {

QString contrastValueFor(bool gsync, long value)
{
    // G-SYNC contrast is converted to the monitor's scale and sent with six decimals, so a
    // converted value of 50 goes out as "50.000000". Other monitors get the whole slider number,
    // such as "50".
    return gsync ? QString::asprintf("%f", GSyncMapping::contrastToMonitor(static_cast<int>(value)))
                 : QString::asprintf("%ld", value);
}

}  // namespace

void MonitorSettingsPicture::onContrastSliderChange()
{
    setAdjustLabels(m_pContrastMinus, m_pContrastPlus, "Contrast", 0, false);
    // In this combination of type and HDR status the contrast is not adjustable from the page: the
    // slider returns to the last contrast the monitor reported and no command is sent. Both
    // contrast step buttons make the same check.
    if (currentGSyncType() == 2 && m_iHDRStatus == 2) {
        m_pContrastSlider->setValueQuietly(static_cast<int>(m_cObjCurrentContrast));
        return;
    }
    // The number in brackets is not updated here, unlike brightness on most types. It follows in
    // updateContrastSlider once the agent answers.
    sendToCurrent(kContrast, contrastValueFor(currentGSyncType() != 0, m_pContrastSlider->value()));
}

void MonitorSettingsPicture::onContrastMinusButtonClicked()
{
    m_pContrastMinus->setChecked(false);
    const long value = m_pContrastSlider->value();
    setAdjustLabels(m_pContrastMinus, m_pContrastPlus, "Contrast", value - 1, true);
    // Checked before the range test, so a locked contrast puts the slider back even when it
    // already stands at 0.
    if (currentGSyncType() == 2 && m_iHDRStatus == 2) {
        m_pContrastSlider->setValueQuietly(static_cast<int>(m_cObjCurrentContrast));
        return;
    }
    if (value > 0)
        sendToCurrent(kContrast, contrastValueFor(currentGSyncType() != 0, value - 1));
}

void MonitorSettingsPicture::onContrastPlusButtonClicked()
{
    m_pContrastPlus->setChecked(false);
    const long value = m_pContrastSlider->value();
    setAdjustLabels(m_pContrastMinus, m_pContrastPlus, "Contrast", value + 1, true);
    if (currentGSyncType() == 2 && m_iHDRStatus == 2) {
        m_pContrastSlider->setValueQuietly(static_cast<int>(m_cObjCurrentContrast));
        return;
    }
    if (value < 100)
        sendToCurrent(kContrast, contrastValueFor(currentGSyncType() != 0, value + 1));
}

// Greys or restores a row's texts and its slider only. The step buttons follow through the
// adjustment-state methods, which read the slider's enabled flag and so must run after this.
void MonitorSettingsPicture::setRowSupported(QLabel* label, QLabel* value, CustomSlider* slider, bool supported)
{
    setGrey(label, !supported);
    setGrey(value, !supported);
    slider->setEnabled(supported);
}

// Shows the cached brightness, which is already a slider position, so no table lookup happens
// here. The step buttons are refreshed last because their state depends on the new position.
void MonitorSettingsPicture::updateBrightnessSlider()
{
    m_pBrightnessSlider->setValueQuietly(m_cObjCurrentBrightness);
    m_pValueBrightness->setText(QString::asprintf("(%d)", static_cast<int>(m_cObjCurrentBrightness)));
    updateBrightnessAdjustmentButtonState();
}

void MonitorSettingsPicture::updateContrastSlider()
{
    // The cache keeps the fractional contrast, while the slider and label drop the fraction: 49.8
    // appears as 49.
    m_pContrastSlider->setValueQuietly(static_cast<int>(m_cObjCurrentContrast));
    m_pValueContrast->setText(QString::asprintf("(%d)", static_cast<int>(m_cObjCurrentContrast)));
    updateContrastAdjustmentButtonState();
}

// Applies a full status reply in a fixed order: G-SYNC layout, brightness, contrast, button
// states, picture modes, then auto pivot. The G-SYNC type is read once at the start because it
// decides how both values are converted and whether the mode list is read. A key missing from the
// reply reads as 0, so an absent brightness counts as a supported value of 0 and not as
// unsupported.
void MonitorSettingsPicture::updateMonitorControl(const QVariantMap& reply)
{
    const int type = currentGSyncType();
    const bool gsync = type != 0;
    enableGSyncView(gsync);

    const int brightness = static_cast<int>(reply.value(QStringLiteral("currentBrightnesss")).toDouble());
    m_iHDRStatus = reply.value(QStringLiteral("currentHDRstatus")).toInt();
    if (brightness == kUnsupported) {
        setRowSupported(m_pLabelBrightness, m_pValueBrightness, m_pBrightnessSlider, false);
    } else {
        setRowSupported(m_pLabelBrightness, m_pValueBrightness, m_pBrightnessSlider, true);
        // The cache receives a slider position and not the monitor's raw number when the type uses
        // a table. Storing the raw number would make updateBrightnessSlider show the wrong
        // position.
        m_cObjCurrentBrightness = static_cast<std::uint16_t>(
            GSyncMapping::usesBrightnessTable(type) ? brightnessPosition(type, brightness) : brightness);
        // A G-SYNC monitor settles its values a moment after it reports them.
        if (gsync)
            dmr::DelayedCall::after(kGSyncSliderDelayMs, this, [this] { updateBrightnessSlider(); });
        else
            updateBrightnessSlider();
    }

    // Contrast stays a double because a G-SYNC value may carry a fraction that the conversion
    // needs. Only the comparison with the unsupported marker uses the whole part.
    const double contrast = reply.value(QStringLiteral("currentContrast")).toDouble();
    // The command line's status reply carries no auto-pivot word; a reply
    // without it leaves the row as it stands rather than reflowing the page.
    if (reply.contains(QStringLiteral("IsAutoPivotSupported")))
        m_bIsAutoPivotSupported = reply.value(QStringLiteral("IsAutoPivotSupported")).toBool();
    if (static_cast<int>(contrast) == kUnsupported) {
        setRowSupported(m_pLabelContrast, m_pValueContrast, m_pContrastSlider, false);
    } else {
        setRowSupported(m_pLabelContrast, m_pValueContrast, m_pContrastSlider, true);
        m_cObjCurrentContrast = gsync ? GSyncMapping::contrastFromMonitor(contrast) : contrast;
        // The delayed call reads the cache when it fires, not now. If a command answer changes the
        // contrast within that second, the newer value is shown.
        if (gsync)
            dmr::DelayedCall::after(kGSyncSliderDelayMs, this, [this] { updateContrastSlider(); });
        else
            updateContrastSlider();
    }
    m_pBrightnessSlider->setAccessibleName(text("Brightness slider"));
    m_pContrastSlider->setAccessibleName(text("Contrast slider"));
    // Runs after both rows have been enabled or disabled. For G-SYNC monitors the sliders still
    // hold their old positions here, so the states are computed again when the delayed updates
    // run.
    updateBrightnessAdjustmentButtonState();
    updateContrastAdjustmentButtonState();
    enableDisbaleMonitorCtlApplyAllButton();

    if (!gsync) {
        const int current = static_cast<std::uint16_t>(reply.value(QStringLiteral("currentPicModeIndex")).toInt());
        // The parser receives the mode list and the current mode's number and is given the list
        // and name members to fill. They must be set before fillPictureModes, which selects the
        // entry by that name.
        SupportedPictureModes::parseSupportedPicModeList(reply.value(QStringLiteral("SupportedPictureModeList")),
                                                         current, &m_cObjPictureModeListPtr, &m_strCurrentPicMode);
        m_uCurrentPicModeValue = static_cast<std::uint64_t>(current);
        fillPictureModes();
    }
    m_pLabelAutoPivot->setHidden(!m_bIsAutoPivotSupported);
    m_pLabelAutoPivotInfo->setHidden(!m_bIsAutoPivotSupported);
    m_pBtnAutoPivot->setHidden(!m_bIsAutoPivotSupported);
    showAutoPivotState();
    update();
}

// Overrides the G-SYNC delay by moving both sliders directly after the caches are filled. The
// delayed updates still fire later and show whatever the caches hold by then.
void MonitorSettingsPicture::showStatusNow(const QVariantMap& status)
{
    updateMonitorControl(status);
    updateBrightnessSlider();
    updateContrastSlider();
}

void MonitorSettingsPicture::enableDisbaleMonitorCtlApplyAllButton()
{
    // With one monitor there is nothing else to apply to.
    m_pBtnApplyAll->setEnabled(!delegate() || delegate()->m_cObjMonitorListPtr.size() != 1);
    m_pBtnApplyAll->update();
}

void MonitorSettingsPicture::fillPictureModes()
{
    // Clearing and refilling changes the current index several times, and the blocker keeps those
    // changes from reaching the connected handler. The accessible name is set by hand at the end
    // for the same reason.
    QSignalBlocker block(m_pComboBoxPicMode);
    m_pComboBoxPicMode->clear();
    for (const PictureModeInfo& mode : m_cObjPictureModeListPtr)
        m_pComboBoxPicMode->addItem(mode.m_cObjPictureModeNamePtr);
    // findText gives -1 for a name not in the list, which leaves the box with nothing selected
    // instead of showing a wrong mode.
    m_pComboBoxPicMode->setCurrentIndex(m_pComboBoxPicMode->findText(m_strCurrentPicMode));
    m_pComboBoxPicMode->setAccessibleName(text("PICTURE_MODE_LOC_REF"));
}

// Reads the switch position from the settings file under the display's storage ID. A display
// without an entry counts as on, and that default is written at once, so merely showing its status
// creates the entry. setChecked does not emit clicked, so onAutoPivotClicked does not run and the
// service is neither started nor stopped.
void MonitorSettingsPicture::showAutoPivotState()
{
    if (!delegate())
        return;
    const QString storage = delegate()->getStorageID(delegate()->m_cCurrentDisplayID);
    const QVariant stored = MonitorSettingsStore::getAutoPivotMode(delegate()->m_cObjDMR_Plist_Path, storage);
    bool on = true;
    if (!stored.isValid())
        MonitorSettingsStore::saveAutoPivotEnableValueInPlist(delegate()->m_cObjDMR_Plist_Path, storage, true);
    else
        on = stored.toBool();
    m_pBtnAutoPivot->setChecked(on);
    m_pBtnAutoPivot->setAccessibleName(QStringLiteral("%1 %2").arg(
        text("SETTINGS_GENERAL_AUTO_PIVOT_HEADIN_LOC_REF"), text(on ? "On" : "Off")));
}

// Handles the monitor's value after one set command, converting it the same way as a full reply
// but without the G-SYNC delay. This is where the sliders move after a step-button click. Other
// command numbers are ignored.
void MonitorSettingsPicture::updateUIOnMonitorcmdStatus(long command, std::uint16_t value)
{
    const int type = currentGSyncType();
    if (command == kBrightness) {
        m_cObjCurrentBrightness =
            static_cast<std::uint16_t>(GSyncMapping::usesBrightnessTable(type) ? brightnessPosition(type, value) : value);
        updateBrightnessSlider();
    } else if (command == kContrast) {
        m_cObjCurrentContrast = type != 0 ? GSyncMapping::contrastFromMonitor(value) : value;
        updateContrastSlider();
    } else if (command == kPictureMode) {
        m_uCurrentPicModeValue = value;
        for (const PictureModeInfo& mode : m_cObjPictureModeListPtr) {
            if (mode.m_unIOpcodeValue != value)
                continue;
            // The stored name changes only on an agent's answer, never on the user's pick, so here
            // it is still the mode from before the command. If the mode was "A", the user picked
            // "B" and the answer means "A", the names match and the message appears.
            if (mode.m_cObjPictureModeNamePtr == m_strCurrentPicMode) {
                // The monitor kept its mode: tell the user their choice did not take.
                m_pLabelPicModeFlashMsg->setText(text("MONITORCONTROL_LABEL_PICMODE_DESCRIPTION_LOC_REF"));
                dmr::DelayedCall::after(kFlashMs, this, [this] { m_pLabelPicModeFlashMsg->clear(); });
            }
            m_strCurrentPicMode = mode.m_cObjPictureModeNamePtr;
            break;
        }
        QSignalBlocker block(m_pComboBoxPicMode);
        // Selects the reported mode even when the user picked another, so the list returns to what
        // the monitor holds. An unknown value leaves the stored name, and with it the selection,
        // at the last known mode.
        m_pComboBoxPicMode->setCurrentIndex(m_pComboBoxPicMode->findText(m_strCurrentPicMode));
        m_pComboBoxPicMode->setAccessibleName(text("PICTURE_MODE_LOC_REF"));
    }
}

// Each step button is live only while its slider is enabled and has room to move: at 0 only plus
// works, at 100 only minus.
void MonitorSettingsPicture::updateBrightnessAdjustmentButtonState()
{
    const int v = m_pBrightnessSlider->value();
    const bool enabled = m_pBrightnessSlider->isEnabled();
    m_pBrightsessMinus->setEnabled(enabled && v > 0);
    m_pBrightnessPlus->setEnabled(enabled && v < 100);
}

void MonitorSettingsPicture::updateContrastAdjustmentButtonState()
{
    const int v = m_pContrastSlider->value();
    const bool enabled = m_pContrastSlider->isEnabled();
    m_pContrastMinus->setEnabled(enabled && v > 0);
    m_pContrastPlus->setEnabled(enabled && v < 100);
}

// Sends the number belonging to the picked name. Picking the mode already in use sends nothing,
// which also keeps updateUIOnMonitorcmdStatus from reporting a failed choice for it. The stored
// name is deliberately left unchanged until the answer.
void MonitorSettingsPicture::comboBoxWillDismiss()
{
    const QString chosen = m_pComboBoxPicMode->currentText();
    if (chosen.isEmpty() || chosen == m_strCurrentPicMode)
        return;
    for (const PictureModeInfo& mode : m_cObjPictureModeListPtr) {
        if (mode.m_cObjPictureModeNamePtr == chosen) {
            sendToCurrent(kPictureMode, QString::asprintf("%llu", static_cast<unsigned long long>(mode.m_unIOpcodeValue)));
            return;
        }
    }
}

void MonitorSettingsPicture::onApplyAllButtonClicked()
{
    m_pBtnApplyAll->setChecked(false);
    if (!delegate() || delegate()->m_cObjMonitorListPtr.size() <= 1)
        return;
    // The loops run over a local copy, so both go through the same set of monitors.
    const MonitorList monitors = delegate()->m_cObjMonitorListPtr;
    // Each monitor gets the value on its own scale; an empty Value would be
    // written as 0 by the agent, so a position always has a value to send.
    const int brightness = m_pBrightnessSlider->value();
    for (const auto& monitor : monitors)
        post(kBrightness, brightnessValueFor(typeOf(*monitor), brightness), monitor->m_cDisplayId);
    const int contrast = m_pContrastSlider->value();
    for (const auto& monitor : monitors)
        post(kContrast, contrastValueFor(typeOf(*monitor) != 0, contrast), monitor->m_cDisplayId);
}

void MonitorSettingsPicture::onAutoPivotClicked()
{
    // A checkable button has already toggled when clicked arrives, so this is the new state and
    // not the one before the click.
    const bool on = m_pBtnAutoPivot->isChecked();
    qCInfo(lcPicture, on ? "AUTO_PIVOT ON" : "AUTO_PIVOT OFF");
    m_pBtnAutoPivot->setAccessibleName(QStringLiteral("%1 %2").arg(
        text("SETTINGS_GENERAL_AUTO_PIVOT_HEADIN_LOC_REF"), text(on ? "On" : "Off")));
    // The service is switched only when the monitor supports auto pivot, but the choice is saved
    // either way. showAutoPivotState reads that entry back on the next status reply.
    if (m_bIsAutoPivotSupported) {
        if (on)
            QVAutoPivotManager::defaultManager().startService();
        else
            QVAutoPivotManager::defaultManager().stopService();
    }
    if (delegate())
        MonitorSettingsStore::saveAutoPivotEnableValueInPlist(
            delegate()->m_cObjDMR_Plist_Path, delegate()->getStorageID(delegate()->m_cCurrentDisplayID), on);
}
