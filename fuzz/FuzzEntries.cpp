#include "FuzzEntries.h"

#include "codec/CodecImage.h"
#include "codec/readers/BmpReader.h"
#include "codec/readers/Readers.h"
#include "codec/metafile/Wmf.h"
#include "forms/RuntimeError.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace fuzz {

namespace {

using codec::ImageFormat;
using codec::PictureInfo;

const codec::ReadLimits kLimits{kPictureBytes};

// Runs one reader step; a RuntimeError is the reader's answer, not a fault.
template <class F>
Outcome guarded(F&& step) {
  Outcome o;
  try {
    step(o);
  } catch (const forms::RuntimeError& e) {
    o.decoded = false;
    o.error = e.number();
  }
  return o;
}

// Readers refuse a picture as unreadable or as too big for memory, nothing else.
void checkRefusal(Outcome& o) {
  if (!o.decoded && o.problem.empty() && o.error != forms::ErrInvalidPicture && o.error != forms::ErrOutOfMemory)
    o.problem = "refused with error " + std::to_string(o.error);
}

bool opaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    uint32_t all = 0xffffffffu;
    for (int x = 0; x < image.width(); ++x) all &= row[x];
    if ((all >> 24) != 0xff) return false;
  }
  return true;
}

// Premultiplied: no channel above its alpha.
bool premultiplied(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const uint32_t p = row[x], a = p >> 24;
      if (((p >> 16) & 0xff) > a || ((p >> 8) & 0xff) > a || (p & 0xff) > a) return false;
    }
  }
  return true;
}

// The two kinds of picture the readers hand back: opaque RGB32, or
// premultiplied ARGB32 with some pixel less than opaque. Under the fuzz
// build, memory from malloc comes pre-filled with a byte whose alpha is not
// opaque, so a pixel an opaque reader never wrote shows up here too.
std::string checkHeld(const QImage& image) {
  if (image.format() == QImage::Format_RGB32) {
    if (!opaque(image)) return "RGB32 picture has pixels that are not opaque (or were never written)";
  } else if (image.format() == QImage::Format_ARGB32_Premultiplied) {
    if (opaque(image)) return "opaque picture not RGB32";
    if (!premultiplied(image)) return "picture with transparency not premultiplied";
  } else {
    return "picture neither RGB32 nor premultiplied";
  }
  return {};
}

// What every reader promises about a picture it returns.
std::string checkPicture(const QImage& image, const PictureInfo& info, ImageFormat format, ImageFormat other) {
  if (image.isNull()) return "null picture returned";
  if (image.width() != info.width || image.height() != info.height) return "picture size differs from the info";
  if (info.format != format && info.format != other) return "info names another format";
  // Any positive depth may be honest: a TIFF can state dozens of samples a pixel.
  if (info.bitsPerPixel <= 0) return "depth " + std::to_string(info.bitsPerPixel);
  if (!std::isfinite(info.dpi) || info.dpi <= 0) return "resolution " + std::to_string(info.dpi);
  return checkHeld(image);
}

using Reader = QImage (*)(const uchar*, size_t, PictureInfo*, const codec::ReadLimits&);

// `other`: a second format the same reader may rightly name (HEIF and AVIF).
template <Reader read, ImageFormat format, ImageFormat other = format>
Outcome runReader(const uint8_t* data, size_t size) {
  Outcome o = guarded([&](Outcome& out) {
    PictureInfo info;
    const QImage image = read(data, size, &info, kLimits);
    out.problem = checkPicture(image, info, format, other);
    out.decoded = true;
  });
  checkRefusal(o);
  return o;
}

QImage wholeBitmap(const uchar* data, size_t size, PictureInfo* info, const codec::ReadLimits& limits) {
  return size >= 2 && data[0] == 'B' && data[1] == 'M' ? codec::readBmp(data, size, info, limits)
                                                       : codec::readDib(data, size, info, limits);
}

// The bitmap rows as LoadFile streams them: the layout from the file's head,
// then each stored row on its own (copied to a buffer of exactly its size so
// that reading past the row shows), compared with the in-memory decoder.
Outcome runBmpStream(const uint8_t* data, size_t size) {
  using namespace codec::detail;
  const BmpKind kind = size >= 2 && data[0] == 'B' && data[1] == 'M' ? BmpKind::File : BmpKind::Dib;
  Outcome o = guarded([&](Outcome& out) {
    constexpr size_t kHeadBytes = 64 * 1024;  // as CodecImage reads it
    const std::vector<uchar> head(data, data + std::min(size, kHeadBytes));
    const BmpLayout l = parseBmpLayout(head.data(), head.size(), kind);
    if (!l.uncompressed()) {
      // Run-length bitmaps are never streamed: decoded whole, as LoadFile does.
      out = runReader<wholeBitmap, ImageFormat::Bmp>(data, size);
      return;
    }
    if (!fits(l.pixelOffset, l.pixelBytes, size)) throwInvalidPicture();
    checkPictureSize(l.width, l.height, kLimits);
    if (l.stride == 0 || l.stride * uint64_t(l.height) != l.pixelBytes) {
      out.problem = "stride and pixel bytes disagree";
      return;
    }

    PictureInfo info;
    QImage whole;
    int wholeError = 0;
    try {
      whole = wholeBitmap(data, size, &info, kLimits);
    } catch (const forms::RuntimeError& e) {
      wholeError = e.number();
    }

    std::vector<uchar> src(size_t(l.stride));
    std::vector<uint32_t> dst(size_t(l.width));
    bool readable = true;
    for (int y = 0; y < l.height && readable; ++y) {
      std::memcpy(src.data(), data + l.pixelOffset + uint64_t(l.fileRow(y)) * l.stride, src.size());
      readable = convertBmpRow(l, src.data(), dst.data());
      if (!readable) break;
      for (uint32_t p : dst)
        if ((p >> 24) != 0xff) {
          out.problem = "streamed row has pixels that are not opaque";
          return;
        }
      // With an alpha mask the whole decoder goes on to blend; the rows themselves must agree otherwise.
      if (!whole.isNull() && !l.alphaMask &&
          std::memcmp(whole.constScanLine(y), dst.data(), dst.size() * sizeof(uint32_t)) != 0) {
        out.problem = "streamed row " + std::to_string(y) + " differs from the decoded picture";
        return;
      }
    }
    if (readable != (wholeError == 0)) {
      out.problem = readable ? "rows stream but the bitmap does not decode (error " + std::to_string(wholeError) + ")"
                             : "bitmap decodes but a row does not stream";
      return;
    }
    if (!readable) throwInvalidPicture();
    out.decoded = true;
  });
  checkRefusal(o);
  return o;
}

// As tests/wmf/fuzz_wmf.cpp drives the player.
Outcome runWmf(const uint8_t* data, size_t size) {
  return guarded([&](Outcome& out) {
    codec::wmf::renderWmf(data, size);
    out.decoded = true;
  });
}

// A scratch file per process that LoadFile reads the input from.
class ScratchFile {
 public:
  static ScratchFile& instance() {
    static ScratchFile file;
    return file;
  }
  const QString& path() const { return path_; }
  bool write(const uint8_t* data, size_t size) {
    if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
    for (size_t done = 0; done < size;) {
      const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

 private:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/gs-fuzz-XXXXXX";
    fd_ = mkstemp(name.data());
    if (fd_ >= 0) {
      native_ = name;
      path_ = QFile::decodeName(name.c_str());
      std::atexit([] { ::unlink(instance().native_.c_str()); });
    }
  }
  int fd_ = -1;
  std::string native_;
  QString path_;
};

// 64-bit FNV-1a over a band of rows, to compare a picture's rows without holding them twice.
uint64_t hashRows(uint64_t h, const uint32_t* rows, size_t words) {
  for (size_t i = 0; i < words; ++i) h = (h ^ rows[i]) * 0x100000001b3ull;
  return h;
}

// The whole open path: the file as the program opens it, its rows drained as
// the writers take them (from the file, for a streamed bitmap), then the picture.
Outcome runLoadFile(const uint8_t* data, size_t size) {
  ScratchFile& file = ScratchFile::instance();
  if (!file.write(data, size)) {
    Outcome o;
    o.problem = "cannot write the scratch file";
    return o;
  }
  codec::CodecImage image;
  bool loaded = false;
  Outcome o = guarded([&](Outcome& out) {
    image.LoadFile(file.path());
    loaded = true;
    const int w = image.Width(), h = image.Height();
    if (w <= 0 || h <= 0) {
      out.problem = "loaded with size " + std::to_string(w) + "x" + std::to_string(h);
      return;
    }
    if (image.Format() == ImageFormat::Unknown) out.problem = "loaded without a format";
    if (image.PixelDepth() <= 0) out.problem = "depth " + std::to_string(image.PixelDepth());
    if (!std::isfinite(image.HorizontalResolution()) || image.HorizontalResolution() <= 0)
      out.problem = "resolution " + std::to_string(image.HorizontalResolution());
    if (!out.problem.empty()) return;

    const std::unique_ptr<codec::RowSource> rows = image.Rows();
    if (rows->width() != w || rows->height() != h) {
      out.problem = "rows differ in size from the image";
      return;
    }
    const int band = std::max(1, std::min(h, int((1 << 20) / w)));
    std::vector<uint32_t> buffer(size_t(w) * size_t(band));
    uint64_t streamed = 0xcbf29ce484222325ull;
    for (int y = 0; y < h; y += band) {
      const int count = std::min(band, h - y);
      rows->readRows(y, count, buffer.data(), qsizetype(w) * 4);
      streamed = hashRows(streamed, buffer.data(), size_t(w) * size_t(count));
    }

    const QImage picture = image.Picture();
    if (picture.isNull() || picture.width() != w || picture.height() != h) {
      out.problem = "picture null or of another size than the image";
      return;
    }
    out.problem = checkHeld(picture);
    if (!out.problem.empty()) return;
    uint64_t decoded = 0xcbf29ce484222325ull;
    for (int y = 0; y < h; ++y)
      decoded = hashRows(decoded, reinterpret_cast<const uint32_t*>(picture.constScanLine(y)), size_t(w));
    if (decoded != streamed) {
      out.problem = "rows drained before the picture differ from the picture";
      return;
    }
    out.decoded = true;
  });
  if (!loaded && !image.IsEmpty() && o.problem.empty()) o.problem = "a failed load left the image holding something";
  return o;
}

constexpr Target kTargets[] = {
    {"bmp", runReader<codec::readBmp, ImageFormat::Bmp>},
    {"dib", runReader<codec::readDib, ImageFormat::Bmp>},
    {"bmp_stream", runBmpStream},
    {"ico", runReader<codec::readIco, ImageFormat::Ico>},
    {"jpeg", runReader<codec::readJpeg, ImageFormat::Jpeg>},
    {"png", runReader<codec::readPng, ImageFormat::Png>},
    {"gif", runReader<codec::readGif, ImageFormat::Gif>},
    {"tiff", runReader<codec::readTiff, ImageFormat::Tiff>},
    {"wmf", runWmf},
    {"svg", runReader<codec::readSvg, ImageFormat::Svg>},
    {"webp", runReader<codec::readWebp, ImageFormat::WebP>},
    {"heif", runReader<codec::readHeif, ImageFormat::Heif, ImageFormat::Avif>},
    {"jxl", runReader<codec::readJxl, ImageFormat::Jxl>},
    {"psd", runReader<codec::readPsd, ImageFormat::Psd>},
    {"emf", runReader<codec::readEmf, ImageFormat::Emf>},
    {"load_file", runLoadFile},
};

}  // namespace

const Target* targets(size_t* count) {
  *count = std::size(kTargets);
  return kTargets;
}

const Target* findTarget(std::string_view name) {
  for (const Target& t : kTargets)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace fuzz
