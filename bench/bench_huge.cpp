// Pictures far past 2 GB: a 30000 x 20000 picture (600 megapixels, 2.4 GB as
// 32-bit pixels) made of the benchmark photo laid out in tiles, saved as PNG
// and as JPEG by the program's writers.
//
//   open-huge-png   LoadFile + Picture() against libpng reading the same
//                   file's rows (RGB, as stored) into a buffer it already has
//   open-huge-jpeg  LoadFile + Picture() against tjDecompress2 of the same
//                   file into a buffer it already has
//   pointer-move-huge  a pointer move over the 600 MP picture in icon mode
//                   against one over a 640 x 480 picture
//   peak-memory-huge   the peak memory of open + mirror + save as JPEG, in a
//                   process of its own, against the picture's bytes
//
// The pairs are alternated so that drift in the machine's speed hits both
// alike; the processor times printed beside them show the work apart from
// the waiting on a busy machine. A line whose work failed (a picture that did
// not open or opened wrong, a save that failed, a frame not drawn) prints
// FAILED in place of its ratio, and the run fails. This bench takes about
// 7 GB at its peak: run it alone.

#include "app/Atelier.h"
#include "app/Module1.h"
#include "codec/CodecImage.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "common/Photo.h"
#include "common/Timing.h"
#include "forms/CommonDialog.h"
#include "forms/Modal.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QScrollBar>
#include <QTemporaryDir>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <png.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <vector>

namespace {

constexpr int kWidth = 30000, kHeight = 20000;
constexpr int kRuns = 3;

std::set<std::string> failedLines;
void fail(const char* line, const QString& why) {
  if (failedLines.insert(line).second) std::printf("FAILED %s: %s\n", line, qPrintable(why));
}
void ratioOrFailure(const char* line, double value) {
  if (!failedLines.count(line)) bench::ratioLine(line, value);
}

// The photo repeated across the big picture, a band of rows at a time: the
// big picture itself is never held by the bench.
class TiledPhoto final : public codec::RowSource {
 public:
  explicit TiledPhoto(const QImage& photo) : photo_(photo) {}
  int width() const override { return kWidth; }
  int height() const override { return kHeight; }
  void readRows(int y, int count, uint32_t* dst, qsizetype stride) override {
    const int pw = photo_.width();
    for (int i = 0; i < count; ++i) {
      const auto* src = reinterpret_cast<const uint32_t*>(photo_.constScanLine((y + i) % photo_.height()));
      auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(dst) + qsizetype(i) * stride);
      for (int x = 0; x < kWidth; x += pw) std::memcpy(out + x, src, size_t(std::min(pw, kWidth - x)) * 4);
    }
  }

 private:
  QImage photo_;
};

// libpng, rows as stored, from the file.
bool decodePng(const QString& path, std::vector<uchar>& buffer) {
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  volatile bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (buffer.size() >= rowBytes * h) {
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, buffer.data() + rowBytes * y, nullptr);
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

// libjpeg-turbo, the whole file in memory as it reads it.
bool decodeJpeg(const QString& path, std::vector<uchar>& buffer) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  tjhandle decoder = tjInitDecompress();
  const bool ok = buffer.size() >= size_t(kWidth) * kHeight * 4 &&
                  tjDecompress2(decoder, reinterpret_cast<const uchar*>(bytes.constData()), (unsigned long)bytes.size(),
                                buffer.data(), kWidth, 0, kHeight, TJPF_BGRX, 0) == 0;
  tjDestroy(decoder);
  return ok;
}

// Our open; the picture is handed to `check` the first time only.
bool openOurs(const QString& path, std::function<bool(const QImage&)>& check) {
  codec::CodecImage img;
  try {
    img.LoadFile(path);
  } catch (...) {
    return false;
  }
  const QImage picture = img.Picture();
  if (picture.size() != QSize(kWidth, kHeight)) return false;
  if (!check) return true;
  const bool right = check(picture);
  check = nullptr;
  return right;
}

// Best times of the library's decode and of ours, alternated, and the ratio
// of ours over the library's; FAILED when either went wrong.
double timePair(const char* line, const std::function<bool()>& raw, const std::function<bool()>& ours) {
  double rawMs = 1e300, oursMs = 1e300, rawCpu = 1e300, oursCpu = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    bool ok = true;
    double cpu = bench::cpuMs();
    rawMs = std::min(rawMs, bench::bestMs(1, [&] { ok = raw(); }));
    rawCpu = std::min(rawCpu, bench::cpuMs() - cpu);
    if (!ok) {
      fail(line, QStringLiteral("the library's decode failed"));
      return -1;
    }
    cpu = bench::cpuMs();
    oursMs = std::min(oursMs, bench::bestMs(1, [&] { ok = ours(); }));
    oursCpu = std::min(oursCpu, bench::cpuMs() - cpu);
    if (!ok) {
      fail(line, QStringLiteral("our open failed or gave a wrong picture"));
      return -1;
    }
  }
  std::printf("%s: library %.0f ms (cpu %.0f), LoadFile + Picture %.0f ms (cpu %.0f), best of %d, cpu ratio %.3f\n",
              line, rawMs, rawCpu, oursMs, oursCpu, kRuns, oursCpu / rawCpu);
  return oursMs / rawMs;
}

void answerWith(const QString& file, int filter) {
  forms::CommonDialog::setAnswerer([file, filter](forms::CommonDialog& d, forms::CommonDialog::Kind) {
    d.FileName = file;
    d.FilterIndex = filter;
    return true;
  });
}

// Peak memory of open + mirror + save, in a process of its own so that
// nothing else this benchmark did counts: "before peak pictureKb messages".
int peakMemoryChild(const QString& in, const QString& out) {
  int messages = 0;
  forms::setModalResponder([&](QDialog* d) {
    ++messages;
    d->accept();
  });
  Atelier a;
  StartAtelier(a);
  QApplication::processEvents();
  const long before = bench::statusKb("VmRSS");
  answerWith(in, 1);
  a.Openfile();
  a.FlipOrizzontale();
  answerWith(out, 1);
  a.SalvaFile();
  const long peak = bench::statusKb("VmHWM");
  std::printf("%ld %ld %.0f %d\n", before, peak, double(a.Picture1->Picture().sizeInBytes()) / 1024.0, messages);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  forms::setModalResponder([](QDialog* d) { d->accept(); });
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
    return peakMemoryChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("huge.png")), jpeg = dir.filePath(QStringLiteral("huge.jpg"));
  const QImage photo = bench::makePhoto();
  {
    TiledPhoto rows(photo);
    codec::writeImageFile(rows, codec::ImageFormat::Png, png);
    codec::writeImageFile(rows, codec::ImageFormat::Jpeg, jpeg);
  }
  std::printf("picture %dx%d (%.0f MB as 32-bit pixels): PNG %.0f MB, JPEG %.0f MB\n", kWidth, kHeight,
              double(kWidth) * kHeight * 4 / 1e6, QFile(png).size() / 1e6, QFile(jpeg).size() / 1e6);

  double pngRatio = -1, jpegRatio = -1;
  {
    // Touched once beforehand, as a buffer the library already has.
    std::vector<uchar> buffer(size_t(kWidth) * kHeight * 4, 1);
    // The PNG is lossless: every pixel must be the tiled photo's.
    std::function<bool(const QImage&)> exact = [&](const QImage& picture) {
      TiledPhoto tiles(photo);
      std::vector<uint32_t> row(kWidth);
      for (int y = 0; y < kHeight; ++y) {
        tiles.readRows(y, 1, row.data(), kWidth * 4);
        if (std::memcmp(row.data(), picture.constScanLine(y), size_t(kWidth) * 4) != 0) return false;
      }
      return true;
    };
    pngRatio = timePair("open-huge-png", [&] { return decodePng(png, buffer); }, [&] { return openOurs(png, exact); });
    std::function<bool(const QImage&)> none;
    jpegRatio = timePair("open-huge-jpeg", [&] { return decodeJpeg(jpeg, buffer); }, [&] { return openOurs(jpeg, none); });
  }

  // Pointer moves in icon mode over the huge picture and over a small one.
  double hugeMove = -1, smallMove = -1;
  {
    Atelier a;
    StartAtelier(a);
    QApplication::processEvents();
    a.Command1_Click();
    a.st.CaptureW = a.st.CaptureH = 256;
    auto moveCost = [&](const QImage& pic) {
      a.st.ImageLoaded = -1;
      a.st.RulerReady = 1;
      a.Picture1->setPicture(pic);
      a.RefitCanvas(false, true);
      a.HScroll1->setValue(a.HScroll1->maximum());  // at the far end, away from the corner
      QApplication::processEvents();
      const float x0 = float(-a.Picture1->x()) + 100, y0 = 100;
      int i = 0;
      const double ms = bench::bestMs(200, [&] {
        const float x = x0 + float(i % 50), y = y0 + float(i % 37);
        ++i;
        a.Picture1_MouseMove(0, 0, x, y);
        QApplication::processEvents();
      });
      if (a.Picture1->primitives().empty()) fail("pointer-move-huge", QStringLiteral("no capture frame was drawn"));
      return ms;
    };
    QImage small(640, 480, QImage::Format_RGB32);
    small.fill(0xff556677);
    smallMove = moveCost(small);
    QImage huge;
    try {
      codec::CodecImage img;
      img.LoadFile(jpeg);
      huge = img.Picture();
    } catch (...) {
    }
    if (huge.size() == QSize(kWidth, kHeight)) {
      hugeMove = moveCost(huge);
      std::printf("pointer-move: %dx%d %.3f ms, 640x480 %.3f ms\n", kWidth, kHeight, hugeMove, smallMove);
    } else {
      fail("pointer-move-huge", QStringLiteral("the picture did not open"));
    }
    a.Picture1->setPicture(small);
  }

  double peakRatio = -1;
  {
    const QString saved = dir.filePath(QStringLiteral("p.jpg"));
    const QString cmd =
        QStringLiteral("%1 --peak %2 %3").arg(QCoreApplication::applicationFilePath(), jpeg, saved);
    FILE* p = popen(cmd.toLocal8Bit().constData(), "r");
    long before = 0, peak = 0;
    double pictureKb = 1;
    int messages = -1;
    if (p && std::fscanf(p, "%ld %ld %lf %d", &before, &peak, &pictureKb, &messages) == 4) {
      peakRatio = (peak - before) / pictureKb;
      std::printf("peak-memory: grew %.0f MB over the baseline, picture %.0f MB\n", (peak - before) / 1024.0,
                  pictureKb / 1024.0);
    }
    if (p) pclose(p);
    QImageReader saved1(saved);
    if (messages != 0 || pictureKb < double(kWidth) * kHeight * 4 / 1024 - 1 || saved1.size() != QSize(kWidth, kHeight))
      fail("peak-memory-huge", QStringLiteral("open, mirror and save did not all go through"));
  }

  ratioOrFailure("open-huge-png", pngRatio);
  ratioOrFailure("open-huge-jpeg", jpegRatio);
  ratioOrFailure("pointer-move-huge", hugeMove / smallMove);
  if (!failedLines.count("pointer-move-huge")) std::printf("pointer-move-huge-ms %.3f\n", hugeMove);
  ratioOrFailure("peak-memory-huge", peakRatio);
  forms::setModalResponder(nullptr);
  forms::CommonDialog::setAnswerer(nullptr);
  return failedLines.empty() ? 0 : 1;
}
