#pragma once
// Windows Metafile pictures: recognising them and playing their records onto
// a picture of our own.

#include <QImage>
#include <QSize>
#include <cstddef>

namespace codec::wmf {

// True when the bytes start like a metafile: the placeable key, or a plain
// metafile header (type 1 or 2, nine-word header, version 1.0 or 3.0).
bool looksLikeWmf(const uchar* data, size_t size);

// Plays the metafile onto a white, opaque picture (Format_RGB32), at the size
// it asks for or, given a valid `target`, drawn to fill that size instead.
// Throws forms::RuntimeError 481 for a malformed or absurdly large picture,
// 7 when the picture cannot be allocated.
QImage renderWmf(const uchar* data, size_t size, QSize target = {});

}  // namespace codec::wmf
