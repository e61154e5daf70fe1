#pragma once

#include "Dismora/core/PictureModeInfo.h"

#include <QVariantMap>
#include <QWidget>

#include <cstdint>

class CustomImageButton;
class CustomSlider;
class CustomSwitchButton;
class InfoIcon;
class DisplayInfo;
class QComboBox;
class QLabel;
class QThread;

// Page 2 of the main window: brightness, contrast, picture mode, apply to all
// monitors and auto pivot of the selected monitor. Every change is one
// "updateMonitorControlCmd" for the display's agent; nothing waits for it.
// The agent's answers move the controls to what the monitor really holds.
class MonitorSettingsPicture : public QWidget {
    Q_OBJECT
public:
    explicit MonitorSettingsPicture(QWidget* parent = nullptr);
    ~MonitorSettingsPicture() override;

    // The agent's status reply, and its answer to one set command.
    void updateMonitorControl(const QVariantMap& reply);
    void updateUIOnMonitorcmdStatus(long command, std::uint16_t value);
    // The page as it shows the current monitor's last status at once, the
    // sliders of a G-SYNC monitor included (the tutorial's picture).
    void showStatusNow(const QVariantMap& status);

    // The user's actions.
    void onBrightnessSliderChange();
    void onBrightnessMinusButtonClicked();
    void onBrightnessPlusButtonClicked();
    void onContrastSliderChange();
    void onContrastMinusButtonClicked();
    void onContrastPlusButtonClicked();
    void comboBoxWillDismiss();
    void onApplyAllButtonClicked();
    void onAutoPivotClicked();

    // The slider position of a monitor brightness on G-SYNC types 2 to 4:
    // the table's exact entry, else the nearest one.
    static int brightnessPosition(int gsyncType, int monitorValue);

    QWidget* firstView() const;
    QWidget* lastView() const;

    CustomSlider* brightnessSlider() const { return m_pBrightnessSlider; }
    CustomSlider* contrastSlider() const { return m_pContrastSlider; }
    CustomImageButton* brightnessPlus() const { return m_pBrightnessPlus; }
    CustomImageButton* brightnessMinus() const { return m_pBrightsessMinus; }
    CustomImageButton* contrastPlus() const { return m_pContrastPlus; }
    CustomImageButton* contrastMinus() const { return m_pContrastMinus; }
    CustomImageButton* applyAllButton() const { return m_pBtnApplyAll; }
    CustomSwitchButton* autoPivotSwitch() const { return m_pBtnAutoPivot; }
    QComboBox* pictureModeBox() const { return m_pComboBoxPicMode; }
    QLabel* brightnessValue() const { return m_pValueBrightness; }
    QLabel* contrastValue() const { return m_pValueContrast; }
    QLabel* flashMessage() const { return m_pLabelPicModeFlashMsg; }
    QLabel* pictureModeLabel() const { return m_pLablePictureMode; }

    // Apply to all is live exactly when the list does not hold one monitor.
    void enableDisbaleMonitorCtlApplyAllButton();

    // The firmware section: versions, Run, Open, History and the update
    // notification switch, for a known model with exactly one monitor linked.
    void updateFWVersionInfo();
    QString getFirmWareVersionString() const;
    void hideFWUPdate();
    void showFWUpdateSettingsForTiledDisplay();
    void onControlRunButtonClicked();
    void onControlOpenButtonClicked();
    void btnFWHistoryClicked();
    void OnFWUpdateSwitchClicked();
    void ChangeStatusOfFWUpdateonPlugEventReceived(bool enableUI);
    bool isVersionReaderRunning() const;
    QWidget* firmwareSection() const { return m_pFirmwareSection; }
    QLabel* firmwareVersion() const { return m_pFirmwareVersion; }
    CustomImageButton* firmwareRunButton() const { return m_pBtnSoftwareUpdateRun; }
    CustomImageButton* firmwareOpenButton() const { return m_pBtnSoftwareUpdateFileOPen; }
    CustomImageButton* firmwareHistoryButton() const { return m_pFWHistoryBtn; }
    CustomSwitchButton* firmwareNotificationSwitch() const { return m_pFWUpdateSwitchBtn; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildView();
    void initDialog();
    void enableGSyncView(bool gsync);
    int currentGSyncType() const;
    int typeOf(const DisplayInfo& record) const;
    void post(int command, const QString& value, std::uint32_t displayId);
    void sendToCurrent(int command, const QString& value);
    QString brightnessValueFor(int type, long position) const;
    void updateBrightnessSlider();
    void updateContrastSlider();
    void updateBrightnessAdjustmentButtonState();
    void updateContrastAdjustmentButtonState();
    void setRowSupported(QLabel* label, QLabel* value, CustomSlider* slider, bool supported);
    void setAdjustLabels(CustomImageButton* minus, CustomImageButton* plus, const char* what, long value,
                         bool withValue);
    void fillPictureModes();
    void showAutoPivotState();
    void buildFirmwareSection();
    void showFirmwareControls();
    void setPictureControlsHidden(bool hidden);
    void showFWUpdateSwitchState(bool on);
    void startVersionReader(int identity);
    // Run and Open read the monitor's number over its USB link off the
    // interface thread, then decide on it.
    void readBridgeNumberThen(bool run);

    InfoIcon* m_pImageViewInfo = nullptr;
    QLabel* m_pLableInfoText = nullptr;
    QComboBox* m_pComboBoxPicMode = nullptr;
    QLabel* m_pLablePictureMode = nullptr;
    QLabel* m_pLabelPicModeFlashMsg = nullptr;
    QLabel* m_pLabelBrightness = nullptr;
    QLabel* m_pValueBrightness = nullptr;
    CustomSlider* m_pBrightnessSlider = nullptr;
    CustomImageButton* m_pBrightnessPlus = nullptr;
    CustomImageButton* m_pBrightsessMinus = nullptr;
    QLabel* m_pLabelContrast = nullptr;
    QLabel* m_pValueContrast = nullptr;
    CustomSlider* m_pContrastSlider = nullptr;
    CustomImageButton* m_pContrastPlus = nullptr;
    CustomImageButton* m_pContrastMinus = nullptr;
    CustomSwitchButton* m_pBtnAutoPivot = nullptr;
    QLabel* m_pLabelAutoPivot = nullptr;
    QLabel* m_pLabelAutoPivotInfo = nullptr;
    CustomImageButton* m_pBtnApplyAll = nullptr;

    PictureModeList m_cObjPictureModeListPtr;
    std::uint16_t m_cObjCurrentBrightness = 0;
    double m_cObjCurrentContrast = 0;
    int m_iHDRStatus = 0;
    std::uint64_t m_uCurrentPicModeValue = 0;
    QString m_strCurrentPicMode;
    bool m_bIsAutoPivotSupported = false;

    QWidget* m_pFirmwareSection = nullptr;
    QLabel* m_pLabelSoftwareUpdateHeading = nullptr;
    QLabel* m_pLabelSoftUpdateInfo = nullptr;
    QLabel* m_pFirmwareVersion = nullptr;
    QLabel* m_pLableFWUpdateSettings = nullptr;
    CustomSwitchButton* m_pFWUpdateSwitchBtn = nullptr;
    QLabel* m_pLabelUSBCableNote = nullptr;
    CustomImageButton* m_pBtnSoftwareUpdateRun = nullptr;
    CustomImageButton* m_pBtnSoftwareUpdateFileOPen = nullptr;
    CustomImageButton* m_pFWHistoryBtn = nullptr;
    QThread* m_ObjMonitorIdThread = nullptr;
};
