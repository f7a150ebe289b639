/*
 * Gives false on every call, with no state or input consulted.
 */
#include "core/utilities/RBTrustController.h"

bool RBTrustController::isTrusted()
{
    return false;
}
