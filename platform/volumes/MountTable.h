// The mount table of /proc/self/mountinfo: which device is mounted where.
#pragma once

#include <string>
#include <vector>

namespace dmr {

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;        // the folder of the file system that is mounted
    std::string mountPoint;  // with the kernel's octal escapes undone
    std::string fsType;
};

class MountTable {
public:
    // The entries of a mountinfo text in its order (later mounts cover
    // earlier ones at the same point); malformed lines are left out.
    static std::vector<MountEntry> parse(const std::string& text);
    // This process's mount table; empty when it cannot be read.
    static std::vector<MountEntry> current();
    // The entry visible at mountPoint (the last one mounted there), or null.
    static const MountEntry* visibleAt(const std::vector<MountEntry>& entries, const std::string& mountPoint);
};

}  // namespace dmr
