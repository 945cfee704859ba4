// Opening pictures.
// 1. The program's intermediate file at its largest, a 20000 x 15000 24-bit
//    bottom-up bitmap (900 MB): loading and streaming its rows must not hold
//    the picture in memory, and must keep working after the file is deleted.
// 2. A camera-sized JPEG: CodecImage::LoadFile + Picture() against raw
//    libjpeg-turbo decoding of the same file into a buffer it already has,
//    both measured in the same run. Opening may cost little beyond the decode.

#include "codec/CodecImage.h"
#include "common/Photo.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <turbojpeg.h>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Resident and peak resident memory of this process, in MB.
double residentMb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

void resetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Writes the bitmap a band at a time: the bench must not hold it either.
bool writeBigBitmap(const QString& path, int w, int h) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const qint64 stride = (qint64(w) * 3 + 3) & ~qint64(3);
  auto le = [](QByteArray& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.append(char(v >> (8 * i)));
  };
  QByteArray header("BM");
  le(header, uint32_t(54 + stride * h), 4), le(header, 0, 4), le(header, 54, 4);
  le(header, 40, 4), le(header, uint32_t(w), 4), le(header, uint32_t(h), 4), le(header, 1, 2), le(header, 24, 2);
  le(header, 0, 4), le(header, uint32_t(stride * h), 4), le(header, 3780, 4), le(header, 3780, 4), le(header, 0, 4),
      le(header, 0, 4);
  f.write(header);
  std::vector<char> band(size_t(stride) * 64);
  for (int y = 0; y < h; y += 64) {
    const int rows = std::min(64, h - y);
    for (int r = 0; r < rows; ++r)
      std::memset(band.data() + size_t(r) * size_t(stride), char((y + r) * 7), size_t(stride));
    if (f.write(band.data(), stride * rows) != stride * rows) return false;
  }
  return true;
}

// Returns false when the streamed bitmap misbehaves.
bool benchBigBitmap() {
  const int w = 20000, h = 15000;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("intermediate.bmp"));
  if (!writeBigBitmap(path, w, h)) {
    std::printf("FAILED big bitmap: cannot write %s\n", qPrintable(path));
    return false;
  }
  resetPeakResident();
  const double before = residentMb("VmRSS:");
  auto t0 = std::chrono::steady_clock::now();
  codec::CodecImage img;
  img.LoadFile(path);
  const double load = seconds(std::chrono::steady_clock::now() - t0);
  QFile::remove(path);  // as the program does right after writing it

  t0 = std::chrono::steady_clock::now();
  auto rows = img.Rows();
  const int band = 256;
  std::vector<uint32_t> buffer(size_t(w) * band);
  bool right = true;
  for (int y = 0; y < h; y += band) {
    const int count = std::min(band, h - y);
    rows->readRows(y, count, buffer.data(), qsizetype(w) * 4);
    // Picture row y is stored row h-1-y, every byte of which is (h-1-y)*7.
    const uint32_t v = uint8_t((h - 1 - y) * 7);
    right = right && buffer[0] == (0xff000000u | v << 16 | v << 8 | v);
  }
  const double stream = seconds(std::chrono::steady_clock::now() - t0);
  const double growth = residentMb("VmHWM:") - before;
  std::printf("big bitmap %dx%d (%.0f MB): LoadFile %.1f ms, rows streamed in %.0f ms (%.0f MB/s), peak memory +%.0f MB\n",
              w, h, w * 3.0 * h / 1e6, load * 1e3, stream * 1e3, w * 3.0 * h / 1e6 / stream, growth);

  t0 = std::chrono::steady_clock::now();
  const QImage picture = img.Picture();
  std::printf("big bitmap Picture() on first use: %.0f ms\n", seconds(std::chrono::steady_clock::now() - t0) * 1e3);
  if (!right || picture.size() != QSize(w, h)) {
    std::printf("FAILED big bitmap: read back wrong\n");
    return false;
  }
  // Streaming may buffer a few megabytes, never the picture (1.2 GB as 32-bit).
  if (growth > 100) {
    std::printf("FAILED big bitmap: streaming it held %.0f MB\n", growth);
    return false;
  }
  return true;
}

}  // namespace

int main() {
  if (!benchBigBitmap()) return 1;

  const QImage photo = bench::makePhoto();
  const int w = photo.width(), h = photo.height();

  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  if (tjCompress2(encoder, photo.constBits(), w, int(photo.bytesPerLine()), h, TJPF_BGRX, &jpeg, &jpegSize,
                  TJSAMP_420, 90, 0) != 0) {
    std::printf("FAILED open: encoding the photo failed: %s\n", tjGetErrorStr2(encoder));
    return 1;
  }
  tjDestroy(encoder);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("photo.jpg"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(jpeg), qint64(jpegSize)) != qint64(jpegSize)) {
      std::printf("FAILED open: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  std::printf("photo %dx%d, JPEG quality 90: %.1f MB\n", w, h, jpegSize / 1e6);

  tjhandle decoder = tjInitDecompress();
  std::vector<unsigned char> buffer(size_t(w) * h * 4);
  const int runs = 15;
  double raw = 1e9, ours = 1e9;
  // Alternate the two so that drift in the machine's speed hits both alike.
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (tjDecompress2(decoder, jpeg, jpegSize, buffer.data(), w, 0, h, TJPF_BGRX, 0) != 0) {
      std::printf("FAILED open: the raw decode failed: %s\n", tjGetErrorStr2(decoder));
      return 1;
    }
    raw = std::min(raw, seconds(std::chrono::steady_clock::now() - t0));

    t0 = std::chrono::steady_clock::now();
    {
      codec::CodecImage img;
      img.LoadFile(path);
      const QImage picture = img.Picture();
      if (picture.width() != w || picture.height() != h) {
        std::printf("FAILED open: the opened picture has the wrong size\n");
        return 1;
      }
      ours = std::min(ours, seconds(std::chrono::steady_clock::now() - t0));
    }
  }
  tjDestroy(decoder);
  tjFree(jpeg);

  std::printf("raw tjDecompress2 (best of %d): %.1f ms\n", runs, raw * 1e3);
  std::printf("CodecImage::LoadFile + Picture (best of %d): %.1f ms\n", runs, ours * 1e3);
  std::printf("ratio open %.3f\n", ours / raw);
  return 0;
}
