/*
 * Hubwire: the USB-hub I2C bridge framework. A flat C interface to the
 * Realtek USB hub or Realtek HID bridge inside a monitor: list and open the
 * bridges, reach the monitor's I2C bus through the bridge's I2C master, and
 * flash the hub's own firmware or the Realtek scaler's serial flash.
 *
 * Every call works on one process-wide bridge object created by Init and
 * released by Deinit. The interface is not re-entrant: callers serialise all
 * calls. Operations block the calling thread; progress callbacks run on it.
 */
#ifndef HUBWIRE_HUBWIRE_H
#define HUBWIRE_HUBWIRE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HUBWIRE_EXPORT __attribute__((visibility("default")))

/* Device type of a listed device: 1 is a Realtek HID bridge; a hub or
 * billboard device reports its USB speed (1 full, 2 high, 3 SuperSpeed). */
#define HUBWIRE_DEVICE_TYPE_HID 1u

/* ListAvailableDevices writes at most this many entries. */
#define HUBWIRE_MAX_LISTED_DEVICES 12

/* Results of UpdateHubFw and UpdateScalarFw. */
enum HubwireUpdateResult {
    HUBWIRE_UPDATE_OK = 0,
    HUBWIRE_UPDATE_HUB_VERIFY_FAILED = 1,          /* read-back, verify or reset to flash code */
    HUBWIRE_UPDATE_NOT_INITIALISED = 10,           /* Init was not called */
    HUBWIRE_UPDATE_NO_DEVICE = 11,                 /* no device open */
    HUBWIRE_UPDATE_NO_ROM_OR_I2C_SETUP = 41511,    /* hub: no ROM mode; scaler: I2C slave setup */
    HUBWIRE_UPDATE_SCALER_ISP_INIT = 41512,        /* ISP mode not entered or bank erase failed */
    HUBWIRE_UPDATE_SCALER_WRITE = 41513,           /* a flash write failed */
    HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG = 41521,    /* bad image or arguments, or area tag write */
    HUBWIRE_UPDATE_SCALER_CRC = 41522,             /* a bank's CRC differs from the image's */
    HUBWIRE_UPDATE_HUB_WRITE = 41524,              /* hub: a flash write failed */
    HUBWIRE_UPDATE_HUB_ERASE = 41525,              /* hub: the flash erase failed */
    HUBWIRE_UPDATE_NO_CALLBACK = 41526             /* hub: no progress callback */
};

/* Called synchronously with the caller's context and a percent, 0 to 100. */
typedef void (*HubwireProgressCallback)(void* context, unsigned int percent);

/* A loaded firmware image. Zero it before FwInit; release it with FwReset. */
typedef struct FwContext {
    uint8_t m_bValid;
    uint8_t* m_pImage;          /* the record's own copy of the image */
    uint8_t* m_pVendorConfig;   /* vendor-config block in the copy, or null */
    uint8_t* m_pDetailArea;     /* block + 43 */
    uint8_t* m_pContainerId;    /* block + 78 */
    int32_t m_nImageSize;
    uint32_t m_dwDetailAreaSize;    /* 35 */
    uint32_t m_dwContainerIdSize;   /* 16 */
    uint8_t* m_pConfigField[4];     /* block + 2, + 4, + 6 and - 7 (null when before the image) */
    char m_szDetail1[64];
    char m_szDetail2[64];
    char m_szDetail3[64];
    char m_szContainerId[64];   /* "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" */
} FwContext;

HUBWIRE_EXPORT int Init(void);
HUBWIRE_EXPORT void Deinit(void);
HUBWIRE_EXPORT int AvailableDevices(void);
/* Both arrays must hold HUBWIRE_MAX_LISTED_DEVICES entries. */
HUBWIRE_EXPORT int ListAvailableDevices(uint32_t* deviceTypes, uint32_t* locationIds);
HUBWIRE_EXPORT int OpenDevice(uint32_t deviceType, uint32_t locationId);
/* Writes the description into buffer, at most bufferSize - 1 characters and a terminating zero. */
HUBWIRE_EXPORT int OpenAndGetInfo(char* buffer, uint32_t bufferSize, uint32_t deviceIndex, uint32_t deviceType,
                                  uint32_t locationId);
HUBWIRE_EXPORT int RetrieveDeviceInfo(char* buffer, uint32_t bufferSize, uint32_t* superSpeed);
HUBWIRE_EXPORT int CloseDevice(void);
HUBWIRE_EXPORT int SetBusSpeed(uint8_t slaveAddress, uint8_t registerAddressLength, uint8_t speed);
HUBWIRE_EXPORT uint16_t GetfwVersion(void);
HUBWIRE_EXPORT int GetLocationID(uint32_t* locationId);
HUBWIRE_EXPORT int ReadI2C(uint32_t reg, uint8_t* buffer, uint8_t length);
HUBWIRE_EXPORT int WriteI2C(uint32_t reg, const uint8_t* buffer, int16_t length);
HUBWIRE_EXPORT int VendorCmdEnable(uint16_t on);
HUBWIRE_EXPORT uint32_t UpdateHubFw(uint8_t* image, uint32_t size, HubwireProgressCallback callback, void* context);
HUBWIRE_EXPORT uint32_t UpdateScalarFw(const uint8_t* image, uint32_t size, uint32_t writeProtectA,
                                       uint32_t writeProtectB, int userCode, int16_t firstBank, int16_t bankCount,
                                       int16_t areaTag, HubwireProgressCallback callback, void* context);
HUBWIRE_EXPORT int IsBillboard(void);
HUBWIRE_EXPORT int FwInit(FwContext* context, int vendorConfigRequired, const char* path);
HUBWIRE_EXPORT int FwReset(FwContext* context);

#ifdef __cplusplus
}
#endif

#endif
