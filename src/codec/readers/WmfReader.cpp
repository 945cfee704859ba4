// Windows metafiles are played by our own record player (codec/metafile).
// The file's bytes are kept with the picture, so that it can be played again
// at another size.

#include "codec/metafile/Wmf.h"
#include "codec/readers/MetafileDrawing.h"
#include "codec/readers/ReadUtil.h"

#include <QByteArray>
#include <memory>

namespace codec {

using namespace detail;

using WmfDrawing = MetafileDrawing<wmf::renderWmf>;

QImage readWmf(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  if (!wmf::looksLikeWmf(data, size)) throwInvalidPicture();
  QImage image = wmf::renderWmf(data, size);
  if (image.isNull()) throwInvalidPicture();
  checkPictureSize(image.width(), image.height(), limits);
  image = finishPicture(std::move(image));
  if (info) {
    *info = PictureInfo{ImageFormat::Wmf, image.width(), image.height(), 32, 96};
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    info->drawing = std::make_shared<WmfDrawing>(std::move(bytes), image.size(), limits);
  }
  return image;
}

}  // namespace codec
