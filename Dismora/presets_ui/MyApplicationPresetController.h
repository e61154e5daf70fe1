#pragma once

#include "Dismora/core/PictureModeInfo.h"

#include <QPointer>
#include <QWidget>

#include "Dismora/presets_ui/ApplicationListWindow.h"

class CustomImageButton;
class CustomSwitchButton;
class InfoIcon;
class QComboBox;
class QLabel;
class QTableWidget;

// The application preset page (view 3): the on/off switch of application
// presets for the current monitor, the default picture mode and one picture
// mode per listed application, Edit (the application list editor) and Reset.
// It only stores; the tracker reads the store at its next decision.
class MyApplicationPresetController : public QWidget {
    Q_OBJECT
public:
    explicit MyApplicationPresetController(QWidget* parent);
    ~MyApplicationPresetController() override;

    void initMyApplicationPresetUI();
    void refreshUI();
    // Whichever of Custom (11) and 45 the monitor lists later, 0 for neither.
    quint64 defaultPictureModeValue() const;
    bool defaultPictureModeExistorNot() const;
    bool selectedPictureMode(quint64 value) const;

    void PopupButtonPressed(int row);
    void onToggleButtonClicked();
    void onEditButtonClicked();
    void onResetButtonClicked();
    ApplicationListWindow* readApplicationListWindow() const { return m_cObjApplicationListWindow; }
    // The page's ends in the main window's keyboard loop: the information
    // icon, and the table after the switch, Edit and Reset.
    QWidget* firstView() const;
    QWidget* lastView() const;

    QTableWidget* table() const { return m_pObjSelectedApplicationTable; }
    QComboBox* popup(int row) const;
    CustomSwitchButton* toggleButton() const { return m_pToggleBtn; }
    CustomImageButton* editButton() const { return m_pBtnEdit; }
    CustomImageButton* resetButton() const { return m_pBtnReset; }
    bool resetFlag() const { return b_doesResetBtnPressed; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const PictureModeList& modes() const;
    void fillPopup(QComboBox* popup, int row);
    // The stored entry of the application shown in row (row ≥ 1), found by
    // its identifier; -1 when the store does not hold it.
    int storedIndexOfRow(const QVariantList& stored, int row) const;
    void onApplicationPresetCustomButtonClicked(const QString& identifier);
    void setSwitch(bool on);
    void dropEditor();

    QTableWidget* m_pObjSelectedApplicationTable = nullptr;
    QPointer<ApplicationListWindow> m_cObjApplicationListWindow;
    QLabel* m_pLabelInfo = nullptr;
    InfoIcon* m_pImageViewInfo = nullptr;
    QLabel* m_pLabelApplication = nullptr;
    QLabel* m_pLabelPicMode = nullptr;
    QLabel* m_pLabelMyAppPreset = nullptr;
    CustomSwitchButton* m_pToggleBtn = nullptr;
    CustomImageButton* m_pBtnEdit = nullptr;
    CustomImageButton* m_pBtnReset = nullptr;
    bool b_doesResetBtnPressed = false;
};
