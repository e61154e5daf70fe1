/*
 * Exercises the login entries of the desktop's autostart folder: switching on, asking, switching
 * off and reading the program out of an Exec value. The fixture gives each test a temporary home,
 * plants foreign or older entries where a case needs them, and compares the file names left
 * behind. Ownership is judged by the program an entry starts, so the cases vary path, quoting and
 * file name separately.
 */
#include "Dismora/core/AutoStart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AutoStartTest : public ::testing::Test {
protected:
    void entry(const QString& file, const QString& name, const QString& exec)
    {
        // Opening a file does not create its folder, so a test makes the autostart folder before
        // its first entry.
        QFile f(dir() + "/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
    }
    QString dir() const { return m_home.filePath("autostart"); }
    QStringList files() const { return QDir(dir()).entryList({"*.desktop"}, QDir::Files, QDir::Name); }

    QTemporaryDir m_home;
    const QString app = "/opt/Dismora/bin/Dismora";
};

}  // namespace

TEST_F(AutoStartTest, SwitchingOnWritesAnEntryThatStartsThisBinary)
{
    EXPECT_FALSE(AutoStart::loginItemExists(dir(), app));
    AutoStart::enableLoginItem(dir(), app);
    EXPECT_TRUE(AutoStart::loginItemExists(dir(), app));
    // Same program name under another path: the whole path has to match.
    EXPECT_FALSE(AutoStart::loginItemExists(dir(), "/usr/bin/Dismora"));
    AutoStart::enableLoginItem(dir(), app);
    EXPECT_EQ(files(), QStringList{"Dismora.desktop"});  // one entry per binary, however often switched on
}

TEST_F(AutoStartTest, SwitchingOffRemovesOnlyThisBinarysEntriesAndTheOnesNamedDismora)
{
    QDir().mkpath(dir());
    entry("mine.desktop", "Dismora here", app + " --minimized");
    // Quoted as a whole, so it matches only after the quotes are undone.
    entry("mine-again.desktop", "Also mine", "\"" + app + "\"");
    entry("old.desktop", "Dismora", "/usr/local/old/Dismora");          // the application's name: cleaned up
    entry("neighbour.desktop", "Neighbour", app + ".old");              // same start, another program
    entry("inside.desktop", "Helper", "/opt/Dismora/bin/Dismora-helper");
    entry("other.desktop", "Other", "/usr/bin/other");
    EXPECT_TRUE(AutoStart::loginItemExists(dir(), app));

    AutoStart::disableLoginItem(dir(), app);
    EXPECT_EQ(files(), (QStringList{"inside.desktop", "neighbour.desktop", "other.desktop"}));
    EXPECT_FALSE(AutoStart::loginItemExists(dir(), app));
    AutoStart::disableLoginItem(dir(), app);  // nothing left of ours: nothing else goes
    EXPECT_EQ(files().size(), 3);
}

TEST_F(AutoStartTest, AnotherProgramsEntryNamedLikeOursIsKept)
{
    QDir().mkpath(dir());
    // The usual file name is taken by another program, so enabling must pick the next free one,
    // with -1 added, and leave this file as it is.
    entry("Dismora.desktop", "Something", "/usr/bin/something");
    AutoStart::enableLoginItem(dir(), app);
    EXPECT_EQ(files(), (QStringList{"Dismora-1.desktop", "Dismora.desktop"}));
    EXPECT_TRUE(AutoStart::loginItemExists(dir(), app));
}

TEST(AutoStart, ExecProgramIsTheFirstWordWithQuotesUndone)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/app --flag", "/usr/bin/app"},
        {"\"/opt/my app/bin/app\" %U", "/opt/my app/bin/app"},
        {"\"/opt/q\\\"uote/app\"", "/opt/q\"uote/app"},
        {"   /usr/bin/app", "/usr/bin/app"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoStart::execProgram(c.first), c.second) << c.first;
}

TEST(AutoStart, PathsWithQuotesAndSpacesRoundTrip)
{
    QTemporaryDir home;
    const QString dir = home.filePath("autostart");
    // Quotes, spaces and a dollar sign are special in an Exec value; writing and reading must
    // agree on their escaping or the entry is not found again.
    const QString app = "/opt/my \"odd\" $place/Dismora";
    AutoStart::enableLoginItem(dir, app);
    EXPECT_TRUE(AutoStart::loginItemExists(dir, app));
    AutoStart::disableLoginItem(dir, app);
    EXPECT_FALSE(AutoStart::loginItemExists(dir, app));
}
