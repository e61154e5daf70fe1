/*
 * Defines the defaulted destructor of CMonitorParameter outside its header.
 */
#include <Vantoric/CMonitorParameter.h>

CMonitorParameter::~CMonitorParameter() = default;
