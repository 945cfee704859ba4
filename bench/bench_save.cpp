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
// Each timing is the best of a few runs, ours and the peers' alike.

#include "codec/CodecImage.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "common/Photo.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    std::fprintf(stderr, "failed: %s\n", command.c_str());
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

}  // namespace

int main() {
  QTemporaryDir dir;
  auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  auto sh = [&](const char* name) { return "'" + at(name).toStdString() + "'"; };

  const QImage photo = bench::makePhoto();
  codec::ImageRowSource source(photo);
  std::printf("photo %dx%d, best of %d runs; peak memory with the photo: %lld MB\n", photo.width(), photo.height(),
              kRuns, peakRssMb());

  auto ours = [&](codec::ImageFormat format, const char* name) {
    return best([&] { codec::writeImageFile(source, format, at(name)); });
  };
  const double bmp = ours(codec::ImageFormat::Bmp, "ours.bmp");
  const double jpeg = ours(codec::ImageFormat::Jpeg, "ours.jpg");
  const double png = ours(codec::ImageFormat::Png, "ours.png");
  const double pngCpu = lastCpu;
  const double tiff = ours(codec::ImageFormat::Tiff, "ours.tif");
  std::printf("peak memory after the streamed formats: %lld MB\n", peakRssMb());
  const double tiffCpu = lastCpu;
  const double gif = best([&] { codec::writeImageFile(source, codec::ImageFormat::Gif, at("ours.gif")); });
  const double gifCpu = lastCpu;
  const double gifError = meanError(photo, at("ours.gif"));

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
  const double turbo = best([&] {
    tjSize = capacity;
    tjCompress2(tj, photo.constBits(), photo.width(), int(photo.bytesPerLine()), photo.height(), TJPF_BGRX, &tjOut,
                &tjSize, TJSAMP_420, 90, TJFLAG_NOREALLOC);
  });
  tjFree(tjOut);
  tjDestroy(tj);
  std::printf("jpeg q90 4:2:0 ours       %7.3f s %11lld bytes\n", jpeg, fileSize(at("ours.jpg")));
  std::printf("jpeg q90 4:2:0 tjCompress2 %6.3f s %11lu bytes\n", turbo, tjSize);

  std::printf("png  ours                 %7.3f s %11lld bytes (cpu %.3f s)\n", png, fileSize(at("ours.png")), pngCpu);
  double vipsSave = 0, vipsGif = 0, vipsGifError = -1, vipsTiff = 0;
  long long vipsSize = 0, vipsTiffSize = 0;
  if (have("vips")) {
    writePpm(photo, at("photo.ppm"));
    run("vips copy " + sh("photo.ppm") + " " + sh("photo.v"));
    const double whole = best([&] { run("vips pngsave " + sh("photo.v") + " " + sh("vips.png")); });
    const double wholeCpu = lastCpu;
    const double load = best([&] { run("vips avg " + sh("photo.v")); });
    const double loadCpu = lastCpu;
    vipsSave = whole - load;
    vipsSize = fileSize(at("vips.png"));
    std::printf("png  vips pngsave         %7.3f s %11lld bytes (process %.3f s, load %.3f s; cpu %.3f s)\n",
                vipsSave, vipsSize, whole, load, wholeCpu - loadCpu);
    // vips quantizes the whole picture with libimagequant and dithers.
    vipsGif = best([&] { run("vips gifsave " + sh("photo.v") + " " + sh("vips.gif")); }, 2) - load;
    const double vipsGifCpu = lastCpu - loadCpu;
    vipsGifError = meanError(photo, at("vips.gif"));
    std::printf("gif  vips gifsave         %7.3f s %11lld bytes (cpu %.3f s), mean error %.3f (best of 2)\n", vipsGif,
                fileSize(at("vips.gif")), vipsGifCpu, vipsGifError);
    vipsTiff = best([&] {
                 run("vips tiffsave " + sh("photo.v") + " " + sh("vips.tif") + " --compression deflate");
               }) - load;
    const double vipsTiffCpu = lastCpu - loadCpu;
    vipsTiffSize = fileSize(at("vips.tif"));
    std::printf("tiff vips tiffsave deflate %6.3f s %11lld bytes (cpu %.3f s)\n", vipsTiff, vipsTiffSize, vipsTiffCpu);
    if (have("convert")) {
      const double im = best([&] { run("convert " + sh("photo.ppm") + " " + sh("im.png")); }, 1);
      std::printf("png  convert (one run)    %7.3f s %11lld bytes (whole process)\n", im, fileSize(at("im.png")));
    }
  } else {
    std::printf("vips not found: no PNG comparison\n");
  }

  std::printf("ratio jpeg-encode %.3f\n", jpeg / turbo);
  if (vipsSave > 0) {
    std::printf("ratio save-png %.3f\n", png / vipsSave);
    std::printf("ratio save-png-size %.3f\n", double(fileSize(at("ours.png"))) / double(vipsSize));
    std::printf("ratio save-gif %.3f\n", gif / vipsGif);
    if (gifError >= 0 && vipsGifError > 0) std::printf("ratio save-gif-error %.3f\n", gifError / vipsGifError);
    std::printf("ratio save-tiff %.3f\n", tiff / vipsTiff);
    std::printf("ratio save-tiff-size %.3f\n", double(fileSize(at("ours.tif"))) / double(vipsTiffSize));
  }
  return 0;
}
