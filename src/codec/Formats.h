#pragma once
// Picture file formats and the identifiers the conversion filter takes.

#include <QString>

namespace codec {

enum class ImageFormat { Unknown, Bmp, Jpeg, Gif, Png, Tiff, Ico, Wmf, WebP, Avif, Heif, Jxl, Psd, Svg, Emf };

// The name a format goes by in the program's messages ("JPEG", "HEIC", ...).
QString formatName(ImageFormat format);

// Format identifier text, in braces, as the "Convert" filter takes it.
QString formatId(ImageFormat format);
// The format an identifier names; Unknown for any other text (case-insensitive).
ImageFormat formatFromId(const QString& id);

}  // namespace codec
