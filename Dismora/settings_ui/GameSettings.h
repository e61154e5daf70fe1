/*
 * Builds the interface of a settings page around two combo boxes, a toggle button and a slider
 * with step buttons. Agent data enters through a full reply or a single command result, while user
 * actions enter through the handler methods. Both sides meet in the cached 16-bit values and
 * strings kept below the widgets. Read-only accessors hand out the widgets themselves, so callers
 * can inspect or drive the page without going through its private members.
 */
#pragma once

#include "Dismora/settings_ui/controls/DismissComboBox.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>

// Forward declarations are enough here because the header only stores and returns pointers to
// these types. A source file that calls a method on one of them must include its full header.
class CustomImageButton;
class CustomSlider;
class InfoIcon;
class QComboBox;
class QLabel;

namespace dmr {
class ClockTimer;
}

// Page 4 of the main window: response time, FreeSync, motion-blur reduction
// and black stabilizer of the selected monitor. Every change is one
// "CmdUpdateMonitorGameSetting" for the display's agent; the agent's
// read-back moves the controls, and a value other than the user's choice
// shows a short message under the control.
class GameSettings : public QWidget {
    Q_OBJECT
public:
    explicit GameSettings(QWidget* parent = nullptr);
    ~GameSettings() override;

    // The agent's full reply and its read-back after one change.
    void updateGameSettingsUIValue(const QVariantMap& reply);
    // The value is narrowed to 16 bits at the call, so a wider integer wraps: 65537 would arrive
    // as 1.
    void updateUIOnGameSettingcmdStatus(long command, std::uint16_t value);
    void stopFreeSyncFlashTimer();

    // The user's actions.
    void comboBoxWillDismiss(QComboBox* box);
    void onBtnMotionBlurReductionClick();
    void onBlackStabilizerSliderChange();
    void onPlusButtonClick();
    void onMinusButtonClick();

    QWidget* firstView() const;
    QWidget* lastView() const;

    // Returning a DismissComboBox as a QComboBox is a derived-to-base conversion, which needs the
    // complete type. That is why its header is included above and not just forward-declared.
    QComboBox* responseTimeBox() const { return m_pComboBoxResponseTime; }
    QComboBox* freeSyncBox() const { return m_pComboBoxFreeSync; }
    CustomImageButton* motionBlurButton() const { return m_pBtnMotionBlurReduction; }
    CustomSlider* blackStabilizerSlider() const { return m_pSliderBlackStabiliser; }
    CustomImageButton* blackStabilizerPlus() const { return m_pBlackStabilizerPlus; }
    CustomImageButton* blackStabilizerMinus() const { return m_pBlackStabilizerMinus; }
    QLabel* blackStabilizerValue() const { return m_pValueBlackStabilizer; }
    QLabel* responseTimeMessage() const { return m_pResponseTime; }
    QLabel* freeSyncMessage() const { return m_pFreeSyncDescription; }
    QLabel* motionBlurMessage() const { return m_pMotionBlurMessage; }
    bool isMotionBlurOn() const { return m_bIsMotionBlurOn; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildView();
    void initDialog();
    void send(int command, int value);
    void showResponseTime();
    void showFreeSync();
    void showMotionBlur();
    void showBlackStabilizer();
    void flash(QLabel* message);
    void setMotionBlurLook(bool on);
    void setStepLabels(const char* direction, long value, bool withValue);

    // The widget pointers start null, so the accessors return null until the widgets have been
    // created.
    InfoIcon* m_pImageGameSettinginfo = nullptr;
    QLabel* m_pTextGameSettingsInfo = nullptr;
    QLabel* m_pLabelResponseTime = nullptr;
    DismissComboBox* m_pComboBoxResponseTime = nullptr;
    QLabel* m_pResponseTime = nullptr;
    QLabel* m_pLabelFreesync = nullptr;
    DismissComboBox* m_pComboBoxFreeSync = nullptr;
    QLabel* m_pFreeSyncDescription = nullptr;
    QLabel* m_pLabelMonitorBlurReduction = nullptr;
    CustomImageButton* m_pBtnMotionBlurReduction = nullptr;
    QLabel* m_pMotionBlurMessage = nullptr;
    QLabel* m_pLabelBlackStabilizer = nullptr;
    QLabel* m_pValueBlackStabilizer = nullptr;
    CustomSlider* m_pSliderBlackStabiliser = nullptr;
    CustomImageButton* m_pBlackStabilizerMinus = nullptr;
    CustomImageButton* m_pBlackStabilizerPlus = nullptr;

    std::uint16_t m_strResponseTime = 0;
    std::uint16_t m_iSupportedFreeSync = 0;
    std::uint16_t m_iCurrentFreeSync = 0;
    std::uint16_t m_iCurrentMotionBlurReduction = 0;
    std::uint16_t m_iCurrentBlackStabilizer = 0;
    // Held by value despite the Ptr in its name, so it is empty at first and never null.
    QStringList m_cObjFreeSyncListPtr;
    bool m_bIsMotionBlurOn = false;
    // Starts at -1, which is distinct from both 0 and 1, whereas the bool above can only start as
    // off or on.
    int m_motionBlurState = -1;
    QString m_strChnagedResponseTime;
    QString m_strCurrentResponseTime;
    QString m_strChnagedFreeSync;
    QString m_strCurrentFreeSyncVal;
    dmr::ClockTimer* m_ResponseTimer = nullptr;
    dmr::ClockTimer* m_objFreeSyncFlasgMsgDisplayTimer = nullptr;
};
