// A dialog with a list box can be made larger than its template: the list
// grows with the window, and every other control keeps its place by the edge
// it stands at (the top or the bottom, the left, the right or the middle).
#pragma once

#include "platform/dialog_model.h"

class QWidget;

bool holds_list(const layer::Dialog& dialog);
// The window's size now, the template's, becomes its smallest.
void let_resize(QWidget* window, layer::Dialog* dialog);
