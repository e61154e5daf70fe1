/*
 * Decides a monitor's model ID by sampling until five usable readings are in or a limit is hit,
 * then asking that four of them agree. Bits of the accepted ID say whether firmware updates are
 * supported and whether an extended ID has to be read as well. readDisplay binds the display and
 * runs this under the manager's sequence lock.
 */
#include "Dismora/core/ModelIdReader.h"

#include "Dismora/core/M1DDCManager.h"
#include "util/Clock.h"

#include <QLoggingCategory>

#include <array>

Q_LOGGING_CATEGORY(lcModelId, "dismora.modelid")

namespace {

constexpr int kSlots = 5;
constexpr int kMaxReadings = 100;
constexpr int kZeroLimit = 30;
constexpr int kErrorLimit = 10;
constexpr int kMajority = 4;
constexpr int kExtendReadings = 50;

}  // namespace

bool ModelIdReader::isErrorReading(int v)
{
    // A failed read counts with the monitor's own error words.
    return v < 0 || v == 0x01EF || v == 0x0AF9 || v == 0xBE6E || v == 0xFFFF;
}

ModelIdReader::Result ModelIdReader::read(const Read& read, std::optional<int> skipSample)
{
    std::array<int, kSlots> readings{};
    int samples = 0;
    int zeros = 0;
    int errors = 0;
    for (int i = 0; i < kMaxReadings && samples < kSlots; ++i) {
        dmr::clock().sleepUs(100);
        const int v = read(0xEF);
        qCInfo(lcModelId, " ====== %d TEST 0xEF are %d ====== ", i, v);
        // A zero clears the error count and an error clears the zero count, while a usable or
        // skipped reading clears neither.
        if (v == 0) {
            errors = 0;
            if (++zeros >= kZeroLimit)
                break;
        } else if (isErrorReading(v)) {
            zeros = 0;
            if (++errors >= kErrorLimit)
                break;
        } else if (!skipSample || v != *skipSample) {
            readings[samples++] = v;
        }
    }

    int best = 0;
    int bestCount = 0;
    for (int i = 0; i < kSlots; ++i) {
        int count = 0;
        // Unfilled slots still hold 0 and are counted. With two samples the zeros win by three,
        // with none by five, and the test below turns down both.
        for (int j = 0; j < kSlots; ++j)
            count += readings[j] == readings[i] ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            best = readings[i];
        }
    }
    qCInfo(lcModelId, " 2 Model 0xEF majorityCount : %d ,  majority value: %d", bestCount, best);

    Result result;
    if (bestCount < kMajority || best < 1) {
        // A rejected reading sets the extended ID to 0, which replaces the earlier value, unlike
        // none.
        result.extendId = 0;
        return result;
    }
    result.accepted = true;
    result.modelId = static_cast<std::uint16_t>(best);
    result.fwSupported = (best & 0x4000) != 0;
    // 0xC123 has both high bits set: firmware is supported and the extended ID is read. 0x4123
    // stops here with 0.
    if ((best & 0x8000) == 0) {
        result.extendId = 0;
        return result;
    }
    for (int i = 0; i < kExtendReadings; ++i) {
        dmr::clock().sleepUs(500);
        const int v = read(0xA1);
        qCInfo(lcModelId, " i = %d 1 Model extendMonitorId is %d ", i, v);
        // 0x0405 gives 5, while 0x0400 has no low bits and is tried again. If all 50 attempts
        // fail, extendId stays none.
        if (v >= 0 && (v & 0x3FF) != 0) {
            result.extendId = static_cast<std::uint16_t>(v & 0x3FF);
            dmr::clock().sleepMs(1);
            break;
        }
    }
    return result;
}

ModelIdReader::Result ModelIdReader::readDisplay(int ordinal, std::optional<int> skipSample)
{
    M1DDCManager& manager = M1DDCManager::sharedManager();
    // Taken before binding, so no other holder of this lock can rebind the display between the
    // readings.
    std::lock_guard<std::recursive_mutex> sequence(manager.sequenceLock());
    manager.initializeEngine(ordinal);
    return read([&manager](unsigned code) { return manager.readCommand(code); }, skipSample);
}
