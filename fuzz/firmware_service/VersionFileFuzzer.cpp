// Fuzzes a model's version file as the availability check reads it: a name
// that is taken apart must be a plain file name of the package form, and
// every comparison runs on what it gave.
#include <cstdint>
#include <cstdlib>

#include <QLoggingCategory>

#include "Dismora/firmware_service/FirmwareVersionRules.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    name.remove(QStringLiteral("\r\n"));
    name = name.trimmed();
    for (int flags = 0; flags < 4; ++flags) {
        const auto parsed = FirmwareVersionRules::parsePackageName(name, flags & 1, flags & 2);
        if (!parsed)
            continue;
        if (!FirmwareVersionRules::isPlainPackageName(name) || name.contains(u'/')
            || name.contains(QStringLiteral("..")) || name.split(u'_').size() < 5)
            std::abort();
        CurrentVersions current = *parsed;
        std::swap(current.scaler, current.nxp);
        for (const char* comparison :
             {"compareVersions", "compareNxpSlaveFirmwareVersion", "compareNxpSlaveFirmwareVersionResWithRTKPD",
              "compareNxpSlaveWithPDDSCFirmwareVersion", "compareNxpSlaveWithPDUsbScalerFirmwareVersion"}) {
            const QString c = QString::fromLatin1(comparison);
            // Nothing is newer than itself.
            if (FirmwareVersionRules::compare(c, *parsed, *parsed)
                && c != QLatin1String("compareNxpSlaveFirmwareVersionResWithRTKPD"))
                std::abort();
            FirmwareVersionRules::compare(c, current, *parsed);
        }
    }
    if (name.size() >= 5)
        FirmwareVersionRules::serialNotationValue(name.right(5));
    return 0;
}
