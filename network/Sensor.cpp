#include "network/Sensor.h"

const CRuntimeClass CSensor::classCSensor{"CSensor", static_cast<int>(sizeof(CSensor))};

CSensor::CSensor() = default;
CSensor::~CSensor() = default;
const CRuntimeClass* CSensor::GetRuntimeClass() const { return &classCSensor; }
