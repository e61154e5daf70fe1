// Formats the engine's log lines and hands them to the shared log sink with
// the engine's tag.
#pragma once

#include <cstdint>

class CEngineLog {
public:
    enum : int { kError = 2, kInfo = 6 };

    static void Write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs text at the error level and returns code.
    static std::uint32_t Fail(std::uint32_t code, const char* text);
};
