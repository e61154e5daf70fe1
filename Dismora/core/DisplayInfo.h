#pragma once

#include "Dismora/core/PictureModeInfo.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

// One connected monitor of the maker: its identity, made by the monitor list,
// and what its agent last reported, stored by the status intake. Every
// initialisation makes new records.
class DisplayInfo {
public:
    std::uint32_t m_cDisplayId = 0;
    QString m_cObjDisplayNamePtr;
    QString m_cModelName;
    QString m_cObjPidValue = QStringLiteral("");
    QString m_cObjSerialNumber;
    QString m_cObjEdidValue = QStringLiteral("");
    std::uint32_t m_cAppleSiliconDisplayId = 0;
    // The identity numbers of the display, kept for the storage ID.
    std::uint32_t m_uModelNumber = 0;
    std::uint32_t m_uSerialNumber = 0;

    std::uint32_t m_MonitorModelID = 0;
    std::uint32_t m_pMonitorExtendID = 0;  // low 10 bits of VCP 0xA1
    bool m_bFWSupported = false;
    bool m_bFWSupportChecked = false;
    // A status reply of the monitor's agent has said whether it takes
    // firmware updates (or that its DDC/CI failed): until then the
    // firmware flag means "not known yet", not "no".
    bool m_bFWSupportKnown = false;
    // A status reply of the monitor's agent has been stored: until then the
    // support flags of its controls mean "not known yet", not "no".
    bool m_bStatusReceived = false;
    bool m_bMultiFWSupported = false;
    bool m_bDDCCIFailed = false;

    double m_dBrightness = 0;
    double m_dContrast = 0;
    double m_dSharpness = 0;
    double m_dBlackStabilizer = 0;
    double m_dMotionBlur = 0;
    double m_dFreeSync = 0;
    double m_dResponseTime = 0;
    std::uint16_t m_dFreeSyncSupportFlag = 0;
    QStringList m_arrFreeSync;
    QStringList m_arrResponseTime;
    int m_iCurrentFreeSync = 0;
    int m_iCurrentResponseTime = 0;
    int m_iCurrentPicModeIndex = 0;
    PictureModeList m_arrPictureModes;

    bool m_bBrightnessSupported = false;
    bool m_bContrastSupported = false;
    bool m_bSharpnessSupported = false;
    bool m_bBlackStabilizerSupported = false;
    bool m_bFreeSyncSupported = false;
    bool m_bMotionBlurSupported = false;
    bool m_bResponseTimeSupported = false;

    int m_eSupportedMenu = 0;
    // The black-stabilizer answer (VCP 0xF9) of this monitor's last support
    // answer; 255 when it has none. Kept per monitor so that one monitor's
    // answer never decides another's menu.
    std::uint16_t m_uBlackStabilizerSupport = 0;

    bool m_bIsTiledMonitor = false;
    bool m_bIsTiledMonitorChecked = false;

    QString m_strCurrentFWVersion;
    bool bIsI2CFailed = false;

    // The agent's last word on each key of its status replies, as it said
    // it, and the values its answers to set commands read back: what a page
    // shows of this monitor before it asks the agent again.
    QVariantMap m_lastStatus;
};
