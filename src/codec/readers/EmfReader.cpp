// Enhanced metafiles are played by the metafile player (codec/metafile). The
// file's bytes are kept with the picture, so that it can be played again at
// another size.

#include "codec/metafile/Emf.h"
#include "codec/readers/ReadUtil.h"

#include <QByteArray>
#include <memory>

namespace codec {

using namespace detail;

namespace {

class EmfDrawing final : public Drawing {
 public:
  EmfDrawing(QByteArray bytes, QSize natural, ReadLimits limits)
      : bytes_(std::move(bytes)), natural_(natural), limits_(limits) {}

  QSize naturalSize() const override { return natural_; }

  QImage render(QSize size) const override {
    checkPictureSize(size.width(), size.height(), limits_);
    QImage image = wmf::renderEmf(reinterpret_cast<const uchar*>(bytes_.constData()), size_t(bytes_.size()), size);
    if (image.size() != size) throwInvalidPicture();
    return finishPicture(std::move(image));
  }

 private:
  QByteArray bytes_;
  QSize natural_;
  ReadLimits limits_;
};

}  // namespace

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
