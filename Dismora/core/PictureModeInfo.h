#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One picture mode of a monitor: the name the user sees and the VCP 0x15
// value that selects it.
class PictureModeInfo {
public:
    PictureModeInfo() = default;
    PictureModeInfo(QString name, quint64 value)
        : m_cObjPictureModeNamePtr(std::move(name))
        , m_unIOpcodeValue(value)
    {
    }

    bool operator==(const PictureModeInfo& o) const
    {
        return m_cObjPictureModeNamePtr == o.m_cObjPictureModeNamePtr && m_unIOpcodeValue == o.m_unIOpcodeValue;
    }

    QString m_cObjPictureModeNamePtr;
    quint64 m_unIOpcodeValue = 0;
};

using PictureModeList = QList<PictureModeInfo>;
