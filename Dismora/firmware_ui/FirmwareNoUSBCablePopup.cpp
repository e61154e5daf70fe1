/*
 * Builds and shows a small message popup over the main window, which asks for the USB connection
 * to be checked. The popup is built on first use, then hidden and shown again; both buttons lead
 * to the same handler, which hides it and gives the main window back.
 */
#include "Dismora/firmware_ui/FirmwareNoUSBCablePopup.h"

#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QLabel>
#include <QVBoxLayout>

FirmwareNoUSBCablePopup& FirmwareNoUSBCablePopup::sharedFWUpdateWindowController()
{
    static FirmwareNoUSBCablePopup shared;
    return shared;
}

void FirmwareNoUSBCablePopup::build()
{
    // Owned by the main window. If that deletes it, the QPointer turns null and the next show
    // builds it again.
    m_window = new QWidget(fwui::mainWindowWidget());
    const QString header = fwui::text("Please check the connection of USB cable");
    QVBoxLayout* layout = presetsui::childWindow(m_window, QStringLiteral("NoUsbCablePopup"), "white", header,
                                                 &m_pCloseButton);
    m_window->setAccessibleName(header);
    m_pCloseButton->setAccessibleName(QStringLiteral("%1 %2").arg(header, fwui::text("close")));
    m_pPopUpMessageLabel = new QLabel(fwui::text("USB_C_CABLE_CONNECTION_FAILURE_LOC_REF"), m_window);
    m_ORStringLabel = new QLabel(fwui::text("OR_STRING_USB_C_CABLE_CONNECTION_FAILURE"), m_window);
    for (QLabel* label : {m_pPopUpMessageLabel, m_ORStringLabel}) {
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: black; padding: 8px 16px;"));
        layout->addWidget(label);
    }
    layout->addStretch();
    m_pConfirmButton = presetsui::button(fwui::text("BUTTON_TITLE_OK_LOC_REF"), m_window);
    layout->addWidget(m_pConfirmButton, 0, Qt::AlignHCenter);
    m_window->setFixedSize(440, 240);
    // The window is the context object, so the connections go away with it and are not doubled
    // after a rebuild.
    QObject::connect(m_pConfirmButton, &QAbstractButton::clicked, m_window, [this] { onCustomButtonClicked(); });
    QObject::connect(m_pCloseButton, &QAbstractButton::clicked, m_window, [this] { onCustomButtonClicked(); });
}

void FirmwareNoUSBCablePopup::showUSBConnectionFailurePopup()
{
    if (!m_window)
        build();
    fwui::bringToFront(m_window);
    // Paired with restoreMainWindow in the button handler, so each way of closing the popup has to
    // pass through there.
    fwui::openNoticeWindow();
    moveWindowsToCenter();
}

void FirmwareNoUSBCablePopup::moveWindowsToCenter()
{
    fwui::placeOverMainWindow(m_window, true);
}

void FirmwareNoUSBCablePopup::onCustomButtonClicked()
{
    if (m_window)
        m_window->hide();
    fwui::restoreMainWindow();
}
