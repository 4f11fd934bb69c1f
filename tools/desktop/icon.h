// The program's icon, drawn rather than stored.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

namespace qimicon {

// The icon at size x size pixels, ARGB32 premultiplied.
QImage draw(int size);

// A Windows icon file holding each image as a 32-bit bitmap with its mask. Images must be
// square, 1 to 256 pixels; an empty result for any other.
QByteArray icoFile(const QVector<QImage> &images);

} // namespace qimicon
