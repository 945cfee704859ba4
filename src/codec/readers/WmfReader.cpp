// Windows metafiles are played by the metafile player, which this build may
// not have yet; without it they are refused like any unreadable picture.

#include "codec/readers/ReadUtil.h"

// The player is linked in only once its folder has a build file; the header
// alone would leave its functions unresolved.
#if __has_include("codec/metafile/Wmf.h") && __has_include("codec/metafile/CMakeLists.txt")
#include "codec/metafile/Wmf.h"
#define GS_HAVE_WMF_PLAYER 1
#else
#define GS_HAVE_WMF_PLAYER 0
#endif

namespace codec {

using namespace detail;

bool wmfSupported() { return GS_HAVE_WMF_PLAYER; }

QImage readWmf(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
#if GS_HAVE_WMF_PLAYER
  if (!wmf::looksLikeWmf(data, size)) throwInvalidPicture();
  QImage image = wmf::renderWmf(data, size);
  if (image.isNull()) throwInvalidPicture();
  checkPictureSize(image.width(), image.height(), limits);
  image = flattenOntoWhite(std::move(image));
  if (info) *info = PictureInfo{ImageFormat::Wmf, image.width(), image.height(), 32, 96};
  return image;
#else
  (void)data;
  (void)size;
  (void)info;
  (void)limits;
  throwInvalidPicture();
#endif
}

}  // namespace codec
