#include "codec/writers/ImageWriter.h"

#include "codec/writers/Encoders.h"
#include "codec/writers/OutputFile.h"
#include "forms/RuntimeError.h"

#include <exception>

namespace codec {

namespace writers {

void failEncoder(const char* library, const char* message) {
  throw forms::RuntimeError(forms::ErrFileIo, QStringLiteral("Device I/O error (%1: %2)")
                                                  .arg(QLatin1String(library), QString::fromLocal8Bit(message)));
}

}  // namespace writers

void writeImageFile(RowSource& rows, ImageFormat format, const QString& path) {
  using namespace writers;
  void (*encode)(RowSource&, OutputFile&) = nullptr;
  switch (format) {
    case ImageFormat::Bmp: encode = writeBmp; break;
    case ImageFormat::Jpeg: encode = writeJpeg; break;
    case ImageFormat::Png: encode = writePng; break;
    case ImageFormat::Tiff: encode = writeTiff; break;
    case ImageFormat::Gif: encode = writeGif; break;
    default:
      throw forms::RuntimeError(forms::ErrInvalidCall, QStringLiteral("Chiamata di procedura o argomento non validi"));
  }
  if (rows.width() <= 0 || rows.height() <= 0)
    throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("Immagine non valida"));

  try {
    OutputFile out(path);
    encode(rows, out);
    out.commit();
  } catch (const forms::RuntimeError&) {
    throw;
  } catch (...) {
    // bad_alloc and the like still reach the caller as a numbered error.
    throw forms::toRuntimeError(std::current_exception());
  }
}

}  // namespace codec
