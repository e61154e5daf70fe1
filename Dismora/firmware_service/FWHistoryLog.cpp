#include "Dismora/firmware_service/FWHistoryLog.h"

#include "platform/core/Paths.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcHistory, "dismora.fwhistory")

QString FWHistoryLog::historyFile()
{
    return QString::fromStdString(dmr::Paths::firmwareHistoryFile());
}

void FWHistoryLog::createHistoryFile()
{
    const QString path = historyFile();
    if (!dmr::Paths::ensureParentDir(path.toStdString()) || QFile::exists(path))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcHistory) << "firmware history not created:" << path;
        return;
    }
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict/>\n</plist>\n");
    if (!file.commit())
        qCWarning(lcHistory) << "firmware history not created:" << path;
}
