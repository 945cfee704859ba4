#pragma once
// Writing pictures to files in the six output formats.

#include "codec/Formats.h"
#include "codec/RowSource.h"

#include <QString>

namespace codec {

// Writes the rows as a file of the given format. PNG, TIFF, GIF and ICO keep
// transparency; BMP (24-bit) and JPEG put it over white.
// The file is written beside the target under a temporary name and renamed
// into place only when complete: a failure never leaves a partial file and
// never destroys an existing one. Throws forms::RuntimeError on failure.
void writeImageFile(RowSource& rows, ImageFormat format, const QString& path);

// Refuses a picture the format cannot hold: JPEG sides above 65,500 pixels,
// GIF sides above 65,535, a bitmap whose file would pass its 32-bit sizes
// (4 GB). PNG and TIFF hold every size the program does (TIFF past 4 GB as
// BigTIFF), and so do icon files, whose entries are reductions to 256 pixels
// at most. Throws forms::RuntimeError(6) with an Italian description that
// names the format, the picture's size and the limit. writeImageFile checks
// it before touching any file.
void checkWritableSize(ImageFormat format, int width, int height);

// The program's own intermediate bitmap: as writeImageFile with Bmp, but a
// picture with transparency keeps it (32 bits a pixel with an alpha mask,
// which the program's reader takes back exactly), and a picture whose file
// would pass the format's 4 GB is written all the same, with its two size
// fields left 0. Only the program reads the file back, and it goes by the
// width, height and depth.
void writeIntermediateBitmap(RowSource& rows, const QString& path);

}  // namespace codec
