#pragma once
// Item-model roles of the interface kit's lists: a row's RBRepresentation
// and the model object the row stands for (a QObject pointer whose
// "uniqueIdentifier" property names it for saved expansion and selection).

#include <Qt>

enum RBItemRole : int {
    RBRepresentationRole = Qt::UserRole + 0x5242,
    RBModelObjectRole,
};
