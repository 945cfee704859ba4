#pragma once
// Device-independent bitmaps as metafiles embed them: a header, a colour
// table and the bits, packed together inside one record.

#include <QImage>
#include <QList>
#include <cstddef>

namespace codec::wmf {

enum ColorUsage { kDibRgbColors = 0, kDibPalColors = 1, kDibPalIndices = 2 };

// The logical palette a metafile starts with: the twenty static colours.
const QList<QRgb>& defaultPalette();

// Decodes a packed DIB into a top-down Format_RGB32 picture. `palette` is the
// selected logical palette, used when the colour table holds palette indices.
// `rowsPresent` limits how many scan lines the bits hold (banded output);
// negative means all of them.
// Throws RuntimeError 481 for a malformed DIB (a header size of 0 or one no
// bitmap uses, sizes out of range, bits shorter than the header promises).
// Returns a null picture for compressions drawn elsewhere (embedded JPEG/PNG).
QImage decodeDib(const uchar* data, size_t size, int colorUsage, const QList<QRgb>& palette,
                 int rowsPresent = -1);

// Height the DIB header declares, without decoding: negative for top-down
// bits (first row at the top), 0 if the header is too short to tell.
int dibDeclaredHeight(const uchar* data, size_t size);

}  // namespace codec::wmf
