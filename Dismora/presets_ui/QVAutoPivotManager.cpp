#include "Dismora/presets_ui/QVAutoPivotManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAutoPivot, "dismora.autopivot")

QVAutoPivotManager& QVAutoPivotManager::defaultManager()
{
    static QVAutoPivotManager manager;
    return manager;
}

void QVAutoPivotManager::startService()
{
    qCInfo(lcAutoPivot, "auto pivot is not available in this build");
}

void QVAutoPivotManager::stopService()
{
    m_running = false;
}
