#include "network/SignalController.h"

CSignalController::CSignalController() = default;
CSignalController::~CSignalController() = default;
