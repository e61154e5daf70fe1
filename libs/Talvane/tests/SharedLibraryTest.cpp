// What a consumer of libTalvane.so sees: four exported statics, and every
// operation reached through ITalvane.
#include <Talvane/ITalvane.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Merges stderr into the pipe, so a complaint from nm leaves text in the set and the caller's
// comparison fails with something to read. If the pipe cannot be opened the set is empty, which
// cannot equal a non-empty expectation either.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only --demangle '" + library + "' 2>&1";
    std::set<std::string> symbols;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return symbols;
    }
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::string text(line);
        // On a line of nothing but line ends find_last_not_of gives npos, and npos + 1 wraps to 0,
        // so the whole text is erased.
        text.erase(text.find_last_not_of("\r\n") + 1);
        // "<address> <type> <name>"; version nodes (type A) are not code.
        const std::size_t first = text.find(' ');
        // For "0000000000001139 T Name" the first space is at 16, the type letter at 17 and the
        // name at 19, hence first + 3. The length test stands before text[first + 1] so that a
        // short line is never indexed past its end.
        if (first == std::string::npos || text.size() < first + 3 || text[first + 1] == 'A') {
            continue;
        }
        symbols.insert(text.substr(first + 3));
    }
    pclose(pipe);
    return symbols;
}

TEST(SharedLibraryTest, ExportsOnlyTheFourInstanceStatics) {
    const std::set<std::string> expected = {
        "CTalvane::GetInstance(CTalvane**)",
        "CTalvane::ReleaseInstance()",
        "CUSBTalvane::GetInstance(CUSBTalvane**)",
        "CUSBTalvane::ReleaseInstance()",
    };
    // Set equality fails in both directions: on an export that is missing and on an extra one that
    // leaks out.
    EXPECT_EQ(DefinedDynamicSymbols(std::string(DMR_BINARY_DIR) + "/lib/libTalvane.so"), expected);
}

TEST(SharedLibraryTest, EveryOperationIsReachedThroughTheInterface) {
    CTalvane* talvane = nullptr;
    CUSBTalvane* usb = nullptr;
    // Fatal assertions, because the loop below calls through both pointers.
    ASSERT_EQ(CTalvane::GetInstance(&talvane), 0u);
    ASSERT_EQ(CUSBTalvane::GetInstance(&usb), 0u);
    for (ITalvane* engine : {static_cast<ITalvane*>(talvane), static_cast<ITalvane*>(usb)}) {
        std::vector<SVCP> list;
        std::uint16_t value = 0;
        unsigned char id[32];
        char type[8];
        EXPECT_EQ(engine->GetIdentificationString(id), eMONERR_ENGINE_NOT_INITIALIZED);
        EXPECT_EQ(engine->GetSupportedControls(list), eMONERR_ENGINE_NOT_INITIALIZED);
        // One variable serves both outputs, as the call is expected to be refused and neither
        // value is looked at.
        EXPECT_EQ(engine->GetProperty(0x10, &value, &value), eMONERR_ENGINE_NOT_INITIALIZED);
        EXPECT_EQ(engine->SetProperty(0x10, 1), eMONERR_ENGINE_NOT_INITIALIZED);
        EXPECT_EQ(engine->SaveCurrentSettings(), eMONERR_ENGINE_NOT_INITIALIZED);
        EXPECT_EQ(engine->GetStaticCapabilityVector(list), eMONERR_ENGINE_NOT_INITIALIZED);
        EXPECT_EQ(engine->SendLUTTable(id, 2, 1), eMONERR_ENGINE_NOT_INITIALIZED);
        EXPECT_EQ(engine->UnInitialize(), eMONERR_ENGINE_NOT_INITIALIZED);
        // Expects the null-pointer code although this engine is not initialised either: the
        // argument error is reported ahead of the state error.
        EXPECT_EQ(engine->GetMonitorTechType(nullptr, sizeof(type)), eMONERR_NULL_POINTER);
    }
    EXPECT_EQ(CTalvane::ReleaseInstance(), 0u);
    EXPECT_EQ(CUSBTalvane::ReleaseInstance(), 0u);
}

}  // namespace
