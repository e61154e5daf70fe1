#include "Dismora/settings_ui/controls/DismissComboBox.h"

DismissComboBox::DismissComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
        if (!m_listOpen && !m_dismissPending)
            emit listDismissed();
    });
}

void DismissComboBox::showPopup()
{
    m_listOpen = true;
    QComboBox::showPopup();
}

void DismissComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (!m_listOpen)
        return;
    m_listOpen = false;
    // A click on an item closes the list before the item becomes current;
    // report the closing once the choice has landed.
    m_dismissPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_dismissPending = false;
            emit listDismissed();
        },
        Qt::QueuedConnection);
}
