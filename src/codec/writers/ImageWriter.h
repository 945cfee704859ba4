#pragma once
// Writing pictures to files in the five output formats.

#include "codec/Formats.h"
#include "codec/RowSource.h"

#include <QString>

namespace codec {

// Writes the rows as a file of the given format (Bmp: 24-bit Windows bitmap).
// The file is written beside the target under a temporary name and renamed
// into place only when complete: a failure never leaves a partial file and
// never destroys an existing one. Throws forms::RuntimeError on failure.
void writeImageFile(RowSource& rows, ImageFormat format, const QString& path);

}  // namespace codec
