#pragma once
// The image-file object: one decoded picture file, what the file says about
// itself (format, size, depth, resolution) and its picture.
//
// Copies are cheap and share the picture. A big uncompressed bitmap is not
// decoded at load: its rows are read from the still-open file when they are
// written out, and the picture is decoded the first time it is asked for, so
// that converting such a file never holds its picture in memory twice.

#include "codec/Drawing.h"
#include "codec/Formats.h"
#include "codec/RowSource.h"

#include <QImage>
#include <QString>
#include <memory>

namespace codec {

class CodecImage {
 public:
  CodecImage() = default;

  // Reads the file, deciding its format from its content alone. Throws
  // forms::RuntimeError; on failure the object is left empty.
  void LoadFile(const QString& path);

  bool IsEmpty() const { return !d_; }
  qint32 Width() const;   // 0 when empty
  qint32 Height() const;  // 0 when empty
  // The file's own bits per pixel as its header states them (24 for a colour
  // JPEG, 8 for any GIF, ...), not the decoded picture's.
  qint32 PixelDepth() const { return depth_; }
  // Dots per inch; 96 when the file gives none, 0 when empty.
  double HorizontalResolution() const;
  ImageFormat Format() const { return format_; }
  QString FormatID() const;

  // The picture: RGB32 when opaque, premultiplied ARGB32 when any pixel is
  // not (see finishPicture). Shared, never copied per call. May
  // throw forms::RuntimeError when a bitmap still being read from its file
  // cannot be decoded now (out of memory, file unreadable).
  QImage Picture() const;

  // For a drawing (metafile, SVG): the drawing the picture was rendered
  // from, to render it again at another size; null for any other picture.
  std::shared_ptr<const Drawing> KeptDrawing() const;

  // The rows for the writers: from the picture when it is in memory, else
  // straight from the file. Throws forms::RuntimeError when empty.
  std::unique_ptr<RowSource> Rows() const;

  // Writes the picture in this object's format. Throws forms::RuntimeError.
  void SaveFile(const QString& path) const;

  // An image of the given format made from a picture in memory, held as
  // decoded pictures are (see finishPicture). An empty picture gives an empty
  // object.
  static CodecImage FromPicture(QImage picture, ImageFormat format);

  // The same pixels as another format, sharing this one's picture or open
  // file rather than copying them. Its depth is what that format is written
  // with.
  CodecImage ConvertedTo(ImageFormat format) const;

 private:
  struct Data;
  std::shared_ptr<Data> d_;
  ImageFormat format_ = ImageFormat::Unknown;
  qint32 depth_ = 0;
};

}  // namespace codec
