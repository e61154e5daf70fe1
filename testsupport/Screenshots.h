// Where window tests save what they show, for a person to look at: one
// folder of the build, build/screenshots, apart from what the build makes.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace dmrtest {

// The path to save the screenshot `name` (a file name, or a path below the
// folder) under; its folder is made.
inline QString screenshotPath(const QString& name)
{
    const QString path = QStringLiteral(DMR_BINARY_DIR "/screenshots/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

}  // namespace dmrtest
