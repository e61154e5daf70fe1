#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// The model ID of a monitor on the second road, decided by a majority of
// repeated VCP 0xEF readings, and its extended model ID (VCP 0xA1, 10 bits).
class ModelIdReader {
public:
    struct Result {
        bool accepted = false;
        std::uint16_t modelId = 0;             // valid when accepted
        std::optional<std::uint16_t> extendId;  // none: keep the earlier value
        bool fwSupported = false;
    };
    // A reading: 0..0xFFFF, or -1 when the read failed.
    using Read = std::function<int(unsigned code)>;

    // skipSample: a value that does not count as a sample (the main window's
    // extended ID in the current-monitor reading).
    static Result read(const Read& read, std::optional<int> skipSample);

    // Binds the ordinal-th display service and reads through it, holding the
    // manager's binding for the whole sequence.
    static Result readDisplay(int ordinal, std::optional<int> skipSample);

    static bool isErrorReading(int v);
};
