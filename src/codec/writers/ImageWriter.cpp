/*
 * Routes a picture's rows to the encoder for its format and wraps every save the same way. The
 * sides are checked, an OutputFile is opened for the path, the encoder streams into it, and
 * commit() moves the finished file into place. writeImageFile calls checkWritableSize first, so an
 * oversized picture is refused before any file is created. writeIntermediateBitmap skips that
 * check and picks the alpha-keeping bitmap encoder when the rows have transparency. Failures leave
 * as forms::RuntimeError: library failures through failEncoder, other exceptions converted in
 * writeFile.
 */
#include "codec/writers/ImageWriter.h"

#include "codec/writers/Encoders.h"
#include "codec/writers/OutputFile.h"
#include "forms/RuntimeError.h"

#include <QtGlobal>
#include <exception>

namespace codec {

namespace writers {

void failEncoder(const char* library, const char* message) {
  // The library's own words are English and meant for us: they go to the
  // log, the user reads which step failed.
  qWarning("%s: %s", library, message);
  throw forms::RuntimeError(forms::ErrFileIo,
                            QStringLiteral("Errore nella scrittura dell'immagine (%1)").arg(QLatin1String(library)));
}

}  // namespace writers

namespace {

// "...: 70000 x 1000 pixel; il limite è 65500 pixel per lato", in the words
// a picture too large to open is refused with.
[[noreturn]] void refuse(const char* format, int width, int height, const QString& limit) {
  throw forms::RuntimeError(forms::ErrOverflow, QStringLiteral("Immagine troppo grande per il formato %1: %2 x %3 pixel%4")
                                                    .arg(QLatin1String(format))
                                                    .arg(width)
                                                    .arg(height)
                                                    .arg(limit));
}

using Encoder = void (*)(RowSource&, writers::OutputFile&);

void writeFile(RowSource& rows, Encoder encode, const QString& path) {
  // A zero or negative side is refused before OutputFile exists, so no temporary file is made for
  // it.
  if (rows.width() <= 0 || rows.height() <= 0)
    throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("Immagine non valida"));

  try {
    writers::OutputFile out(path);
    encode(rows, out);
    // Reached only if encode returned; if anything throws first, out's destructor unlinks the
    // temporary file and the target stays untouched.
    out.commit();
  } catch (const forms::RuntimeError&) {
    // A RuntimeError passes through unchanged, keeping its number and text; only other exceptions
    // are converted.
    throw;
  } catch (...) {
    // bad_alloc and the like still reach the caller as a numbered error.
    throw forms::toRuntimeError(std::current_exception());
  }
}

void writeFile(RowSource& rows, ImageFormat format, const QString& path) {
  using namespace writers;
  Encoder encode = nullptr;
  switch (format) {
    case ImageFormat::Bmp: encode = writeBmp; break;
    case ImageFormat::Jpeg: encode = writeJpeg; break;
    case ImageFormat::Png: encode = writePng; break;
    case ImageFormat::Tiff: encode = writeTiff; break;
    case ImageFormat::Gif: encode = writeGif; break;
    case ImageFormat::Ico: encode = writeIco; break;
    default:
      // An unknown format is refused here, before any file is opened.
      throw forms::RuntimeError(forms::ErrInvalidCall, QStringLiteral("Chiamata di procedura o argomento non validi"));
  }
  writeFile(rows, encode, path);
}

}  // namespace

void checkWritableSize(ImageFormat format, int width, int height) {
  auto sides = [&](const char* name, int limit) {
    if (width > limit || height > limit)
      refuse(name, width, height, QStringLiteral("; il limite è %1 pixel per lato").arg(limit));
  };
  switch (format) {
    case ImageFormat::Jpeg: sides("JPEG", writers::kMaxJpegSide); break;
    case ImageFormat::Gif: sides("GIF", writers::kMaxGifSide); break;
    case ImageFormat::Bmp:
      // The positive-sides guard keeps bmpFileSize from seeing invalid sizes, which writeFile
      // refuses later. The MB figure rounds up: 4,000,000,001 bytes gives (4,000,000,001 +
      // 999,999) / 1,000,000 = 4001.
      if (width > 0 && height > 0 && writers::bmpFileSize(width, height) > writers::kMaxBmpFileSize)
        refuse("BMP", width, height,
               QStringLiteral(" (%1 MB); il limite è %2 MB")
                   .arg((writers::bmpFileSize(width, height) + 999999) / 1000000)
                   .arg(writers::kMaxBmpFileSize / 1000000));
      break;
    default: break;
  }
}

void writeImageFile(RowSource& rows, ImageFormat format, const QString& path) {
  // Runs before writeFile, so a refused size never touches the file system.
  checkWritableSize(format, rows.width(), rows.height());
  writeFile(rows, format, path);
}

void writeIntermediateBitmap(RowSource& rows, const QString& path) {
  // No checkWritableSize here, so this bitmap is written even past the BMP size limit.
  writeFile(rows, rows.hasAlpha() ? writers::writeBmpWithAlpha : writers::writeBmp, path);
}

}  // namespace codec
