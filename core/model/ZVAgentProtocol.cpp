/*
 * Gives ZVAgentProtocol its destructor, defaulted out of line in one place.
 */
#include "core/model/ZVAgentProtocol.h"

ZVAgentProtocol::~ZVAgentProtocol() = default;
