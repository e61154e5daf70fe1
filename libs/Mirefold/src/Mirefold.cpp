#include "Mirefold/Mirefold.h"

#include <cstdio>

extern "C" {

void LogMessages(const char* tag, int /*level*/, const char* text)
{
    // Two writes, no lock: lines of different threads may interleave between
    // a tag and its text, but each write stays whole.
    std::printf("%s", tag ? tag : "");
    std::printf("%s\n\n", text ? text : "");
}

void LogReadWriteData(const char* data, int length)
{
    if (!data)
        return;
    for (int i = 0; i < length; ++i)
        std::printf("0X%0X ", static_cast<unsigned>(static_cast<unsigned char>(data[i])));
}
}
