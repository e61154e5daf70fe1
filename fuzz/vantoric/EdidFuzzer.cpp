// Feeds arbitrary base blocks to the EDID parser and to the asset record that
// formats what it reads. Short inputs are padded with zeros, long ones cut.
#include <Vantoric/ASSETINFO.h>
#include <Vantoric/CAsset.h>
#include <Vantoric/CEDID.h>
#include <Vantoric/CEDIDInfo.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parser reports what it finds on standard output; the fuzzer talks on standard error.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t block[CEDID::kBlockSize] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    CEDID edid(block);

    char text[16];
    edid.GetManufacturerName(text);
    edid.GetPlugAndPlayID(text);
    edid.GetModelNumber(text);
    bool usb = false;
    edid.isUSBSupported(usb);
    edid.GetSerialNumber(text, true);
    edid.GetSerialNumber(text, false);
    edid.GetManufactureDate(text);
    edid.GetEDIDVersion(text);

    std::vector<SRESOLUTIONINFO> list;
    edid.GetSupportedResolutions(list);
    SRESOLUTIONINFO preferred;
    edid.GetPreferredResolution(preferred);
    std::set<std::int32_t> frequencies;
    edid.GetFrequencies(frequencies);

    CEDIDInfo info(&edid);
    info.GetSupportedResolutions(list);

    CAsset asset(nullptr, &edid, nullptr);
    ASSETINFO record;
    asset.GetInformation(record);
    return 0;
}
