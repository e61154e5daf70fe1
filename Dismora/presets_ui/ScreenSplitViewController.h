#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <array>

#include "Dismora/presets_ui/AlertWindowController.h"

class ApplicationPositionWindowController;
class CustomImageButton;
class CustomSplitViewButton;
class InfoIcon;

// The screen-split page (view 1): the 13 layouts of the current monitor,
// Apply-all and the application-position window. The agent of the monitor
// splits the screen; the page tells the delegate which layout was chosen,
// records it as the current layout and per monitor, and shows the current one.
class ScreenSplitViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtons = 13;
    // Button k (1 to 13): its layout identifier and the label of its arrangement.
    static const std::array<std::pair<const char*, const char*>, kButtons>& buttonTable();

    explicit ScreenSplitViewController(QWidget* parent);
    ~ScreenSplitViewController() override;

    // Listens to the agents' positions and the position window's close on
    // the centres in use now (the main window's load calls it again).
    void observeNotifications();
    void updateView();
    void resetSSImages();
    void enableDisbaleScreenSPlitApplyAllButton();
    void onSplitViewButtonClicked(const QString& layoutId);
    void onApplyAllButtonClicked();
    void onPositionButtonClicked();
    void ApplicationPositionWindow();
    void showApplicationPositionAlertWindow();
    void onCmdapplicationPositionSender(const QVariantMap& userInfo);
    void onApplicationPositionDialogClose();

    ApplicationPositionWindowController* readAppPositionWindowController() const;
    AlertWindowController* readApplicationPositionAlertWindow() const { return m_cObjApplicationPositionAlertWindow; }
    CustomSplitViewButton* layoutButton(int k) const { return m_layoutButtons.at(static_cast<std::size_t>(k - 1)); }
    CustomImageButton* applyAllButton() const { return m_cObjApplyAllButton; }
    CustomImageButton* positionButton() const { return m_cObjApplicationPositionButton; }
    // The page's ends in the main window's keyboard loop: the information
    // icon, and the last layout button after Apply-all, the position
    // window's button and the other layouts.
    QWidget* firstView() const;
    QWidget* lastView() const;

private:
    InfoIcon* m_pImageViewInfo = nullptr;
    std::array<CustomSplitViewButton*, kButtons> m_layoutButtons{};
    CustomImageButton* m_cObjApplyAllButton = nullptr;
    CustomImageButton* m_cObjApplicationPositionButton = nullptr;
    QPointer<ApplicationPositionWindowController> m_cObjAppPositionWindowControllerPtr;
    QPointer<AlertWindowController> m_cObjApplicationPositionAlertWindow;
};
