/*
 * Puts up a small on-top dialog whose wording depends on which of two other applications are
 * installed, then releases the application when it goes away. Both buttons only call close(), so
 * closeEvent is the single place where the menu item, the main window's controls and the caller's
 * callback are released. A callback has to be given through setDelegate before the dialog closes,
 * as it is called just once.
 */
#include "Dismora/settings_ui/DismoraPopup.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

}  // namespace

QString DismoraPopup::messageKey(bool tilewright, bool relaymark)
{
    // The pair is tested first, since with both flags set either single test below would match and
    // name just one application.
    if (tilewright && relaymark)
        return QStringLiteral("SCREEN_SPLIT_RELAYMARK_ISNTALL_POPUP_LOC_REF");
    if (tilewright)
        return QStringLiteral("SCREEEN_SPLIT_INSTALL_POPUP_LOC_REF");
    if (relaymark)
        return QStringLiteral("RELAYMARK_INSTALL_POPUP_LOC_REF");
    return QString();
}

DismoraPopup::DismoraPopup(bool tilewright, bool relaymark, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    // Qt deletes the popup once it has accepted a close, so it must be created with new and no
    // pointer to it kept past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = text("SCREEEN_SPLIT_INSTALL_POPUP_TITLE_LOC_REF");
    setWindowTitle(title);
    setAccessibleName(title);
    setObjectName(QStringLiteral("DismoraPopup"));
    setStyleSheet(QStringLiteral("#DismoraPopup { background: #f4f4f4; } #header { background: #2b2b2b; }"
                                 "#header QLabel { color: white; font-weight: bold; }"));

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* headerLayout = new QHBoxLayout(header);
    m_pLableHeader = new QLabel(title, header);
    m_pBtnClose = new QPushButton(QStringLiteral("\u2715"), header);
    m_pBtnClose->setFlat(true);
    m_pBtnClose->setAccessibleName(QStringLiteral("%1 %2").arg(title, text("CLOSE_BTN_LOC_REF")));
    m_pBtnClose->setStyleSheet(QStringLiteral("color: white;"));
    headerLayout->addWidget(m_pLableHeader, 1);
    headerLayout->addWidget(m_pBtnClose);

    m_pLableDescription = new QLabel(this);
    m_pLableDescription->setWordWrap(true);
    m_pLableDescription->setMinimumWidth(360);
    // Stands as the fallback: with neither flag set messageKey returns an empty key, and this text
    // stays until setDisplayString replaces it.
    m_pLableDescription->setText(text("SCREEEN_SPLIT_INSTALL_POPUP_LOC_REF"));
    const QString key = messageKey(tilewright, relaymark);
    if (!key.isEmpty())
        m_pLableDescription->setText(LocalizedStrings::localizedString(key));

    m_pButtonOK = new QPushButton(text("BUTTON_TITLE_OK_LOC_REF"), this);
    m_pButtonOK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(header);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 0);
    body->addWidget(m_pLableDescription);
    body->addWidget(m_pButtonOK, 0, Qt::AlignRight);
    layout->addLayout(body);

    connect(m_pButtonOK, &QPushButton::clicked, this, &DismoraPopup::handleOKButtonClickEvent);
    connect(m_pBtnClose, &QPushButton::clicked, this, &DismoraPopup::handleOKButtonClickEvent);
}

void DismoraPopup::setDisplayString(const QString& value)
{
    m_pLableDescription->setText(value);
}

QString DismoraPopup::displayString() const
{
    return m_pLableDescription->text();
}

void DismoraPopup::handleOKButtonClickEvent()
{
    close();
}

void DismoraPopup::closeEvent(QCloseEvent* event)
{
    // Closing the window in any way is confirming it: the start-up waits for
    // this answer.
    if (!m_done) {
        // Set before the calls below, so that a close triggered from within them, or a second
        // close event, does not release everything twice.
        m_done = true;
        if (AppDelegate* delegate = AppDelegate::sharedInstance())
            delegate->enableDisableMenuItem(true);
        DMRMainWindowController::sharedDMRMainWindowController().enableDisbaleControlDuringSettingUI(false);
        if (m_delegate)
            m_delegate();
    }
    // Accepting comes after the callback, so the callback still runs while the popup and its
    // labels exist.
    event->accept();
}
