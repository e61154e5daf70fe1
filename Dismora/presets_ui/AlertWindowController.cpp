/*
 * Builds a small warning with a text, an OK button and a cross, and brings its ways of closing
 * onto one path. OK, the cross and handleCloseButtonClickEvent all end in finish, which hides the
 * window, posts the button's identifier if the warning announces its buttons, and then emits
 * closed. The window is hidden there and not destroyed, so showCentredOver can show the same
 * object again.
 */
#include "Dismora/presets_ui/AlertWindowController.h"

#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QLabel>
#include <QVBoxLayout>

AlertWindowController::AlertWindowController(QWidget* parent, const QString& textKey, bool announceButtons)
    : QWidget(parent)
    , m_announce(announceButtons)
{
    QVBoxLayout* layout = presetsui::childWindow(this, QStringLiteral("AlertWindow"), "#f4f4f4",
                                                 QStringLiteral("Warning"), &m_cross);
    setAccessibleName(QStringLiteral("Warning"));
    m_text = new QLabel(LocalizedStrings::localizedString(textKey), this);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(360);
    m_text->setStyleSheet(QStringLiteral("color: black; padding: 12px;"));
    layout->addWidget(m_text);
    m_ok = presetsui::button(presetsui::text("BUTTON_TITLE_OK_LOC_REF"), this);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    connect(m_ok, &QAbstractButton::clicked, this, [this] { finish("ConfirmAlert"); });
    connect(m_cross, &QAbstractButton::clicked, this, [this] { finish("CrossAlert"); });
}

void AlertWindowController::showCentredOver(const QWidget* over, int dropBy)
{
    presetsui::centreOver(this, over, dropBy);
    show();
    raise();
}

void AlertWindowController::handleCloseButtonClickEvent()
{
    finish(nullptr);
}

void AlertWindowController::finish(const char* identifier)
{
    hide();
    // A null identifier means that the application closed the warning and not one of its buttons,
    // so closed() goes out without an announcement.
    if (m_announce && identifier)
        LocalNotificationCenter::defaultCenter().post(QStringLiteral("onCustomButtonClickedNotification"),
                                                      {{QStringLiteral("Identifier"),
                                                        QString::fromLatin1(identifier)}});
    emit closed();
}
