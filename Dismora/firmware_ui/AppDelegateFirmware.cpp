// The application delegate's part of the firmware popup chain.
#include "Dismora/core/AppDelegate.h"

#include <QNetworkInformation>

bool AppDelegate::isNetworkAvailable()
{
    if (AppDelegate* delegate = sharedInstance(); delegate && delegate->m_env.networkAvailable)
        return delegate->m_env.networkAvailable();
    // Without a reachability backend nothing can be said, and an unknown
    // route counts as none: the windows then show the network failure.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return false;
    return QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Online;
}

void AppDelegate::startFWUpdateProcessWithMonitorId(const QString& model)
{
    m_strFWMonitorModel = model;
    m_bIsFirstFWUpdateCheck = false;
}

void AppDelegate::showMonitorUpdatePopUp()
{
    enableDisbaleUIDuringPopupOpen(false, true);
}
