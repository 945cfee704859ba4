#pragma once
// Enhanced metafiles: recognising them and playing their records onto a
// picture of our own, with the player of Windows metafiles.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstddef>

namespace codec::wmf {

// True when the bytes start with an enhanced metafile's header record.
bool looksLikeEmf(const uchar* data, size_t size);

// The size renderEmf gives the picture without a target, from the header
// alone. Throws forms::RuntimeError 481 for a malformed header.
QSize emfSize(const uchar* data, size_t size);

// Plays the metafile onto a white, opaque picture (Format_RGB32), at the size
// its frame gives at 96 pixels an inch or, given a valid `target`, drawn to
// fill that size instead. Throws forms::RuntimeError 481 for a malformed or
// absurdly large picture, 7 when the picture cannot be allocated.
QImage renderEmf(const uchar* data, size_t size, QSize target = {});

// The enhanced metafile a Windows metafile carries in its comment records,
// when all of it is there; empty otherwise.
QByteArray embeddedEmf(const uchar* records, size_t size);

}  // namespace codec::wmf
