/*
 * Keeps one process-wide failure code in an atomic, zero until first set.
 */
#include "Hubwire/src/ErrCode.h"

#include <atomic>

namespace hubwire {
namespace {
std::atomic<int> g_ErrCode{0};
}

void ErrCode::set(int code)
{
    g_ErrCode = code;
}

int ErrCode::last()
{
    return g_ErrCode;
}

}  // namespace hubwire
