/*
 * Forwards argc, still by reference, and argv to HMApplication.
 */
#include "gui/core/ZVApplication.h"

ZVApplication::ZVApplication(int &argc, char **argv) : HMApplication(argc, argv) {}
