// The MCCS capability parser: token rules, the string check and the walk of
// the vcp section, on hand-made cases and on real monitors' strings.
#include "FakeDisplay.h"

#include <Talvane/CMCCS_Engine.h>
#include <Talvane/TalvaneResult.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using talvane_test::CodesOf;

namespace {

// Records as text: "10" for a continuous code, "14(05 08)" for a list.
std::string Describe(const std::vector<SVCP>& records) {
    std::string text;
    char digits[8];
    for (const SVCP& record : records) {
        if (!text.empty()) {
            text += ' ';
        }
        std::snprintf(digits, sizeof(digits), "%02X", record.nOpcode);
        text += digits;
        if (!record.bIsContinuous) {
            text += '(';
            for (std::size_t i = 0; i < record.vecAllowedValues.size(); ++i) {
                // The blank is part of the format from the second value on, so the list has none
                // before its first or after its last value.
                std::snprintf(digits, sizeof(digits), i == 0 ? "%02X" : " %02X", record.vecAllowedValues[i]);
                text += digits;
            }
            text += ')';
        }
    }
    return text;
}

// Turns the records into text, so a failing case prints both lists in readable form.
std::string Parse(const std::string& capability) {
    std::vector<SVCP> records;
    CMCCS_Engine::ParseVcpSection(capability, records);
    return Describe(records);
}

// capability is a std::string and not a character pointer, because one case carries a NUL that
// must count towards its length.
struct ParseCase {
    const char* name;
    std::string capability;
    std::string records;
};

// The walk takes two characters at a time, so 448082 gives 44 80 82 without any blanks. Blanks,
// tabs and dollars are dropped before pairing, which makes "1", tab, "0" the code 10. A pair
// without a leading hex digit is skipped, and a skipped code takes its list along: ZZ and QQ(01)
// both vanish. 0G is kept as 0, because reading stops at the G.
TEST(CapabilityParserTest, WalksTheVcpSectionOfIrregularStrings) {
    const ParseCase cases[] = {
        {"worked example", "prot(monitor)type(LCD)cmds(01 02 03 0C E3 F3)vcp(10 12 14(05 08 0B) 60(0F 11) FF)"
                           "mccs_ver(2.1)",
         "10 12 14(05 08 0B) 60(0F 11) FF"},
        {"without outer parentheses", "prot(monitor) vcp(02 04 10) mccs_ver(2.1)", "02 04 10"},
        {"unspaced hex runs", "vcp(14(010203)448082)", "14(01 02 03) 44 80 82"},
        {"unspaced after a list", "vcp(60(0F 11)62 E2(00 27 )E3)", "60(0F 11) 62 E2(00 27) E3"},
        {"blanks, tabs and dollars vanish", "vcp ( 1\t0 $12 14( 05 0B ) )", "10 12 14(05 0B)"},
        {"lower-case hex", "vcp(e2(0a 0b) ff)", "E2(0A 0B) FF"},
        {"duplicates are kept as written", "vcp(10 10 72(78 78))", "10 10 72(78 78)"},
        // A nested list is read as two-character values up to the first ")":
        // "(0" is no value, and "0)" reads as 0 and swallows the inner ")".
        {"nested value list", "vcp(DC(00(00 10) 01) E0)", "DC(00 01 00 01) E0"},
        {"trailing NUL after the string", std::string("(vcp(10 12))\0", 13), "10 12"},
        {"list without its closing parenthesis", "vcp(10 14(05 08", "10 14(05 08)"},
        {"single character at the end", "vcp(10 1)", "10"},
        {"pair that is not hexadecimal", "vcp(10 ZZ 12 QQ(01) 14(0G Z1))", "10 12 14(00)"},
        {"no vcp section", "prot(monitor)type(lcd)", ""},
        {"vcp without a parenthesis", "prot(monitor)vcp", ""},
        {"empty section", "vcp()", ""},
        {"empty string", "", ""},
        {"the first vcp decides", "vcp(10)vcp(12)", "10"},
        {"upper-case tag", "PROT(monitor)VCP(10 12 14(05 08))MCCS_VER(2.1)", "10 12 14(05 08)"},
        {"mixed-case tag", "Vcp(10 E2(00 01))", "10 E2(00 01)"},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Parse(c.capability), c.records) << c.name;
    }
}

// The value starts one character behind the tag, normally past the "(", and runs to the first ")"
// or the end of the string. This explains the protocol case: "prot" matches its beginning, the "o"
// is skipped as if it were the parenthesis, and "col(monitor" remains. Blanks go from the value
// too, so "L C D" reads as LCD.
TEST(CapabilityParserTest, TokensAreReadFromTheirFirstOccurrenceWithoutBlanks) {
    struct Case {
        std::string capability;
        const char* token;
        std::string value;
    };
    const Case cases[] = {
        {"(prot(monitor)type(LCD)mccs_ver(2.1))", "prot", "monitor"},
        {"(vcp(10)mccs_ver( 2.1 )prot (monitor))", "prot", "monitor"},
        {"(vcp(10)mccs_ver( 2.1 )prot (monitor))", "mccs_ver", "2.1"},
        {"(prot(Monitor))", "prot", "Monitor"},
        {"(protocol(monitor))", "prot", "col(monitor"},
        {"(type( L C D )", "type", "LCD"},
        {"(type(LCD", "type", "LCD"},
        {"(model(X))", "type", ""},
        {"prot", "prot", ""},
        {"(PROT(monitor)TYPE(LCD)MCCS_VER(2.1))", "prot", "monitor"},
        {"(PROT(monitor)TYPE(LCD)MCCS_VER(2.1))", "type", "LCD"},
        {"(PROT(monitor)TYPE(LCD)MCCS_VER(2.1))", "mccs_ver", "2.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMCCS_Engine::ExtractToken(c.capability, c.token), c.value) << c.capability << " " << c.token;
    }
}

// An absent vcp or prot tag gives the general capability error, while a tag that is present but
// not followed by "(" gives its own error. "(prot(monitor)vcp" also lacks a version, yet it
// reports the vcp error because that check comes first. Version 2.2 passes here: the check looks
// at the form of the version and not at its number.
TEST(CapabilityParserTest, ValidationChecksCharactersThenVcpProtAndVersionInThatOrder) {
    struct Case {
        std::string capability;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"(prot(monitor)type(LCD)vcp(10 12)mccs_ver(2.1))", 0},
        {"prot\t(monitor)\nvcp $(10)mccs_ver  (2.0)", 0},
        {"prot(monitor)vcp(10)mccs_ver(2.2)", 0},
        {"", eMONERR_MCCS_EMPTY_CAPABILITY_STRING},
        {"(prot(monitor)model(U-2415)vcp(10)mccs_ver(2.1))", eMONERR_MCCS_INVALID_CAPABILITY_STRING},
        {"(prot(monitor),vcp(10)mccs_ver(2.1))", eMONERR_MCCS_INVALID_CAPABILITY_STRING},
        {std::string("(prot(monitor)vcp(10)mccs_ver(2.1))\0", 37), eMONERR_MCCS_INVALID_CAPABILITY_STRING},
        {"(prot(monitor)mccs_ver(2.1))", eMONERR_MCCS_INVALID_CAPABILITY_STRING},
        {"(prot(monitor)vcpx(10)mccs_ver(2.1))", eMONERR_MCCS_INVALID_VCP_STRING},
        {"(vcp(10)mccs_ver(2.1))", eMONERR_MCCS_INVALID_CAPABILITY_STRING},
        {"(protocol(monitor)vcp(10)mccs_ver(2.1))", eMONERR_MCCS_INVALID_PROTOCOL_STRING},
        {"(prot(monitor)vcp(10))", eMONERR_MCCS_VERSION_NOT_FOUND},
        {"(prot(monitor)vcp(10)mccs_ver2(2.1))", eMONERR_MCCS_INVALID_VERSION_STRING},
        {"(prot(monitor)vcp", eMONERR_MCCS_INVALID_VCP_STRING},
        {"(PROT(monitor)TYPE(LCD)VCP(10 12)MCCS_VER(2.1))", 0},
        {"(PROT(monitor)VCPX(10)MCCS_VER(2.1))", eMONERR_MCCS_INVALID_VCP_STRING},
        {"(PROT(monitor)VCP(10))", eMONERR_MCCS_VERSION_NOT_FOUND},
    };
    // No message layer stands behind this engine, so the verdict has to come from the string
    // alone. The cast gives the null pointer the type of the direct layer.
    CMCCS_Engine engine(static_cast<CDDCCI_Engine*>(nullptr));
    for (const Case& c : cases) {
        EXPECT_EQ(engine.ValidateCapabilityString(c.capability), c.code) << c.capability;
    }
}

// The second number of a pair is 1 for read, 2 for write and 3 for both. Codes without an entry of
// their own get 3, and so does 0x1FF, which does not fit in a byte.
TEST(CapabilityParserTest, AccessTableGivesReadOnlyWriteOnlyAndDefaultReadWrite) {
    CMCCS_Engine engine(static_cast<CDDCCI_Engine*>(nullptr));
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x0B, 1}, {0xC9, 1}, {0xEC, 1}, {0x01, 2}, {0x04, 2}, {0xB0, 2}, {0xDF, 2}, {0x10, 3},
        {0x8D, 3}, {0xFE, 3}, {0xEF, 3}, {0xFA, 3}, {0xA1, 3}, {0x00, 3}, {0x1FF, 3},
    };
    for (const auto& c : cases) {
        std::uint32_t access = 0;
        // Looking up an unknown code is not an error: the call returns 0 and reports the default.
        EXPECT_EQ(engine.GetSupportedOperation(c.first, access), 0u);
        EXPECT_EQ(access, c.second) << std::hex << c.first;
    }
}

// Reads two digits per byte, so "7663" becomes "vc". Bytes such as NUL survive, an odd digit at
// the end is ignored, and a pair that does not start with a number makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The careful reader's answer, in code order (the file keeps it as a map).
std::vector<SVCP> Expected(const nlohmann::json& expected) {
    std::vector<SVCP> records;
    for (const auto& item : expected.items()) {
        SVCP record;
        record.nOpcode = static_cast<std::uint32_t>(std::stoul(item.key(), nullptr, 16));
        // A null value stands for a continuous code and an array for a list. An empty array still
        // marks the code as a list, so it differs from null.
        if (!item.value().is_null()) {
            record.bIsContinuous = false;
            for (const auto& value : item.value()) {
                record.vecAllowedValues.push_back(
                    static_cast<std::uint16_t>(std::stoul(value.get<std::string>(), nullptr, 16)));
            }
        }
        records.push_back(record);
    }
    return records;
}

// The parse in code order, duplicates with the same values folded as the map does.
std::vector<SVCP> ParseSorted(const std::string& capability) {
    std::vector<SVCP> records;
    CMCCS_Engine::ParseVcpSection(capability, records);
    // Sorting brings records of one code side by side, which std::unique needs since it compares
    // neighbours only. The stable form keeps records of the same code in the order they were
    // written.
    std::stable_sort(records.begin(), records.end(),
                     [](const SVCP& a, const SVCP& b) { return a.nOpcode < b.nOpcode; });
    // 10 10 12 becomes 10 12, but 60(01) 60(02) stays as two records, so a code listed with
    // differing values still shows up in the comparison.
    records.erase(std::unique(records.begin(), records.end(),
                              [](const SVCP& a, const SVCP& b) {
                                  return a.nOpcode == b.nOpcode && a.vecAllowedValues == b.vecAllowedValues;
                              }),
                  records.end());
    return records;
}

// Drops the records whose code is a key of nested. Keys are two upper-case hex digits, which is
// why the code is formatted the same way before the lookup. The records come in by value, so the
// caller's list stays whole.
std::vector<SVCP> WithoutNested(std::vector<SVCP> records, const nlohmann::json& nested) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&nested](const SVCP& record) {
                                     char key[4];
                                     std::snprintf(key, sizeof(key), "%02X", record.nOpcode);
                                     return nested.contains(key);
                                 }),
                  records.end());
    return records;
}

// Compares the parser with recorded strings in three ways: strings that merely contain a longer
// tag starting with vcp, strings with nested lists, and the remaining ones, which must agree in
// full.
TEST(CapabilityParserTest, RealMonitorsStrings) {
    // DMR_TESTDATA_DIR has to be defined by the build as a string literal for the directory that
    // holds caps.json.
    std::ifstream file(std::string(DMR_TESTDATA_DIR) + "/caps.json");
    ASSERT_TRUE(file) << "caps.json beside the project";
    const nlohmann::json entries = nlohmann::json::parse(file);
    // With an empty array the loop would check nothing and the test would pass for no reason.
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        const std::string capability = FromHex(entry["caps_hex"].get<std::string>());
        // The name only labels failures. Entries without a model are named by their source.
        const std::string name = entry["model"].is_null() ? entry["source"].get<std::string>()
                                                          : entry["model"].get<std::string>();
        const std::vector<SVCP> parsed = ParseSorted(capability);
        const std::vector<SVCP> expected = Expected(entry["expected_vcp"]);
        if (capability.find("vcp(") == std::string::npos && capability.find("vcp") != std::string::npos) {
            // Only a vcpname(...) tag: the walk starts at the first "vcp",
            // inside "vcpname(", and reads its names as codes and values
            // where a careful reader finds no vcp section at all.
            EXPECT_TRUE(expected.empty()) << name;
            const bool holds = parsed.empty();
            EXPECT_FALSE(holds) << name;
            if (holds)
                continue;
            continue;
        }
        if (entry.contains("expected_vcp_nested")) {
            // A nested list is not recognised as one: its bytes become values
            // of the outer code. Every code is still found, and every code
            // without a nested list keeps exactly its values.
            const nlohmann::json& nested = entry["expected_vcp_nested"];
            // The first check covers the codes with nested lists too, while the second compares
            // values and so has to leave those codes out.
            EXPECT_EQ(CodesOf(parsed), CodesOf(expected)) << name;
            EXPECT_EQ(Describe(WithoutNested(parsed, nested)), Describe(WithoutNested(expected, nested))) << name;
            continue;
        }
        EXPECT_EQ(Describe(parsed), Describe(expected)) << name;
    }
}

}  // namespace
