// Pictures with transparency against the same pictures opaque, in the same
// run: the 8000x6000 photo as a cut-out (a soft-edged oval of the photo on
// nothing, the usual picture with alpha) and the photo itself.
//
//   capture-alpha   CaptureIcon of a 512 square across the cut-out's edge,
//                   over the same capture on the opaque photo (best of 50 each)
//   save-png-alpha  writeImageFile to PNG (RGBA) of the cut-out, over the
//                   same of the opaque photo (RGB) (best of 3 each)
//
// Each should stay at or under 1.2. The work is checked: the icon must hold
// the square's alpha, and each PNG must read back as the picture written.

#include "app/Atelier.h"
#include "codec/RowSource.h"
#include "codec/readers/Readers.h"
#include "codec/writers/ImageWriter.h"
#include "common/Photo.h"
#include "common/Timing.h"
#include "forms/Pixels.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The photo inside an oval filling most of it, fading out over 2 % of its
// size, premultiplied.
QImage cutOut(const QImage& photo) {
  QImage out(photo.size(), QImage::Format_ARGB32_Premultiplied);
  const double cx = photo.width() / 2.0, cy = photo.height() / 2.0;
  for (int y = 0; y < photo.height(); ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(photo.constScanLine(y));
    auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < photo.width(); ++x) {
      const double d = std::hypot((x - cx) / (0.45 * photo.width()), (y - cy) / (0.45 * photo.height()));
      const int a = std::clamp(int((1.0 - d) * 50 * 255), 0, 255);
      dst[x] = forms::pixels::premultiply(uint32_t(a) << 24 | (src[x] & 0xffffff));
    }
  }
  return out;
}

int failures = 0;
void fail(const char* line, const char* why) {
  std::printf("FAILED %s: %s\n", line, why);
  ++failures;
}

bool readsBackAs(const QString& file, const QImage& picture) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  try {
    const QImage back = codec::readPicture(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), nullptr);
    return back == picture;
  } catch (...) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const QImage photo = bench::makePhoto();
  const QImage cut = cutOut(photo);
  std::printf("pictures: %dx%d, opaque and cut out\n", photo.width(), photo.height());

  // Capture: the same square, across the oval's edge on its left.
  Atelier a;
  StartAtelier(a);
  QApplication::processEvents();
  a.st.CaptureW = a.st.CaptureH = 512;
  float cx = 180, cy = 2750;
  auto capture = [&](const QImage& picture) {
    a.Picture1->setPicture(picture);
    return bench::bestMs(50, [&] {
      a.st.NextSlot = 0;
      a.CaptureIcon(cx, cy);
    });
  };
  const double opaqueCaptureMs = capture(photo);
  const double alphaCaptureMs = capture(cut);
  const QImage icon = a.picImage[0]->Picture();
  uint32_t all = 0xffffffffu, any = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      const uint32_t p = reinterpret_cast<const uint32_t*>(icon.constScanLine(y))[x];
      all &= p, any |= p;
    }
  std::printf("capture: opaque %.3f ms, with alpha %.3f ms\n", opaqueCaptureMs, alphaCaptureMs);
  if (icon.format() != QImage::Format_ARGB32_Premultiplied || (all >> 24) != 0 || (any >> 24) != 0xff)
    fail("capture-alpha", "the icon does not hold the edge's alpha, from nothing to opaque");
  else
    bench::ratioLine("capture-alpha", alphaCaptureMs / opaqueCaptureMs);

  // PNG: RGB for the photo, RGBA for the cut-out.
  QTemporaryDir dir;
  auto save = [&](const QImage& picture, const QString& file) {
    return bench::bestMs(3, [&] {
      codec::ImageRowSource rows(picture);
      codec::writeImageFile(rows, codec::ImageFormat::Png, file);
    });
  };
  const QString opaqueFile = dir.filePath(QStringLiteral("photo.png")), alphaFile = dir.filePath(QStringLiteral("cut.png"));
  const double opaqueSaveMs = save(photo, opaqueFile);
  const double alphaSaveMs = save(cut, alphaFile);
  std::printf("save-png: opaque %.0f ms (%.1f MB), with alpha %.0f ms (%.1f MB)\n", opaqueSaveMs,
              QFile(opaqueFile).size() / 1e6, alphaSaveMs, QFile(alphaFile).size() / 1e6);
  if (!readsBackAs(opaqueFile, photo) || !readsBackAs(alphaFile, cut))
    fail("save-png-alpha", "a PNG does not read back as the picture written");
  else
    bench::ratioLine("save-png-alpha", alphaSaveMs / opaqueSaveMs);
  return failures ? 1 : 0;
}
