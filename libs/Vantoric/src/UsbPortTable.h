// The USB virtual serial ports ("TIVCP3410") that the session found, which
// DDC/CI display each belongs to, and the port the session chose.
#pragma once

#include <cstdint>
#include <string>

namespace vantoric {

// One bound display of the session: ID, serial text and product-name text.
struct DisplayTableEntry {
    std::uint32_t displayId = 0;
    char serial[14] = {};
    char model[15] = {};
};

struct PortRecord {
    char name[60] = {};  // "cu." and the reported TTY name, cut to fit
    std::uint32_t displayId = 0;
    char serial[14] = {};
    char model[15] = {};
    std::uint8_t flag = 0;
    std::uint64_t portNumber = 0;  // how the device manager in USB mode knows the monitor
    std::string openPath;
};

class UsbPortTable {
public:
    static constexpr unsigned kCapacity = 10;

    // Replaces the records with the ports found now; false when the serial
    // devices cannot be listed.
    bool enumerate();
    // Writes the ID of each display into the ports that belong to it; true when one did.
    bool map(const DisplayTableEntry* displays, unsigned displayCount);
    // Refreshes the records; true unless the chosen port is still there.
    bool configurationsChanged();
    // The port of the display opens (or is held open elsewhere). A display
    // without a port record is not alive.
    bool isAlive(std::uint32_t displayId) const;

    // The port number at the start of the name's last 8 characters, 0 when none.
    static std::uint64_t portNumberOf(const std::string& ttyName);
    // Whether a product name qualifies through the table of the maker's USB models.
    static bool isUsbModel(const char* modelName);

    void clear();

    PortRecord records[kCapacity];
    PortRecord mapped[kCapacity];
    unsigned count = 0;
    char chosen[60] = {};
};

}  // namespace vantoric
