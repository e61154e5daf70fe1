#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "Corbisel/Corbisel.h"

namespace Corbisel {

// Copies text into a caller's buffer of `size` bytes, always terminated;
// kErrBufferTooSmall when it had to be cut.
inline int copyText(const std::string& text, char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return kErrInvalidArgument;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n < text.size() ? kErrBufferTooSmall : kResultOk;
}

}  // namespace Corbisel
