#pragma once
// The program's pictures, icons and pointers, drawn as SVG and compiled in.
// Each is rendered at its own size, sharp on high-dpi screens.

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelvo {

// The picture ":/pictures/<name>.svg" at its natural size; null when unknown.
QPixmap picture(const QString& name);
QIcon programIcon();
// A 32 x 32 mouse pointer from ":/pictures/<name>.svg" with its hot spot.
QCursor pointer(const QString& name, QPoint hotSpot);

} // namespace kelvo
