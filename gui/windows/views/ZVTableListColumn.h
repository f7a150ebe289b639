#pragma once
// A list's column drawn with the kit's source-list cell: the column gets the
// source-list delegate (the view's font and its eliding stay as they were).

class QAbstractItemView;

namespace ZVTableListColumn {
void install(QAbstractItemView *view, int column = 0);
}
