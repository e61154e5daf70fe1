// Mounting through udisks2 the file systems that no desktop automounter
// mounted, and our own eject. A node that was mounted is not mounted again
// while it stays (the user may have unmounted it on purpose); a node that
// goes, or that we eject, is forgotten, so that the drive coming back on
// it, after an eject or a replug, is mounted again; a try that failed is
// tried again at the next look.
#pragma once

#include "platform/volumes/UdisksClient.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace dmr {

class DriveMounter {
public:
    explicit DriveMounter(UdisksClient udisks = UdisksClient())
        : m_udisks(std::move(udisks))
    {
    }

    // The block device nodes that are there now; the others are forgotten.
    void keepOnly(const std::set<std::string>& present);
    // Our own eject of the drive on the node: unmounted and powered off when
    // stillItsMount (the mount the caller saw is still this drive's), else
    // refused without asking udisks2. Whatever the outcome the node is
    // forgotten: the drive then on it, or back on it even before a look saw
    // it gone, is mounted when a look finds it unmounted.
    bool eject(const std::string& node, bool stillItsMount, std::string* error);
    // The mount point of the node's file system, or empty: with why when
    // udisks2 did not mount it, without when this node was mounted before.
    std::string mount(const std::string& node, std::string* error);

private:
    UdisksClient m_udisks;
    std::mutex m_mutex;
    std::set<std::string> m_mounted;
};

}  // namespace dmr
