// The mount table as the kernel writes it: escaped paths, optional fields,
// stacked mounts and lines that are not entries.
#include <gtest/gtest.h>

#include "platform/volumes/MountTable.h"

namespace dmr {
namespace {

// Seven lines go in and four entries come out: the garbage, the device written 8x17 and the line
// without the lone dash are skipped, and reading goes on after each.
TEST(MountTable, ReadsEntriesWithEscapedPathsAndOptionalFields)
{
    const std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "95 22 8:17 / /media/user/MY\\040DRIVE rw,nosuid shared:50 master:3 - vfat /dev/sdb1 rw,uid=1000\n"
        "96 22 8:17 /sub /mnt/bind rw - vfat /dev/sdb1 rw\n"
        "garbage line\n"
        "97 22 8x17 / /mnt/bad rw - vfat /dev/sdb1 rw\n"
        "98 22 8:18 / /mnt/nodash rw vfat /dev/sdb2 rw\n"
        "99 22 8:33 / /a\\134b\\011c rw - vfat /dev/sdc1 rw\n";
    const auto entries = MountTable::parse(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fsType, "ext4");
    EXPECT_EQ(entries[1].major, 8u);
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[1].root, "/");
    EXPECT_EQ(entries[1].mountPoint, "/media/user/MY DRIVE");
    EXPECT_EQ(entries[1].fsType, "vfat");
    EXPECT_EQ(entries[2].root, "/sub");
    // The kernel writes special characters as octal escapes: \134 is a backslash, \011 a tab and,
    // in the second entry, \040 a space.
    EXPECT_EQ(entries[3].mountPoint, "/a\\b\tc");
}

// /mnt/x is mounted twice, vfat first and tmpfs later. The later line wins although another mount
// stands between them, and a point without an entry gives null.
TEST(MountTable, TheLastMountAtAPointIsTheVisibleOne)
{
    const auto entries = MountTable::parse(
        "30 1 8:17 / /mnt/x rw - vfat /dev/sdb1 rw\n"
        "31 1 8:2 / /mnt/y rw - ext4 /dev/sda2 rw\n"
        "32 30 0:40 / /mnt/x rw - tmpfs tmpfs rw\n");
    const MountEntry* x = MountTable::visibleAt(entries, "/mnt/x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->fsType, "tmpfs");
    EXPECT_EQ(MountTable::visibleAt(entries, "/mnt/z"), nullptr);
}

TEST(MountTable, ThisProcessHasARoot)
{
    EXPECT_TRUE(MountTable::visibleAt(MountTable::current(), "/"));
}

}  // namespace
}  // namespace dmr
