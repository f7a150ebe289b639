/*
 * Constructs the highlights-and-stars twin by passing the parent to the base class.
 */
#include "gui/core/ZCHSController.h"

ZCHSController::ZCHSController(QObject *parent) : ZVAbstractHSController(parent) {}
