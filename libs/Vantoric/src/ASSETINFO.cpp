/*
 * Frees the record's heap texts; delete[] ignores null, so unset texts need no check.
 */
#include <Vantoric/ASSETINFO.h>

ASSETINFO::~ASSETINFO()
{
    delete[] pszManufacturer;
    delete[] pszPnPID;
    delete[] pszSerialNumber;
    delete[] pszUsageTime;
    delete[] pszManufactureDate;
    delete[] pszDisplayType;
    delete[] pszEDIDVersion;
}
