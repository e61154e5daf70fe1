// Log sink of the monitor-control stack. Everything goes to standard output;
// the sink keeps no file, no state and no configuration.
#pragma once

extern "C" {

// Writes the tag, then the text followed by two line feeds. The level is
// accepted for the callers' sake and does not filter anything. A null tag or
// text is written as empty.
__attribute__((visibility("default"))) void LogMessages(const char* tag, int level, const char* text);

// Writes each of the length bytes as "0X%0X " (upper-case hexadecimal, no
// leading zeros, one blank after each), without a line feed. Nothing is
// written for a length of 0 or less, or for null data.
__attribute__((visibility("default"))) void LogReadWriteData(const char* data, int length);
}
