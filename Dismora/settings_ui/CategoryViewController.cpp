/*
 * Lays out the four main-menu tabs and keeps at most one of them ticked. Which tabs are visible
 * and which are enabled are separate settings, made by two methods that are called independently.
 * A click ticks its tab and emits tabClicked; switching the page is left to the listener. View ids
 * 1 to 4 stand for the tabs from top to bottom.
 */
#include "Dismora/settings_ui/CategoryViewController.h"

#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/AppDelegate.h"

#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMenu, "dismora.mainmenu")

CategoryViewController::CategoryViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CategoryView"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 16, 8, 16);
    layout->setSpacing(6);
    auto make = [this, layout](const char* key, int viewId) {
        const QString title = LocalizedStrings::localizedString(QString::fromLatin1(key));
        auto* button = new QPushButton(title, this);
        button->setCheckable(true);
        button->setToolTip(title);
        button->setAccessibleName(QStringLiteral("%1 %2").arg(LocalizedStrings::localizedString(QStringLiteral("Main Menu")), title));
        button->setMinimumHeight(36);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, viewId] {
            // A click on a checkable button toggles it, so clicking the selected tab would untick
            // it. Ticking it again here keeps it selected.
            updateSelectedTabButton(viewId);
            emit tabClicked(viewId);
        });
        return button;
    };
    m_screenSplitTabBtnPtr = make("SCREEN_SPLIT_LOC_REF", 1);
    m_monitorSettingsTabBtnPtr = make("MONITOR_SETTINGS_LOC_REF", 2);
    m_myApplicationPresetTabBtnPtr = make("MY_APPLICATION_PRESET_LOC_REF", 3);
    m_myGameTabBtnPtr = make("MY_GAME_LOC_REF", 4);
    layout->addStretch(1);
    updateSelectedTabButton(1);
}

// Ids outside 1 to 4 give null, so callers must test the result unless they stay in that range, as
// refreshUI does.
QPushButton* CategoryViewController::tab(int viewId) const
{
    switch (viewId) {
    case 1: return m_screenSplitTabBtnPtr;
    case 2: return m_monitorSettingsTabBtnPtr;
    case 3: return m_myApplicationPresetTabBtnPtr;
    case 4: return m_myGameTabBtnPtr;
    default: return nullptr;
    }
}

void CategoryViewController::displayMenuBasedOnConnectedMonitor(int level)
{
    qCDebug(lcMenu, "displayMenuBasedOnConnectedMonitor : Supported Menu = %d", level);
    // Shown tabs per level: split, settings, preset, game.
    static const bool shown[6][4] = {
        {false, false, false, false}, {true, true, true, true},   {true, true, false, false},
        {true, true, false, false},   {true, true, true, false},  {true, false, false, false},
    };
    // A level outside the table changes nothing, and the tabs keep their present visibility.
    if (level < 0 || level > 5)
        return;
    m_screenSplitTabBtnPtr->setVisible(shown[level][0]);
    m_monitorSettingsTabBtnPtr->setVisible(shown[level][1]);
    m_myApplicationPresetTabBtnPtr->setVisible(shown[level][2]);
    m_myGameTabBtnPtr->setVisible(shown[level][3]);
}

void CategoryViewController::showMonitorCtrlAndDisplayPrest(int state)
{
    if (state < 0 || state > 4)
        return;
    // The thresholds build on each other: 0 enables nothing, 1 the split tab, 2 also the settings,
    // 3 and 4 all four.
    m_screenSplitTabBtnPtr->setEnabled(state >= 1);
    m_monitorSettingsTabBtnPtr->setEnabled(state >= 2);
    m_myApplicationPresetTabBtnPtr->setEnabled(state >= 3);
    m_myGameTabBtnPtr->setEnabled(state >= 3);
    // On such a chip state 0 also hides three tabs. A higher state enables them but does not show
    // them again; displayMenuBasedOnConnectedMonitor does that.
    if (state == 0 && AppDelegate::sharedInstance() && AppDelegate::sharedInstance()->isAppleSiliconChip()) {
        m_monitorSettingsTabBtnPtr->setVisible(false);
        m_myApplicationPresetTabBtnPtr->setVisible(false);
        m_myGameTabBtnPtr->setVisible(false);
    }
}

void CategoryViewController::updateSelectedTabButton(int viewId)
{
    // Clearing first leaves no tab ticked when the id has none.
    refreshUI();
    if (QPushButton* selected = tab(viewId))
        selected->setChecked(true);
}

void CategoryViewController::refreshUI()
{
    for (int id = 1; id <= 4; ++id)
        tab(id)->setChecked(false);
}

QWidget* CategoryViewController::firstView() const
{
    return m_screenSplitTabBtnPtr;
}

QWidget* CategoryViewController::lastView() const
{
    return m_myGameTabBtnPtr;
}
