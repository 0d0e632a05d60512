/*
 * Defines the control device's default constructor and destructor out of line.
 */
#include "network/ControlDevice.h"

CControlDevice::CControlDevice() = default;
CControlDevice::~CControlDevice() = default;
