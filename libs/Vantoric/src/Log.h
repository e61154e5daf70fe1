// The SDK's log lines: tagged texts through libMirefold's sink. Lines that
// carry numbers or names are formatted into 128 bytes and cut to fit.
#pragma once

namespace vantoric {

extern const char* const kTagApp;       // "APP:: "
extern const char* const kTagStack;     // "DDCSTACK:: "
extern const char* const kTagTalvane;   // "TL:: "

constexpr int kLevelTrace = 2;
constexpr int kLevelInfo = 6;

void log(const char* tag, int level, const char* text);
void logf(const char* tag, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Narrow form of a wide application name for the start-up log line: ASCII
// passes, every other character shows as '?'.
void narrowName(const wchar_t* name, char* out, unsigned size);

}  // namespace vantoric
