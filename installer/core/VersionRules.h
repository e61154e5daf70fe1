#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dmrinstall {

// The two numbers a version rule turns a pair of versions into.
struct VersionNumbers {
    long newNumber = 0;
    long installedNumber = 0;
};

// Version comparison of the installer checks. A version text is split at "."
// and each part read by its leading decimal digits (0 when there are none);
// an absent version has no parts at all.
class VersionRules {
public:
    static std::vector<long> parts(const std::optional<std::string>& version);

    // Rule A, used when the checks start: below zero when the new version is
    // older than the installed one, zero when equal, above zero when newer.
    // Versions of two or three parts on both sides compare by their numbers
    // (a.b as a*100+b, a.b.c as a*10000+b*100+c); any other pair compares part
    // by part with a missing part read as 0, so 2.1 is older than 2.1.5 rather
    // than equal to it.
    static int compareRuleA(const std::optional<std::string>& newVersion,
                            const std::optional<std::string>& installedVersion);

    // Rule B, used after the conflicting-application alert: the two numbers
    // of its table (mixed two- and three-part versions compare on a.b.c scale;
    // other combinations give 0).
    static VersionNumbers ruleB(const std::optional<std::string>& newVersion,
                                const std::optional<std::string>& installedVersion);
};

}  // namespace dmrinstall
