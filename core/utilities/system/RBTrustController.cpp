/*
 * Answers with a constant no, without asking the system.
 */
#include "core/utilities/system/RBTrustController.h"

bool RBTrustController::isTrusted()
{
    return false;
}
