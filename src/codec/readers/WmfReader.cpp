// Windows metafiles are played by our own record player (codec/metafile).

#include "codec/metafile/Wmf.h"
#include "codec/readers/ReadUtil.h"

namespace codec {

using namespace detail;

QImage readWmf(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  if (!wmf::looksLikeWmf(data, size)) throwInvalidPicture();
  QImage image = wmf::renderWmf(data, size);
  if (image.isNull()) throwInvalidPicture();
  checkPictureSize(image.width(), image.height(), limits);
  image = finishPicture(std::move(image));
  if (info) *info = PictureInfo{ImageFormat::Wmf, image.width(), image.height(), 32, 96};
  return image;
}

}  // namespace codec
