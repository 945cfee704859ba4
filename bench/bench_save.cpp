// Saving the 8000x6000 photo in each format, against the peers in the same run:
// our JPEG encode against libjpeg-turbo's own tjCompress2 at the same quality
// and subsampling, our PNG against vips (and ImageMagick when present), and the
// 24-bit bitmap the program writes as its intermediate file; GIF and TIFF
// against vips (`vips gifsave`, `vips tiffsave --compression deflate`). The GIF
// is also held to vips' quality: the mean error of each saved GIF, read back,
// against the photo.
//
// vips is timed as whole processes: `vips pngsave photo.v out.png` with its
// default settings, less `vips avg photo.v`, which loads and reads every pixel
// of the same file but writes nothing, so that only the saving is compared.
// Those defaults (zlib level 6, and for PNG no row filter) are what a user of
// vips gets, but part of the time ratio is then the compression level; so PNG
// and TIFF are also held to the fastest setting of a library made for each,
// in this process: libpng at zlib level 1 choosing Sub or Up for each row as
// we do, and libtiff's deflate at level 1 with the horizontal predictor in
// strips of the same size as ours. Each timing is the best of a few runs,
// ours and the peers' alike. bench/README says what each line times.
//
// Every file written, ours and the peers', is read back and must hold the
// photo (exactly, but for JPEG and GIF); a line whose work failed prints
// FAILED in place of its ratio, and the run fails.

#include "codec/CodecImage.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "common/Photo.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csetjmp>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRuns = 3;

double seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time used so far by this process's threads and by its finished
// child processes: on a shared machine it shows the work apart from waiting.
double cpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  }
  return total;
}

double lastCpu = 0;  // processor time of the fastest run best() saw last

double best(const std::function<void()>& f, int runs = kRuns) {
  double b = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double cpu0 = cpuSeconds();
    const double t = seconds(f);
    if (t < b) {
      b = t;
      lastCpu = cpuSeconds() - cpu0;
    }
  }
  return b;
}

long long fileSize(const QString& path) { return QFileInfo(path).size(); }

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// False, and says so, when the command fails.
bool run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
  std::printf("failed: %s\n", command.c_str());
  return false;
}

// Lines whose work failed: they print FAILED, not a ratio.
std::set<std::string> failedLines;
void fail(const std::string& line, const std::string& why) {
  if (failedLines.insert(line).second) std::printf("FAILED %s: %s\n", line.c_str(), why.c_str());
}
void ratio(const std::string& line, double value) {
  if (!failedLines.count(line)) std::printf("ratio %s %.3f\n", line.c_str(), value);
}

long long peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void writePpm(const QImage& img, const QString& path) {
  FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", img.width(), img.height());
  std::vector<unsigned char> row(size_t(img.width()) * 3);
  for (int y = 0; y < img.height(); ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      row[3 * x] = uchar(src[x] >> 16);
      row[3 * x + 1] = uchar(src[x] >> 8);
      row[3 * x + 2] = uchar(src[x]);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

// Mean absolute difference a channel between the photo and a saved file read
// back; -1 when the file cannot be read.
double meanError(const QImage& photo, const QString& path) {
  codec::CodecImage img;
  try {
    img.LoadFile(path);
  } catch (...) {
    return -1;
  }
  const QImage back = img.Picture();
  if (back.size() != photo.size()) return -1;
  long long total = 0;
  for (int y = 0; y < photo.height(); ++y) {
    const auto* a = reinterpret_cast<const uint32_t*>(photo.constScanLine(y));
    const auto* b = reinterpret_cast<const uint32_t*>(back.constScanLine(y));
    for (int x = 0; x < photo.width(); ++x)
      for (int shift : {0, 8, 16}) total += std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff));
  }
  return double(total) / (3.0 * photo.width() * photo.height());
}

// The photo as a PNG through libpng: zlib level 1, each row filtered Sub or
// Up, whichever libpng finds smaller, from the photo's own rows.
bool libpngFast(const QImage& photo, const QString& path) {
  FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_set_IHDR(png, info, png_uint_32(photo.width()), png_uint_32(photo.height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_set_bgr(png);                             // the rows are B, G, R, unused
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < photo.height(); ++y) png_write_row(png, photo.constScanLine(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// The photo as a TIFF through libtiff: deflate at level 1 with the
// horizontal predictor, in strips of about 64 KB as ours.
bool libtiffFast(const QImage& photo, const QString& path) {
  TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w");
  if (!t) return false;
  const uint32_t width = uint32_t(photo.width()), height = uint32_t(photo.height());
  const size_t rowBytes = size_t(width) * 3;
  const uint32_t rows = uint32_t(std::max<size_t>(1, 64 * 1024 / rowBytes));
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
            TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1) && TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  std::vector<unsigned char> strip(rowBytes * rows);
  for (uint32_t y0 = 0, index = 0; ok && y0 < height; y0 += rows, ++index) {
    const uint32_t n = std::min(rows, height - y0);
    for (uint32_t r = 0; r < n; ++r) {
      const auto* src = reinterpret_cast<const uint32_t*>(photo.constScanLine(int(y0 + r)));
      unsigned char* dst = strip.data() + r * rowBytes;
      for (uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = uchar(src[x] >> 16);
        dst[3 * x + 1] = uchar(src[x] >> 8);
        dst[3 * x + 2] = uchar(src[x]);
      }
    }
    ok = TIFFWriteEncodedStrip(t, index, strip.data(), tmsize_t(n * rowBytes)) >= 0;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace

int main() {
  QTemporaryDir dir;
  auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  auto sh = [&](const char* name) { return "'" + at(name).toStdString() + "'"; };

  const QImage photo = bench::makePhoto();
  codec::ImageRowSource source(photo);
  std::printf("photo %dx%d, best of %d runs; peak memory with the photo: %lld MB\n", photo.width(), photo.height(),
              kRuns, peakRssMb());

  // Each file must hold the photo: exactly, or as close as its format allows.
  auto check = [&](const char* name, std::initializer_list<const char*> lines, double mostError) {
    const double error = meanError(photo, at(name));
    if (error < 0) {
      for (const char* line : lines) fail(line, std::string(name) + " cannot be read back at the photo's size");
    } else if (error > mostError) {
      char why[160];
      std::snprintf(why, sizeof why, "%s differs from the photo by %.3f a channel (at most %.3f)", name, error,
                    mostError);
      for (const char* line : lines) fail(line, why);
    }
    return error;
  };

  auto ours = [&](codec::ImageFormat format, const char* name) {
    bool written = true;
    const double t = best([&] {
      try {
        codec::writeImageFile(source, format, at(name));
      } catch (...) {
        written = false;
      }
    });
    if (!written) std::printf("failed: our %s\n", name);
    return t;
  };
  const double bmp = ours(codec::ImageFormat::Bmp, "ours.bmp");
  const double jpeg = ours(codec::ImageFormat::Jpeg, "ours.jpg");
  const double png = ours(codec::ImageFormat::Png, "ours.png");
  const double pngCpu = lastCpu;
  const double tiff = ours(codec::ImageFormat::Tiff, "ours.tif");
  std::printf("peak memory after the streamed formats: %lld MB\n", peakRssMb());
  const double tiffCpu = lastCpu;
  const double gif = ours(codec::ImageFormat::Gif, "ours.gif");
  const double gifCpu = lastCpu;
  check("ours.bmp", {"save-bmp"}, 0);
  check("ours.jpg", {"jpeg-encode"}, 4.0);
  check("ours.png", {"save-png", "save-png-size", "save-png-fast", "save-png-fast-size"}, 0);
  check("ours.tif", {"save-tiff", "save-tiff-size", "save-tiff-fast", "save-tiff-fast-size"}, 0);
  const double gifError = check("ours.gif", {"save-gif", "save-gif-error"}, 1e9);

  std::printf("bmp  24-bit ours          %7.3f s %11lld bytes\n", bmp, fileSize(at("ours.bmp")));
  std::printf("tiff deflate ours         %7.3f s %11lld bytes (cpu %.3f s)\n", tiff, fileSize(at("ours.tif")), tiffCpu);
  std::printf("gif  ours                 %7.3f s %11lld bytes (cpu %.3f s), mean error %.3f\n", gif,
              fileSize(at("ours.gif")), gifCpu, gifError);

  // JPEG: the same pixels, quality and subsampling through TurboJPEG, into a
  // buffer allocated and touched beforehand so that only the encoding counts.
  tjhandle tj = tjInitCompress();
  const unsigned long capacity = tjBufSize(photo.width(), photo.height(), TJSAMP_420);
  unsigned char* tjOut = tjAlloc(int(capacity));
  std::memset(tjOut, 0, capacity);
  unsigned long tjSize = 0;
  bool tjDone = true;
  const double turbo = best([&] {
    tjSize = capacity;
    tjDone = tjCompress2(tj, photo.constBits(), photo.width(), int(photo.bytesPerLine()), photo.height(), TJPF_BGRX,
                         &tjOut, &tjSize, TJSAMP_420, 90, TJFLAG_NOREALLOC) == 0 && tjDone;
  });
  tjFree(tjOut);
  tjDestroy(tj);
  if (!tjDone || tjSize == 0) fail("jpeg-encode", "tjCompress2 failed");
  std::printf("jpeg q90 4:2:0 ours       %7.3f s %11lld bytes\n", jpeg, fileSize(at("ours.jpg")));
  std::printf("jpeg q90 4:2:0 tjCompress2 %6.3f s %11lu bytes\n", turbo, tjSize);

  std::printf("png  ours                 %7.3f s %11lld bytes (cpu %.3f s)\n", png, fileSize(at("ours.png")), pngCpu);
  // The fastest setting of a library made for each format, in this process.
  bool peerDone = true;
  const double pngFast = best([&] { peerDone = libpngFast(photo, at("libpng.png")) && peerDone; });
  const double pngFastCpu = lastCpu;
  if (!peerDone) fail("save-png-fast", "libpng failed"), fail("save-png-fast-size", "libpng failed");
  check("libpng.png", {"save-png-fast", "save-png-fast-size"}, 0);
  std::printf("png  libpng level 1 Sub/Up %6.3f s %11lld bytes (cpu %.3f s)\n", pngFast, fileSize(at("libpng.png")),
              pngFastCpu);
  peerDone = true;
  const double tiffFast = best([&] { peerDone = libtiffFast(photo, at("libtiff.tif")) && peerDone; });
  const double tiffFastCpu = lastCpu;
  if (!peerDone) fail("save-tiff-fast", "libtiff failed"), fail("save-tiff-fast-size", "libtiff failed");
  check("libtiff.tif", {"save-tiff-fast", "save-tiff-fast-size"}, 0);
  std::printf("tiff libtiff deflate 1 pred %5.3f s %11lld bytes (cpu %.3f s)\n", tiffFast,
              fileSize(at("libtiff.tif")), tiffFastCpu);

  const std::initializer_list<const char*> vipsLines = {"save-png", "save-png-size", "save-gif", "save-gif-error",
                                                         "save-tiff", "save-tiff-size"};
  double vipsSave = 0, vipsGif = 0, vipsGifError = -1, vipsTiff = 0;
  long long vipsSize = 0, vipsTiffSize = 0;
  if (have("vips")) {
    writePpm(photo, at("photo.ppm"));
    // Every run of a command must succeed: a failed one is quick, and a quick
    // load would leave more of the peer's time to count as saving.
    auto timed = [&](const std::string& command, bool& ok, int runs = kRuns) {
      ok = true;
      return best([&] { ok = run(command) && ok; }, runs);
    };
    bool copied = run("vips copy " + sh("photo.ppm") + " " + sh("photo.v")), loaded = false, saved = false;
    if (!copied)
      for (const char* line : vipsLines) fail(line, "vips could not copy the photo into its own format");
    const double whole = timed("vips pngsave " + sh("photo.v") + " " + sh("vips.png"), saved);
    const double wholeCpu = lastCpu;
    const double load = timed("vips avg " + sh("photo.v"), loaded);
    const double loadCpu = lastCpu;
    if (!loaded)
      for (const char* line : vipsLines) fail(line, "vips avg, the load subtracted from every vips time, failed");
    if (!saved) fail("save-png", "vips pngsave failed"), fail("save-png-size", "vips pngsave failed");
    check("vips.png", {"save-png", "save-png-size"}, 0);
    vipsSave = whole - load;
    if (vipsSave <= 0) fail("save-png", "vips' saving took no time beyond its load");
    vipsSize = fileSize(at("vips.png"));
    std::printf("png  vips pngsave         %7.3f s %11lld bytes (process %.3f s, load %.3f s; cpu %.3f s)\n",
                vipsSave, vipsSize, whole, load, wholeCpu - loadCpu);
    // vips quantizes the whole picture with libimagequant and dithers.
    vipsGif = timed("vips gifsave " + sh("photo.v") + " " + sh("vips.gif"), saved, 2) - load;
    const double vipsGifCpu = lastCpu - loadCpu;
    if (!saved) fail("save-gif", "vips gifsave failed"), fail("save-gif-error", "vips gifsave failed");
    vipsGifError = check("vips.gif", {"save-gif", "save-gif-error"}, 1e9);
    if (vipsGif <= 0) fail("save-gif", "vips' saving took no time beyond its load");
    if (vipsGifError == 0) fail("save-gif-error", "vips' GIF has no error to compare with");
    std::printf("gif  vips gifsave         %7.3f s %11lld bytes (cpu %.3f s), mean error %.3f (best of 2)\n", vipsGif,
                fileSize(at("vips.gif")), vipsGifCpu, vipsGifError);
    vipsTiff = timed("vips tiffsave " + sh("photo.v") + " " + sh("vips.tif") + " --compression deflate", saved) - load;
    const double vipsTiffCpu = lastCpu - loadCpu;
    if (!saved) fail("save-tiff", "vips tiffsave failed"), fail("save-tiff-size", "vips tiffsave failed");
    check("vips.tif", {"save-tiff", "save-tiff-size"}, 0);
    if (vipsTiff <= 0) fail("save-tiff", "vips' saving took no time beyond its load");
    vipsTiffSize = fileSize(at("vips.tif"));
    std::printf("tiff vips tiffsave deflate %6.3f s %11lld bytes (cpu %.3f s)\n", vipsTiff, vipsTiffSize, vipsTiffCpu);
    if (have("convert")) {
      bool converted = false;
      const double im = timed("convert " + sh("photo.ppm") + " " + sh("im.png"), converted, 1);
      if (converted)
        std::printf("png  convert (one run)    %7.3f s %11lld bytes (whole process)\n", im, fileSize(at("im.png")));
    }
  } else {
    for (const char* line : vipsLines) fail(line, "vips not found (make deps installs it)");
  }

  // Time and size side by side; the goal for each pair is "faster, at no more
  // than 1.3 x the size".
  ratio("jpeg-encode", jpeg / turbo);
  ratio("save-png", png / vipsSave);
  ratio("save-png-size", double(fileSize(at("ours.png"))) / double(vipsSize));
  ratio("save-png-fast", png / pngFast);
  ratio("save-png-fast-size", double(fileSize(at("ours.png"))) / double(fileSize(at("libpng.png"))));
  ratio("save-gif", gif / vipsGif);
  ratio("save-gif-error", gifError / vipsGifError);
  ratio("save-tiff", tiff / vipsTiff);
  ratio("save-tiff-size", double(fileSize(at("ours.tif"))) / double(vipsTiffSize));
  ratio("save-tiff-fast", tiff / tiffFast);
  ratio("save-tiff-fast-size", double(fileSize(at("ours.tif"))) / double(fileSize(at("libtiff.tif"))));
  return failedLines.empty() ? 0 : 1;
}
