/*
 * Checks PlistFile across process boundaries with a separate writer program: two writers at once
 * must not lose each other's keys, and a writer killed part-way must leave the old contents
 * readable. Each test waits for the program to end, then reads the file back in its own process
 * and looks for leftover temporary files.
 */
#include "shared/PlistFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

class PlistFileProcessTest : public ::testing::Test {
protected:
    QStringList temporaries() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("Dismora2.plist.tmp-*")}, QDir::Files | QDir::Hidden);
    }
    // Must stay declared before file, whose initializer uses it.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Dismora2.plist"));
};

TEST_F(PlistFileProcessTest, TwoProcessesStoringDifferentKeysLoseNothing)
{
    const int count = 60;
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(DMR_PLIST_WRITER), {"keys", file, "first", QString::number(count)});
    second.start(QStringLiteral(DMR_PLIST_WRITER), {"keys", file, "second", QString::number(count)});
    // Both writers have been started by now, so their writes can overlap. A failure does not end
    // the loop, so the other writer is still waited for.
    for (QProcess* writer : {&first, &second}) {
        const bool finished = writer->waitForFinished(60000);
        EXPECT_TRUE(finished);
        if (!finished)
            continue;
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().constData();
        if (writer->exitCode() != 0)
            continue;
    }
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < count; ++i) {
            const QString key = QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(i);
            EXPECT_EQ(PlistFile::getDataFromPath(file, key), QVariant(qlonglong(i))) << key.toStdString();
        }
    }
    EXPECT_TRUE(temporaries().isEmpty());
}

TEST_F(PlistFileProcessTest, WriterKilledMidWriteLeavesTheOldFileIntact)
{
    // The value comes before the key: this stores "old" under "keep".
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QStringLiteral("old"), QStringLiteral("keep")));

    // A file-size limit below the new contents kills the writer with SIGXFSZ
    // inside its write, after the temporary file was started and before the rename.
    QProcess writer;
    // Runs in the child before the writer program is loaded, so the 1 MiB limit binds the writer
    // and not this test. The zero core limit keeps the crash from leaving a core file.
    writer.setChildProcessModifier([] {
        const rlimit size{1024 * 1024, 1024 * 1024};
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    writer.start(QStringLiteral(DMR_PLIST_WRITER), {"big", file, "4"});
    ASSERT_TRUE(writer.waitForFinished(60000));
    // A writer that ended normally would prove nothing about an interrupted write, so the test
    // stops here unless a signal killed it.
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().constData();
    ASSERT_EQ(temporaries().size(), 1) << "the writer died before its rename";

    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("keep")).toString(), "old");
    EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("big")).isValid());

    // The next writer clears what the dead one left.
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QStringLiteral("new"), QStringLiteral("other")));
    EXPECT_TRUE(temporaries().isEmpty());
    // Storing "other" has to keep the keys already in the file.
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("keep")).toString(), "old");
}

}  // namespace
