// Enhanced metafiles are played by the metafile player (codec/metafile). The
// file's bytes are kept with the picture, so that it can be played again at
// another size.

#include "codec/metafile/Emf.h"
#include "codec/readers/MetafileDrawing.h"
#include "codec/readers/ReadUtil.h"

#include <QByteArray>
#include <memory>

namespace codec {

using namespace detail;

using EmfDrawing = MetafileDrawing<wmf::renderEmf>;

QImage readEmf(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  if (!wmf::looksLikeEmf(data, size)) throwInvalidPicture();
  // The header gives the size: a picture past the ceiling is refused before
  // its records are played, which may take seconds.
  const QSize natural = wmf::emfSize(data, size);
  checkPictureSize(natural.width(), natural.height(), limits);
  QImage image = wmf::renderEmf(data, size);
  if (image.isNull()) throwInvalidPicture();
  checkPictureSize(image.width(), image.height(), limits);
  image = finishPicture(std::move(image));
  if (info) {
    *info = PictureInfo{ImageFormat::Emf, image.width(), image.height(), 32, 96};
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    info->drawing = std::make_shared<EmfDrawing>(std::move(bytes), image.size(), limits);
  }
  return image;
}

}  // namespace codec
