// Test helpers for picture-mode lists.
#pragma once

#include "Dismora/core/PictureModeInfo.h"

#include <vector>

namespace dmrtest {

// Names are the keys themselves, so that the tests do not depend on a language.
inline QString keyItself(const QString& key)
{
    return key;
}

inline std::vector<quint64> values(const PictureModeList& modes)
{
    std::vector<quint64> v;
    for (const auto& m : modes)
        v.push_back(m.m_unIOpcodeValue);
    return v;
}

}  // namespace dmrtest
