#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <array>

#include "Dismora/presets_ui/ApplicationListWindow.h"

class CustomImageButton;
class InfoIcon;
#include "Dismora/presets_ui/MonitorSelectionWindowController.h"

class QComboBox;
class QLabel;

// The application-position window: for each region of the
// application-position monitor's layout (at most four) the application that
// opens there. Closing it or changing the monitor sends the per-region list
// of identifiers to that monitor's agent; a display change closes it
// without sending.
class ApplicationPositionWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlots = 4;
    static constexpr int kRefreshAfterChooserMs = 500;

    explicit ApplicationPositionWindowController(QWidget* parent);
    ~ApplicationPositionWindowController() override;

    // Regions of a layout identifier (exact, case-sensitive); 1 for any other text.
    static int numOfScreenPartn(const QString& layoutId);
    // The preview image name and label of a layout; empty for an unknown one.
    static std::pair<QString, QString> previewOf(const QString& layoutId);

    void updateAppPosParameters();
    void updateSplitLayoutImage();
    void updateApplicationComboBox();
    void onAppPosComboSelChange(int region);
    void applyAndSaveAppPos();
    void onEditButtonClicked();
    void onChangeMonitorButtonClicked();
    void handleCloseButtonClickEvent();
    void closeWindowOnDisplayChange();

    int screenPartition() const { return m_screenPartition; }
    QComboBox* popUp(int region) const { return m_popUps.at(static_cast<std::size_t>(region - 1)); }
    QString slotChoice(int region) const { return m_slots.at(static_cast<std::size_t>(region - 1)); }
    QLabel* previewImage() const { return m_cObjSelectedMoniotrImage; }
    QLabel* currentMonitorLine() const { return m_pLableCurrentMon; }
    CustomImageButton* editButton() const { return m_cObjAppEditPtr; }
    CustomImageButton* changeMonitorButton() const { return m_cObjChangeMonitorPtr; }
    CustomImageButton* closeButton() const { return m_pBtnClose; }
    MonitorSelectionWindowController* chooser() const { return m_cObjMonitorSelectionPtr; }
    ApplicationListWindow* editor() const { return m_cObjApplicationListWindow; }
    const QStringList& lastApplied() const { return m_pAppPositionDetails; }

private:
    void loadPopUpButton();
    void refreshComboBoxList();
    QStringList appNames() const;
    QString identifierOfName(const QString& name) const;
    void closeWindow(bool apply);
    void onChooserClosed();
    void onEditorNotification(const QString& identifier);
    void dropEditor();

    QLabel* m_cObjSelectedMoniotrImage = nullptr;
    QLabel* m_pLableCurrentMon = nullptr;
    CustomImageButton* m_cObjAppEditPtr = nullptr;
    CustomImageButton* m_cObjChangeMonitorPtr = nullptr;
    CustomImageButton* m_pBtnClose = nullptr;
    InfoIcon* m_pImageViewInfo = nullptr;
    QPointer<MonitorSelectionWindowController> m_cObjMonitorSelectionPtr;
    QPointer<ApplicationListWindow> m_cObjApplicationListWindow;
    std::array<QComboBox*, kSlots> m_popUps{};
    std::array<QLabel*, kSlots> m_labels{};
    std::array<QString, kSlots> m_slots;  // a display name, "None", or empty while unset
    QStringList m_pAppPositionDetails;
    QVariantList m_appList;
    int m_screenPartition = 1;
    bool m_closed = false;
    // Since the last refresh the regions show a list the agents answered or
    // the application last applied, or the user chose in them. Until then an
    // apply has nothing to send: the regions only show "None" because the
    // answer has not come, and sending that would erase the stored list.
    bool m_assignmentKnown = false;
};
