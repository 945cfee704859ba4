#pragma once
// A metafile kept with its picture: its bytes, played again by the record
// player at whatever size a resize asks for, under the same ceiling as the
// first reading.

#include "codec/Drawing.h"
#include "codec/readers/ReadUtil.h"

#include <QByteArray>
#include <QImage>
#include <utility>

namespace codec::detail {

// `Play` renders a metafile's bytes to a size: wmf::renderWmf or renderEmf.
template <QImage (*Play)(const uchar*, size_t, QSize)>
class MetafileDrawing final : public Drawing {
 public:
  MetafileDrawing(QByteArray bytes, QSize natural, ReadLimits limits)
      : bytes_(std::move(bytes)), natural_(natural), limits_(limits) {}

  QSize naturalSize() const override { return natural_; }

  QImage render(QSize size) const override {
    checkPictureSize(size.width(), size.height(), limits_);
    QImage image = Play(reinterpret_cast<const uchar*>(bytes_.constData()), size_t(bytes_.size()), size);
    if (image.size() != size) throwInvalidPicture();
    return finishPicture(std::move(image));
  }

 private:
  QByteArray bytes_;
  QSize natural_;
  ReadLimits limits_;
};

}  // namespace codec::detail
