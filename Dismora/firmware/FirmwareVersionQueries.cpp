/*
 * Turns a model name into an ordered list of version texts. Each getNXPSlaveVersions query names
 * the parts to read, in answer order, and how its last part is retried. run() opens one
 * NXP_Slave_Devices client, reads the parts through read(), repeats reads whose text means there
 * is no real value yet, and pairs the texts with key(). No state is kept here between calls.
 * getMonitorID stands apart: it polls for a nonzero ID with a client of its own.
 */
#include "Dismora/firmware/FirmwareVersionQueries.h"

#include <functional>
#include <optional>

#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

using Text = std::optional<std::string>;

enum class Part { Scaler, ScalerResource, TiPd, RealtekPd, Bridge, Thunderbolt, Led, Dsc, Mic, VisionBoard, UsbScaler };
// How the last part is read again. L0 and L00 discard the first text, read up to five more times
// and replace a lasting "-1" by "0" or "0.00". R reads again while the text is "-1" and may leave
// it so. V does this for "-1" and "0.00", with a pause after each read.
enum class Retry { None, L0, L00, R, V };

struct Query {
    std::vector<Part> reads;
    Retry subChipRetry;
    // Must name the last entry of reads when subChipRetry is not None, because run() writes the
    // retried text over the last value. With None it is not read.
    Part subChip;
};

const char* key(Part p)
{
    switch (p) {
    case Part::Scaler:
        return "scalarversion";
    case Part::ScalerResource:
        return "scalarResourceversion";
    // Both PD kinds answer under the same key, so a query should list one of them, not both.
    case Part::TiPd:
    case Part::RealtekPd:
        return "pdversion";
    case Part::Bridge:
        return "nxpversion";
    case Part::Thunderbolt:
        return "tbtversion";
    case Part::Led:
        return "novatekledversion";
    case Part::Dsc:
        return "dscmstarversion";
    case Part::Mic:
        return "micmstarversion";
    case Part::VisionBoard:
        return "visionboardversion";
    case Part::UsbScaler:
        return "usbscalerversion";
    }
    return "";
}

Text read(NXP_Slave_Devices& c, Part p, const std::string& model)
{
    switch (p) {
    case Part::Scaler:
        return c.getScalerFirmwareVersion();
    case Part::ScalerResource:
        return c.getScalerFirmwareCurrentResourceVersion();
    case Part::TiPd:
        return c.getPDFWCurrentVersion(model);
    case Part::RealtekPd:
        return c.getRTKPDFWCurrentVersion();
    case Part::Bridge:
        return c.getNXPFWCurrentVersion();
    case Part::Thunderbolt:
        return c.getTBTFWCurrentVersion();
    case Part::Led:
        return c.getNOVATEKLEDFWCurrentVersion();
    case Part::Dsc:
        return c.getDSCMSTARFWCurrentVersion();
    case Part::Mic:
        return c.getMICMSTARFWCurrentVersion();
    case Part::VisionBoard:
        return c.getVisionBoardFWCurrentVersion();
    case Part::UsbScaler:
        return c.getUsbScalerFirmwareVersion();
    }
    return std::nullopt;
}

bool is(const Text& t, const char* text)
{
    // A value that could not be read equals no text, so a retry condition built on this ends at
    // such a value instead of reading again.
    return t && *t == text;
}

FirmwareVersionDictionary run(const std::string& model, const Query& q)
{
    NXP_Slave_Devices client(model);
    std::vector<Text> values;
    for (Part p : q.reads)
        values.push_back(read(client, p, model));

    // The scaler (or USB scaler) comes first; the resource version, when
    // read, right after it and re-read with it.
    const bool withResource = q.reads.size() > 1 && q.reads[1] == Part::ScalerResource;
    // With exactly three reads the resource text has its own retry on "ff.ff". With four it is
    // read again only together with a scaler text of "0.00".
    const bool resourceRounds = withResource && q.reads.size() == 3;
    // Gives at most five extra reads per value, with no wait between them; a pass in which nothing
    // matches costs no read. values[0] relies on reads not being empty.
    for (int pass = 0; pass < 5; ++pass) {
        if (is(values[0], "0.00")) {
            values[0] = read(client, q.reads[0], model);
            if (withResource && !resourceRounds)
                values[1] = read(client, Part::ScalerResource, model);
        }
        if (resourceRounds && is(values[1], "ff.ff"))
            values[1] = read(client, Part::ScalerResource, model);
    }

    if (q.subChipRetry != Retry::None) {
        const std::size_t at = q.reads.size() - 1;
        Text& v = values[at];
        switch (q.subChipRetry) {
        case Retry::L0:
        case Retry::L00: {
            const char* replacement = q.subChipRetry == Retry::L0 ? "0" : "0.00";
            Text kept;
            // Runs at least once, whatever the first round of reads gave. Texts "-1", "-1", "1.02"
            // end at "1.02" on the third read; five times "-1" gives the replacement. A read
            // without a value leaves kept empty, so the part's key drops out of the answer.
            for (int i = 0; i < 5; ++i) {
                const Text again = read(client, q.subChip, model);
                if (!again) {
                    kept = again;
                    break;
                }
                if (*again != "-1") {
                    kept = again;
                    break;
                }
                kept = std::string(replacement);
            }
            v = kept;
            break;
        }
        case Retry::R:
            for (int i = 0; i < 5 && is(v, "-1"); ++i)
                v = read(client, q.subChip, model);
            break;
        case Retry::V:
            for (int i = 0; i < 5 && (is(v, "-1") || is(v, "0.00")); ++i) {
                v = read(client, q.subChip, model);
                // The wait also follows a good read, so V adds one to five seconds once it has
                // started.
                dmr::clock().sleepMs(1000);
            }
            break;
        case Retry::None:
            break;
        }
    }

    FirmwareVersionDictionary out;
    // values and reads share their indexes, which is what ties a text to its key. With a scaler
    // text, no PD value and a bridge text, the answer holds scalarversion alone: the bridge text
    // is dropped although it was read.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            break;
        out.emplace_back(key(q.reads[i]), *values[i]);
    }
    return out;
}

}  // namespace

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersions(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::TiPd, Part::Bridge}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithRTKPD(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::RealtekPd, Part::Bridge}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsResWithRTKPD(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::ScalerResource, Part::RealtekPd, Part::Bridge}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithoutPD(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::Bridge}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsResWithoutPD(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::ScalerResource, Part::Bridge}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithTBT(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::Bridge, Part::Thunderbolt}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithNOVATEKLED(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::Bridge, Part::Led}, Retry::L0, Part::Led});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithDSCMSTAR(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::Bridge, Part::Dsc}, Retry::R, Part::Dsc});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithPDDSC(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::RealtekPd, Part::Bridge, Part::Dsc}, Retry::L0, Part::Dsc});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithPDMIC(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::RealtekPd, Part::Bridge, Part::Mic}, Retry::L00, Part::Mic});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithPDVB(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::RealtekPd, Part::Bridge, Part::VisionBoard}, Retry::V, Part::VisionBoard});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithPDUS(const std::string& m)
{
    // The USB scaler takes the first place, so the "0.00" retry in run() applies to it, and its
    // own key shows which kind of scaler answered.
    return run(m, {{Part::UsbScaler, Part::RealtekPd, Part::Bridge}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithUS(const std::string& m)
{
    return run(m, {{Part::UsbScaler, Part::Bridge}, Retry::None, Part::Scaler});
}

FirmwareVersionDictionary FirmwareVersionQueries::getNXPSlaveVersionsWithPDLED(const std::string& m)
{
    return run(m, {{Part::Scaler, Part::TiPd, Part::Bridge, Part::Led}, Retry::L0, Part::Led});
}

// currentExtendedId only selects which ID is read; its value is not compared with the result.
int FirmwareVersionQueries::getMonitorID(const std::string& model, std::uint16_t currentExtendedId)
{
    NXP_Slave_Devices client(model);
    const bool extended = currentExtendedId != 0;
    auto readId = [&] { return extended ? client.getMonitorExtendId() : client.getMonitorId(); };
    if (extended)
        dmr::clock().sleepMs(300);
    int v = readId();
    dmr::clock().sleepMs(100);
    // Any nonzero value ends the polling. If every read gives 0, there are six reads in all, and
    // the waits add up to 1600 ms, or 1900 ms with an extended ID.
    for (int i = 0; i < 5 && v == 0; ++i) {
        v = readId();
        dmr::clock().sleepMs(300);
    }
    return v;
}

}  // namespace dmr::fw
