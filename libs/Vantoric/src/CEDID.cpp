/*
 * Decodes one EDID block into names, numbers, dates and display modes. The constructors copy the
 * block into m_ucEDID, and the getters read fixed offsets of that copy, so the monitor is not
 * asked again. Two results are carried between calls: GetModelNumber sets the USB flags that
 * isUSBSupported reports, and the timing decoders collect refresh rates in m_setFrequencies for
 * GetFrequencies. The text getters write into the caller's buffer without knowing its size, so the
 * caller must provide enough room.
 */
#include <Vantoric/CEDID.h>

#include "Log.h"

#include <Vantoric/VantoricErrors.h>

#include <Corbisel/Corbisel.h>

#include "util/EdidText.h"

#include <cstdio>
#include <cstring>

// Width, height and refresh rate for each established-timing bit. Rows 0 to 7 belong to bits 0 to
// 7 of the first timing byte, rows 8 to 15 to the second, and row 16 to bit 7 of the third.
// GetSupportedEstablishedInfo counts through the rows, so their order is fixed.
const std::uint16_t unarrEstablishedTimingInformation[17][3] = {
    {800, 600, 60},   {800, 600, 56},   {640, 480, 75},  {640, 480, 72},  {640, 480, 67},  {640, 480, 60},
    {720, 400, 88},   {720, 400, 70},   {1280, 1024, 75}, {1024, 768, 75}, {1024, 768, 70}, {1024, 768, 60},
    {1024, 768, 87},  {832, 624, 75},   {800, 600, 75},  {800, 600, 72},  {1152, 870, 75},
};

namespace {

constexpr unsigned kDescriptorOffsets[] = {72, 90, 108};  // descriptors 2, 3 and 4
constexpr unsigned kTextBytes = dmr::edid::kTextBytes;
constexpr unsigned kLastMarkerLineFeed = 10;  // a line feed up to here leaves room for the USB marker

// Standard-timing pairs that mark an unused slot.
constexpr std::uint8_t kUnusedTiming = 0x01;
constexpr std::uint8_t kPaddedTiming = 0x00;

// Byte 17 of a detailed timing: bit 7 set for an interlaced mode, whose
// vertical numbers count one field, half the frame.
constexpr std::uint8_t kInterlacedFlag = 0x80;

// Numbers 1 to 33 of the serial notation: digits, then letters without I and O.
constexpr char kNotation[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// A detailed timing starts with its pixel clock, which is not zero; zeros in the first bytes
// therefore mark a display descriptor, and byte 3 tells its kind.
bool isDisplayDescriptor(const std::uint8_t* d, std::uint8_t tag)
{
    return d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == tag;
}

// EDID packs letters as 1 for A to 26 for Z; any other code becomes '?'.
char letter(unsigned code)
{
    return (code >= 1 && code <= 26) ? static_cast<char>('A' + code - 1) : '?';
}

char notation(int number)
{
    return (number >= 1 && number <= 33) ? kNotation[number - 1] : '0';
}

// Copies the descriptor's text (util/EdidText.h) with its terminating zero.
void copyText(const std::uint8_t* descriptor, char* out)
{
    const std::string text = dmr::edid::descriptorText(descriptor);
    std::memcpy(out, text.c_str(), text.size() + 1);
}

// The position of the first line feed among the 13 text bytes, kTextBytes when none.
unsigned lineFeedAt(const std::uint8_t* descriptor)
{
    for (unsigned i = 0; i < kTextBytes; ++i) {
        if (descriptor[dmr::edid::kTextOffset + i] == '\n')
            return i;
    }
    return kTextBytes;
}

}  // namespace

CEDID::CEDID(const std::uint8_t* block)
{
    if (block)
        std::memcpy(m_ucEDID, block, kBlockSize);
    else
        m_bValid = false;
}

CEDID::CEDID(Corbisel::IDisplayInfo* displayInfo)
{
    vantoric::log(vantoric::kTagApp, vantoric::kLevelInfo, "CEDID:: Entered");
    if (!displayInfo) {
        vantoric::log(vantoric::kTagApp, vantoric::kLevelInfo, "CEDID:: IDisplayInfo is NULL");
        return;
    }
    // The block is read into a local first, so that a failed GetEDID leaves nothing half-filled in
    // m_ucEDID.
    std::uint8_t block[kBlockSize] = {};
    if (displayInfo->GetEDID(block) != 0) {
        vantoric::log(vantoric::kTagApp, vantoric::kLevelInfo, "CEDID:: IDisplayInfo - GetEDID failed");
        vantoric::log(vantoric::kTagApp, vantoric::kLevelInfo, "CEDID:: IDisplayInfo - GetEDID failed");
        m_bValid = false;
        return;
    }
    std::memcpy(m_ucEDID, block, kBlockSize);
}

// Three letters of five bits each sit in bytes 8 and 9, high bits first. Bytes 0x04 0x43 give 1, 2
// and 3, which is "ABC". The middle letter takes two bits from byte 8 and three from byte 9. The
// buffer needs 4 bytes.
std::uint32_t CEDID::GetManufacturerName(char* out)
{
    const unsigned b8 = m_ucEDID[8];
    const unsigned b9 = m_ucEDID[9];
    out[0] = letter((b8 & 0x7C) >> 2);
    out[1] = letter(((b8 & 0x03) << 3) | (b9 >> 5));
    out[2] = letter(b9 & 0x1F);
    out[3] = '\0';
    return 0;
}

// Overwrites the name's terminating zero with the two product code bytes, high byte first. They
// are raw bytes, not hex digits, and the buffer needs 6 bytes.
std::uint32_t CEDID::GetPlugAndPlayID(char* out)
{
    GetManufacturerName(out);
    out[3] = static_cast<char>(m_ucEDID[11]);
    out[4] = static_cast<char>(m_ucEDID[10]);
    out[5] = '\0';
    return 0;
}

// Takes the monitor name from descriptors 2 to 4 and reads the USB marker from the same
// descriptor. With several names the last one that is not blank wins; a blank one is used only
// when nothing came before it. Without a name the buffer stays untouched and the answer is still
// 0.
std::uint32_t CEDID::GetModelNumber(char* out)
{
    const std::uint8_t* found = nullptr;
    static const char* const kFoundIn[] = {
        "Monitor name found in the Second Descriptor Block\n",
        "Monitor name found in the Third Descriptor Block\n",
        "Monitor name found in the Fourth Descriptor Block\n",
    };
    for (unsigned i = 0; i < 3; ++i) {
        const std::uint8_t* d = m_ucEDID + kDescriptorOffsets[i];
        if (i == 2 && (d[0] != 0 || d[1] != 0)) {
            std::fputs("Monitor Name can not be extracted from EDID\n", stdout);
            break;
        }
        if (isDisplayDescriptor(d, dmr::edid::kMonitorNameTag)) {
            std::fputs(kFoundIn[i], stdout);
            // Some monitors follow their name with an empty (or blank) name
            // descriptor; such a one never replaces a name already found.
            if (!found || dmr::edid::descriptorText(d).find_first_not_of(' ') != std::string::npos)
                found = d;
        }
    }
    if (!found) {
        m_bUSBSupported = false;
        return 0;
    }
    copyText(found, out);
    if (lineFeedAt(found) <= kLastMarkerLineFeed) {
        // The last text byte after an early line feed is the USB marker.
        const std::uint8_t marker = found[dmr::edid::kTextOffset + kTextBytes - 1];
        m_bUSBSupported = marker == 1;
        m_bUSBFlagKnown = marker == 0 || marker == 1;
    } else {
        m_bUSBSupported = false;
        m_bUSBFlagKnown = false;
    }
    return 0;
}

// Prefers the serial text descriptor when asked for it, and otherwise falls back to the 32-bit
// number in bytes 12 to 15.
std::uint32_t CEDID::GetSerialNumber(char* out, bool fromDescriptor)
{
    if (fromDescriptor && copyDescriptorText(dmr::edid::kSerialTextTag, out)) {
        vantoric::logf(vantoric::kTagApp, vantoric::kLevelInfo, "GetSerialNumber - Monitor serial number found-->%s",
                       out);
        return 0;
    }
    std::int64_t number = 0;
    HexToDec(m_ucEDID + 12, 4, number);
    const auto serial = static_cast<std::uint32_t>(number);
    const std::uint32_t low = serial % 1000;
    const auto high = static_cast<std::int16_t>(static_cast<std::uint16_t>(serial / 1000));
    // The thousands of the serial number become two characters in base 34. A serial of 40123 has
    // 40 thousands: 40 / 34 is 1 and 40 % 34 is 6, which gives '1' and '6'.
    GetFirstGroupNotation(high / 34, high % 34, out[0], out[1]);
    out[2] = static_cast<char>(low / 100);
    out[3] = static_cast<char>((low % 100) / 10);
    out[4] = static_cast<char>(low % 10);
    out[5] = '\0';
    return 0;
}

// When a tag occurs twice the last descriptor wins. On false the buffer is left as it was, which
// lets GetSerialNumber fill it from the number instead.
bool CEDID::copyDescriptorText(std::uint8_t tag, char* out) const
{
    const std::uint8_t* found = nullptr;
    for (unsigned offset : kDescriptorOffsets) {
        if (isDisplayDescriptor(m_ucEDID + offset, tag))
            found = m_ucEDID + offset;
    }
    if (found)
        copyText(found, out);
    return found != nullptr;
}

// Hands out the raw week and year bytes, the year counted from 1990 as EDID defines it. Read them
// by index, not as text.
std::uint32_t CEDID::GetManufactureDate(char* out)
{
    out[0] = static_cast<char>(m_ucEDID[16]);
    out[1] = static_cast<char>(m_ucEDID[17]);
    out[2] = '\0';
    return 0;
}

// Bit 7 of byte 20 is set for a digital input, giving 1, and clear for an analogue one, giving 0.
std::uint32_t CEDID::GetDisplayType(std::uint8_t& type)
{
    type = (m_ucEDID[20] & 0x80) ? 1 : 0;
    return 0;
}

std::uint32_t CEDID::GetScreenSize(std::uint16_t& horizontalCm, std::uint16_t& verticalCm)
{
    horizontalCm = m_ucEDID[21];
    verticalCm = m_ucEDID[22];
    return 0;
}

std::uint32_t CEDID::GetEDIDRevision(std::uint8_t& revision)
{
    revision = m_ucEDID[19];
    return 0;
}

std::uint32_t CEDID::GetEDIDVersion(char* out)
{
    out[0] = static_cast<char>(m_ucEDID[18] + '0');
    out[1] = '.';
    out[2] = static_cast<char>(m_ucEDID[19] + '0');
    out[3] = '\0';
    return 0;
}

std::uint32_t CEDID::GetUsageTime(char*)
{
    return 0;
}

// The flags come from the descriptor that GetModelNumber picked, so call that first. The return
// code tells whether the marker was readable; the output alone does not.
std::uint32_t CEDID::isUSBSupported(bool& supported)
{
    supported = m_bUSBSupported;
    return m_bUSBFlagKnown ? 0 : eMONERR_EDID_NO_USB_FLAG;
}

// Appends to the list without clearing it: established modes, then the eight standard-timing
// pairs, then the preferred mode. The result is that of the preferred mode alone, so the list may
// be filled even when an error is returned.
std::uint32_t CEDID::GetSupportedResolutions(std::vector<SRESOLUTIONINFO>& list)
{
    GetSupportedEstablishedInfo(list, m_ucEDID + 35, 3);
    GetSupportedStandardTimingInfo(list, m_ucEDID + 38, 16);
    SRESOLUTIONINFO preferred;
    const std::uint32_t result = GetPreferredResolution(preferred);
    if (result == 0)
        list.push_back(preferred);
    return result;
}

std::uint32_t CEDID::GetSupportedEstablishedInfo(std::vector<SRESOLUTIONINFO>& list, const std::uint8_t* timing,
                                                 unsigned count)
{
    unsigned row = 0;
    for (unsigned byte = 0; byte < 2 && byte < count; ++byte) {
        // The row advances for clear bits too, which keeps it in step with the table: bit 3 of the
        // second byte is row 11, 1024x768 at 60.
        for (unsigned bit = 0; bit < 8; ++bit, ++row) {
            if (timing[byte] & (1u << bit)) {
                const std::uint16_t* t = unarrEstablishedTimingInformation[row];
                list.push_back({t[0], t[1], t[2], false});
            }
        }
    }
    if (count >= 3 && (timing[2] & 0x80)) {
        const std::uint16_t* t = unarrEstablishedTimingInformation[16];
        list.push_back({t[0], t[1], t[2], false});
        m_setFrequencies.insert(t[2]);
    }
    return 0;
}

std::uint32_t CEDID::GetSupportedStandardTimingInfo(std::vector<SRESOLUTIONINFO>& list, const std::uint8_t* timing,
                                                    unsigned count)
{
    unsigned width = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned b = timing[i];
        // A pair of zeros pads an unused slot like 01 01; it is no 248-pixel mode.
        if (i % 2 == 0 && i + 1 < count && b == kPaddedTiming && timing[i + 1] == kPaddedTiming) {
            // Together with the loop's own step this passes the whole pair, so even positions
            // remain widths.
            ++i;
            continue;
        }
        if (b == kUnusedTiming)
            continue;
        if (i % 2 == 0) {
            // The first byte of a pair gives the width, the second the aspect ratio in its top two
            // bits and the rate above 60 in the rest. The pair 0x81 0x80 gives 129 * 8 + 248 =
            // 1280, a 5:4 height of 1024 and 60 Hz.
            width = b * 8 + 248;
            continue;
        }
        unsigned height = 0;
        switch (b >> 6) {
        case 0: height = width * 10 / 16; break;
        case 1: height = width * 3 / 4; break;
        case 2: height = width * 4 / 5; break;
        default: height = width * 9 / 16; break;
        }
        const unsigned refresh = (b & 0x3F) + 60;
        m_setFrequencies.insert(static_cast<std::int32_t>(refresh));
        list.push_back({static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                        static_cast<std::uint16_t>(refresh), false});
    }
    return 0;
}

std::uint32_t CEDID::GetPreferredResolution(SRESOLUTIONINFO& info)
{
    // This is the library's offset list, not the local one of the same name, which starts at
    // descriptor 2.
    const std::uint8_t* d = m_ucEDID + dmr::edid::kDescriptorOffsets[0];
    // A pixel clock of 0 marks a display descriptor: the block has no detailed
    // timing to prefer, whatever its feature bit says.
    if (!(m_ucEDID[24] & 0x02) || (d[0] == 0 && d[1] == 0))
        return eMONERR_EDID_NO_PREFERRED_TIMING;
    // The clock is stored in units of 10 kHz. Bytes 0x02 0x3A make 14850, or 148.5 MHz; with
    // totals of 2200 by 1125 the line rate is 67 kHz and the refresh rate 59, as both divisions
    // drop the fraction.
    const float clockMHz = static_cast<float>(d[1] * 256 + d[0]) / 100;
    const unsigned width = (d[4] >> 4) * 256u + d[2];
    const unsigned hBlank = (d[4] & 0x0F) * 256u + d[3];
    const unsigned height = (d[7] >> 4) * 256u + d[5];
    const unsigned vBlank = (d[7] & 0x0F) * 256u + d[6];
    // A blank timing has no totals; it gives rates of 0 instead of a division by zero.
    const std::uint32_t lineRate =
        (width + hBlank) ? static_cast<std::uint16_t>(static_cast<std::uint32_t>(clockMHz * 1000 / (width + hBlank)))
                         : 0;
    const std::uint32_t refresh = (height + vBlank) ? lineRate * 1000 / (height + vBlank) : 0;
    info.usWidth = static_cast<std::uint16_t>(width);
    // Doubled only here, after the refresh rate was worked out from the lines of one field.
    info.usHeight = static_cast<std::uint16_t>((d[17] & kInterlacedFlag) ? height * 2 : height);
    info.usRefresh = static_cast<std::uint16_t>(refresh);
    info.bIsPreferred = true;
    return 0;
}

std::uint32_t CEDID::GetFrequencies(std::set<std::int32_t>& frequencies)
{
    // The list is thrown away; the call is made because decoding the timings fills
    // m_setFrequencies. Being a set, it does not grow when the decoding is repeated.
    std::vector<SRESOLUTIONINFO> scratch;
    GetSupportedResolutions(scratch);
    frequencies = m_setFrequencies;
    return 0;
}

std::uint32_t CEDID::HexToDec(const std::uint8_t* bytes, unsigned count, std::int64_t& value)
{
    // Unsigned little-endian: a serial number with bit 31 set stays positive.
    std::uint64_t number = 0;
    // Runs from the last byte down, so that the first one ends up lowest: 0x39 0x30 0x00 0x00
    // gives 12345. No more than 8 bytes are read, as many as the result can hold.
    for (unsigned i = count > 8 ? 8 : count; i-- > 0;)
        number = (number << 8) | bytes[i];
    value = static_cast<std::int64_t>(number);
    return 0;
}

std::uint32_t CEDID::GetFirstGroupNotation(int first, int second, char& firstChar, char& secondChar)
{
    firstChar = notation(first);
    secondChar = notation(second);
    return 0;
}
