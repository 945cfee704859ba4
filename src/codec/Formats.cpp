/*
 * Maps picture formats to the names used in messages and to the identifier text the conversion
 * filter takes. The identifier table covers six formats only. Every other format gets empty
 * identifier text, and text matching no entry, ignoring case, gives Unknown. Both lookups scan the
 * table in order.
 */
#include "codec/Formats.h"

namespace codec {

namespace {
struct Entry {
  ImageFormat format;
  const char* id;
};
// Each format appears once, so formatId and formatFromId invert each other for these six.
constexpr Entry kIds[] = {
    {ImageFormat::Bmp, "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}"},
    {ImageFormat::Png, "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}"},
    {ImageFormat::Gif, "{B96B3CB0-0728-11D3-9D7B-0000F81EF32E}"},
    {ImageFormat::Jpeg, "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}"},
    {ImageFormat::Tiff, "{B96B3CB1-0728-11D3-9D7B-0000F81EF32E}"},
    {ImageFormat::Ico, "{B96B3CB5-0728-11D3-9D7B-0000F81EF32E}"},
};
}  // namespace

QString formatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Bmp: return QStringLiteral("BMP");
    case ImageFormat::Jpeg: return QStringLiteral("JPEG");
    case ImageFormat::Gif: return QStringLiteral("GIF");
    case ImageFormat::Png: return QStringLiteral("PNG");
    case ImageFormat::Tiff: return QStringLiteral("TIFF");
    case ImageFormat::Ico: return QStringLiteral("ICO");
    case ImageFormat::Wmf: return QStringLiteral("WMF");
    case ImageFormat::WebP: return QStringLiteral("WebP");
    case ImageFormat::Avif: return QStringLiteral("AVIF");
    case ImageFormat::Heif: return QStringLiteral("HEIC");
    case ImageFormat::Jxl: return QStringLiteral("JPEG XL");
    case ImageFormat::Psd: return QStringLiteral("PSD");
    case ImageFormat::Svg: return QStringLiteral("SVG");
    case ImageFormat::Emf: return QStringLiteral("EMF");
    case ImageFormat::Unknown: break;
  }
  // Unknown, or a value outside the enumeration, has no name and gives empty text.
  return {};
}

QString formatId(ImageFormat format) {
  for (const auto& e : kIds)
    if (e.format == format) return QString::fromLatin1(e.id);
  return {};
}

ImageFormat formatFromId(const QString& id) {
  for (const auto& e : kIds)
    if (id.compare(QLatin1String(e.id), Qt::CaseInsensitive) == 0) return e.format;
  return ImageFormat::Unknown;
}

}  // namespace codec
