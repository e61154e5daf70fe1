#include "Dismora/settings_ui/NavigationViewController.h"

#include "Dismora/core/LocalizedStrings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

NavigationViewController::NavigationViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NavigationView"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* title = new QLabel(LocalizedStrings::localizedString(QStringLiteral("DISMORA_LOC_REF")), this);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    layout->addStretch(1);
    const QString topMenu = LocalizedStrings::localizedString(QStringLiteral("Top Menu"));
    auto make = [this, layout, &topMenu](const char* key) {
        const QString name = LocalizedStrings::localizedString(QString::fromLatin1(key));
        auto* button = new QPushButton(name, this);
        button->setAccessibleName(QStringLiteral("%1 %2").arg(topMenu, name));
        // The tutorial and the settings window come with their own pages.
        button->setEnabled(false);
        layout->addWidget(button);
        return button;
    };
    m_playButtonPtr = make("Tutorial");
    m_settingsButtonPtr = make("Settings");
    m_menuButtonPtr = new QPushButton(LocalizedStrings::localizedString(QStringLiteral("Menu")), this);
    m_menuButtonPtr->setVisible(false);
    layout->addWidget(m_menuButtonPtr);
}

void NavigationViewController::setStatusMenu(QMenu* menu)
{
    m_menuButtonPtr->setMenu(menu);
    m_menuButtonPtr->setVisible(menu != nullptr);
}
