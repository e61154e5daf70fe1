/*
 * Keeps a small table of USB serial ports and ties each one to a display. enumerate fills the
 * records from the serial device list, map then writes display IDs into them, and isAlive looks a
 * port up by that ID and tries to open it. configurationsChanged enumerates again, which wipes the
 * IDs, so it carries them over by port name and then looks for the chosen port. The records below
 * count are the ones in use.
 */
#include "UsbPortTable.h"

#include "Log.h"
#include "platform/serial/SerialPorts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vantoric {

namespace {

// Product names of the maker's monitors that offer the serial port; the last
// row names a product line.
constexpr const char* kUsbModels[] = {
    "ZR24U1",  "ZR27U1",  "ZR27U2",  "ZR32U1",  "ZR32U2",
    "ZR34WU1", "ZR38WU1", "ZR40WU1", "ZR49WU1", "ZR UltraLink",
};
// The one model whose port is matched by its name alone.
constexpr const char* kModelMatchedByName = "ZR UltraLink";

constexpr unsigned kAliveSearch = 5;

// Stops at the first zero byte or after size characters, so a field filled to its last byte
// without a terminator is not read past its end.
bool sameText(const char* a, const char* b, std::size_t size)
{
    return std::strncmp(a, b, size) == 0;
}

}  // namespace

void UsbPortTable::clear()
{
    for (PortRecord& record : records)
        record = PortRecord{};
    count = 0;
}

// Reads digits from the start of the tail up to the first other character: "AB12CD34EF" has the
// tail "12CD34EF" and gives 12, and a tail that begins with a letter gives 0. Eight digits at
// most, so the sum cannot overflow.
std::uint64_t UsbPortTable::portNumberOf(const std::string& ttyName)
{
    const std::string tail = ttyName.size() > 8 ? ttyName.substr(ttyName.size() - 8) : ttyName;
    std::uint64_t number = 0;
    for (char c : tail) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
}

// The whole name must match, including case: "ZR27U1" qualifies, "ZR27U1 " and "zr27u1" do not.
// modelName must not be null, as strcmp reads it.
bool UsbPortTable::isUsbModel(const char* modelName)
{
    for (const char* row : kUsbModels) {
        logf(kTagApp, kLevelInfo,
             "IsSupportedUSBCommunication: Comparing Monitors USB Monitor = [%s] DDCCI Monitor = [%s]", row,
             modelName);
        if (std::strcmp(row, modelName) == 0) {
            log(kTagApp, kLevelInfo, "IsSupportedUSBCommunication: Found USB Monitors");
            return true;
        }
    }
    return false;
}

bool UsbPortTable::enumerate()
{
    // Cleared before listing, so a failed listing leaves an empty table, not the old ports.
    clear();
    std::vector<dmr::SerialDevice> devices;
    if (!dmr::SerialPorts::instance().list(devices))
        return false;
    for (const dmr::SerialDevice& device : devices) {
        const std::string& tty = device.ttyDevice;
        if (tty.find("TIVCP3410") == std::string::npos || count >= kCapacity)
            continue;
        // The name ends up in a device path and in logs: a reported name that
        // could leave the device folder is no port of ours.
        if (!dmr::SerialPorts::isPlainName(tty))
            continue;
        PortRecord& record = records[count++];
        std::snprintf(record.name, sizeof record.name, "cu.%s", tty.c_str());
        record.portNumber = portNumberOf(tty);
        record.openPath = device.openPath;
    }
    return true;
}

bool UsbPortTable::map(const DisplayTableEntry* displays, unsigned displayCount)
{
    logf(kTagApp, kLevelInfo,
         "MapDDCCIInfoWithUSBInfo() - USB Display Count = [%d] to DDCCI Display Count = [%d]", count, displayCount);
    bool matched = false;
    for (unsigned d = 0; d < displayCount && d < kCapacity; ++d) {
        const DisplayTableEntry& display = displays[d];
        for (unsigned p = 0; p < count; ++p) {
            PortRecord& port = records[p];
            logf(kTagApp, kLevelTrace,
                 "MapDDCCIInfoWithUSBInfo() - USB Communication [Serial Number, Com Port Name, Display ID] = "
                 "[%s %s %ld] to DDCCI Communication [Serial Number, Com Port Name, Display Name] = [%s %ld]",
                 port.serial, port.name, static_cast<long>(port.displayId), display.serial,
                 static_cast<long>(display.displayId));
            const bool byName = sameText(display.model, kModelMatchedByName, sizeof display.model) &&
                                sameText(port.model, kModelMatchedByName, sizeof port.model);
            // memcmp covers all 14 bytes of the serial, so a zero byte inside it does not end the
            // comparison early as it would with strncmp.
            const bool byIdentity = std::memcmp(display.serial, port.serial, sizeof port.serial) == 0 &&
                                    sameText(display.model, port.model, sizeof port.model);
            if (byName || byIdentity) {
                // The search goes on after a match: one display can claim several ports, and a
                // port that two displays match keeps the ID of the later one.
                port.displayId = display.displayId;
                matched = true;
            }
        }
    }
    return matched;
}

bool UsbPortTable::configurationsChanged()
{
    // Saved before enumerate, which resets the records together with their display IDs.
    for (unsigned i = 0; i < 2; ++i) {
        std::memcpy(mapped[i].name, records[i].name, sizeof mapped[i].name);
        mapped[i].displayId = records[i].displayId;
    }
    const bool listed = enumerate();
    bool present = false;
    for (unsigned i = 0; listed && i < count; ++i) {
        // A port that is still there keeps the display it was mapped to.
        for (unsigned m = 0; m < 2; ++m) {
            if (mapped[m].name[0] != '\0' && std::strcmp(records[i].name, mapped[m].name) == 0)
                records[i].displayId = mapped[m].displayId;
        }
        if (chosen[0] != '\0' && std::strcmp(records[i].name, chosen) == 0)
            present = true;
    }
    // A failed listing or an empty chosen name also leaves present false, so both count as a
    // change.
    if (present)
        return false;
    log(kTagApp, kLevelTrace, "SVantoricInternals::IsConfigurationsChanged() - Monitors Configurations are changed");
    return true;
}

bool UsbPortTable::isAlive(std::uint32_t displayId) const
{
    for (unsigned i = 0; i < kAliveSearch; ++i) {
        const PortRecord& record = records[i];
        // The first record with this ID decides the answer. Unused records carry ID 0, so asking
        // for display 0 can stop at one of them; its empty name then gives false.
        if (record.displayId != displayId)
            continue;
        if (record.name[0] == '\0' || record.openPath.empty())
            return false;
        // O_NOFOLLOW: a link planted in place of the port must not be opened.
        const int fd = ::open(record.openPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        return errno == EBUSY;  // held open by another process: still there
    }
    return false;
}

}  // namespace vantoric
