// Opening a camera-sized JPEG: CodecImage::LoadFile + Picture() against raw
// libjpeg-turbo decoding of the same file into a buffer it already has, both
// measured in the same run. Opening may cost little beyond the decode itself.

#include "codec/CodecImage.h"
#include "common/Photo.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <turbojpeg.h>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  const QImage photo = bench::makePhoto();
  const int w = photo.width(), h = photo.height();

  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  if (tjCompress2(encoder, photo.constBits(), w, int(photo.bytesPerLine()), h, TJPF_BGRX, &jpeg, &jpegSize,
                  TJSAMP_420, 90, 0) != 0) {
    std::fprintf(stderr, "encoding failed: %s\n", tjGetErrorStr2(encoder));
    return 1;
  }
  tjDestroy(encoder);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("photo.jpg"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(jpeg), qint64(jpegSize)) != qint64(jpegSize)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  std::printf("photo %dx%d, JPEG quality 90: %.1f MB\n", w, h, jpegSize / 1e6);

  tjhandle decoder = tjInitDecompress();
  std::vector<unsigned char> buffer(size_t(w) * h * 4);
  const int runs = 7;
  double raw = 1e9, ours = 1e9;
  // Alternate the two so that drift in the machine's speed hits both alike.
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (tjDecompress2(decoder, jpeg, jpegSize, buffer.data(), w, 0, h, TJPF_BGRX, 0) != 0) {
      std::fprintf(stderr, "raw decode failed: %s\n", tjGetErrorStr2(decoder));
      return 1;
    }
    raw = std::min(raw, seconds(std::chrono::steady_clock::now() - t0));

    t0 = std::chrono::steady_clock::now();
    {
      codec::CodecImage img;
      img.LoadFile(path);
      const QImage picture = img.Picture();
      if (picture.width() != w || picture.height() != h) {
        std::fprintf(stderr, "opened picture has the wrong size\n");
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
