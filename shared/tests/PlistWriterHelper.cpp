// Stores into a property list from a process of its own, for the tests of
// concurrent and interrupted writers.
//   dmr_plist_writer keys PATH PREFIX COUNT   stores PREFIX_0 .. PREFIX_<COUNT-1>
//   dmr_plist_writer big PATH MEGABYTES       stores one large data value under "big"
#include "shared/PlistFile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "keys") == 0) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            const QString key = QStringLiteral("%1_%2").arg(QString::fromLocal8Bit(argv[3])).arg(i);
            if (!PlistFile::createFileAtPath(path, i, key)) {
                std::fprintf(stderr, "store of %s failed\n", qPrintable(key));
                return 1;
            }
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "big") == 0) {
        const QByteArray big(std::atoi(argv[3]) * 1024 * 1024, 'x');
        return PlistFile::updateDataToPath(QString::fromLocal8Bit(argv[2]), big, QStringLiteral("big")) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s keys PATH PREFIX COUNT | big PATH MEGABYTES\n", argv[0]);
    return 2;
}
