// The popup that asks for the monitor's USB cable: every firmware update
// needs it, and the update dialog and the picture page's firmware buttons
// show this when they find no USB link to the monitor.
#pragma once

#include <QObject>
#include <QPointer>

class CustomImageButton;
class QLabel;
class QWidget;

class FirmwareNoUSBCablePopup : public QObject {
    Q_OBJECT
public:
    static FirmwareNoUSBCablePopup& sharedFWUpdateWindowController();
    void showUSBConnectionFailurePopup();
    // OK and the cross alike: hide the popup and hand the main window back.
    void onCustomButtonClicked();
    void moveWindowsToCenter();

    QWidget* window() const { return m_window; }
    CustomImageButton* confirmButton() const { return m_pConfirmButton; }
    CustomImageButton* closeButton() const { return m_pCloseButton; }

private:
    FirmwareNoUSBCablePopup() = default;
    void build();

    QPointer<QWidget> m_window;
    CustomImageButton* m_pConfirmButton = nullptr;
    CustomImageButton* m_pCloseButton = nullptr;
    QLabel* m_pPopUpMessageLabel = nullptr;
    QLabel* m_ORStringLabel = nullptr;
};
