// dmr-firmware-package: makes the firmware packages of a virtual world (those
// its update server serves, or those a user flashes from a file), so that no
// encrypted archive is kept in the repository.
//   dmr-firmware-package --world FILE --into DIR
// Copies the world's package folder (its "firmwarePackages" section's, else
// its "updateServer" section's) into DIR; every folder in it whose name ends
// in ".zip" becomes a package of that name, encrypted with the password the
// service derives from the settings for the model named by the folder that
// holds it (the model's server folder). When the settings hold no package key
// tail yet, one is made for them first, so the service and the packages
// agree. The password is never printed.
#include "Dismora/firmware_service/FirmwareServiceSettings.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"
#include "sim/updateserver/UpdateServer.h"

#include <zip.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace {

const QString kTailKey = QStringLiteral("FirmwarePackageKeyTail");

bool fail(const QString& message)
{
    std::fprintf(stderr, "dmr-firmware-package: %s\n", qPrintable(message));
    return false;
}

// A tail of the form the service's keys take: 15 letters and digits.
void ensureKeyTail()
{
    const QString settings = QString::fromStdString(dmr::Paths::appSettingsFile());
    if (!PlistFile::valueForKey(settings, kTailKey).toString().isEmpty())
        return;
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString tail;
    for (int i = 0; i < 15; ++i)
        tail.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)]));
    dmr::Paths::ensureParentDir(dmr::Paths::appSettingsFile());
    if (PlistFile::setValueForKey(settings, tail, kTailKey))
        std::fprintf(stderr, "dmr-firmware-package: made a package key tail in %s\n", qPrintable(settings));
}

bool writePackage(const QString& source, const QString& zipPath, const QString& password)
{
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return fail(QStringLiteral("cannot write ") + zipPath);
    const QByteArray secret = password.toUtf8();
    QDirIterator it(source, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray name = QDir(source).relativeFilePath(file).toUtf8();
        zip_source_t* data = zip_source_file(za, QFile::encodeName(file).constData(), 0, -1);
        const zip_int64_t index = data ? zip_file_add(za, name.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data)
                zip_source_free(data);
            zip_discard(za);
            return fail(QStringLiteral("cannot add ") + file);
        }
        if (zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, secret.constData()) != 0) {
            zip_discard(za);
            return fail(QStringLiteral("cannot encrypt ") + file);
        }
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        return fail(QStringLiteral("cannot write ") + zipPath);
    }
    return true;
}

bool build(const QString& from, const QString& into)
{
    if (!QDir().mkpath(into))
        return fail(QStringLiteral("cannot make ") + into);
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = into + u'/' + entry.fileName();
        if (entry.isSymLink())
            continue;
        if (entry.isDir() && entry.fileName().endsWith(QLatin1String(".zip"))) {
            const QString model = source.dirName();
            const QString password = FirmwareServiceSettings::packagePassword(model);
            if (password.isEmpty())
                return fail(QStringLiteral("no package password for the model ") + model);
            if (!writePackage(entry.filePath(), target, password))
                return false;
        } else if (entry.isDir()) {
            if (!build(entry.filePath(), target))
                return false;
        } else if (entry.isFile()) {
            QFile::remove(target);
            if (!QFile::copy(entry.filePath(), target))
                return fail(QStringLiteral("cannot copy ") + entry.filePath());
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int world = args.indexOf(QStringLiteral("--world"));
    const int into = args.indexOf(QStringLiteral("--into"));
    if (world < 1 || world + 1 >= args.size() || into < 1 || into + 1 >= args.size()) {
        std::fprintf(stderr, "usage: dmr-firmware-package --world FILE --into DIR\n");
        return 2;
    }
    QString folder;
    QString error;
    if (!dmrsim::UpdateServer::readPackageFolder(args.at(world + 1), &folder, &error)) {
        fail(error);
        return 1;
    }
    // The passwords follow the model data the application ships.
    if (!FirmwareServiceTables::installShipped(&error)) {
        fail(error);
        return 1;
    }
    ensureKeyTail();
    return build(folder, args.at(into + 1)) ? 0 : 1;
}
