// Fuzzes the capability parser: the string check, the token rules, the walk
// of the vcp section, and whole start-ups of a facade on a monitor that
// reports the fuzzed string and then checks Get and Set against it.
#include "FakeDisplay.h"

#include <Talvane/ITalvane.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine logs every step to standard output.
    return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string capability(reinterpret_cast<const char*>(data), size);

    std::vector<SVCP> records;
    CMCCS_Engine::ParseVcpSection(capability, records);
    CMCCS_Engine parser(static_cast<CDDCCI_Engine*>(nullptr));
    parser.ValidateCapabilityString(capability);
    for (const char* token : {"prot", "mccs_ver", "type"}) {
        CMCCS_Engine::ExtractToken(capability, token);
    }

    talvane_test::EngineHarness harness;
    harness.display.monitor.capabilities = capability;
    for (const SVCP& record : records) {
        harness.display.monitor.vcp[static_cast<std::uint8_t>(record.nOpcode)] = {100, 50};
    }
    CTalvane facade;
    const std::uint32_t listed[] = {0x10, 0x14, 0x60};
    for (int startUp = 0; startUp < 2; ++startUp) {
        const std::uint32_t result = startUp == 0 ? facade.Initialize() : facade.Initialize(listed, 3, true);
        if (result != 0) {
            continue;
        }
        std::vector<SVCP> list;
        facade.GetStaticCapabilityVector(list);
        for (const SVCP& record : list) {
            std::uint16_t current = 0;
            std::uint16_t maximum = 0;
            facade.GetProperty(record.nOpcode, &current, &maximum);
            const std::uint16_t value = record.vecAllowedValues.empty() ? record.usMaxValue
                                                                       : record.vecAllowedValues.back();
            facade.SetProperty(record.nOpcode, value);
        }
        char type[16];
        facade.GetMonitorTechType(type, sizeof(type));
        facade.UnInitialize();
    }
    return 0;
}
