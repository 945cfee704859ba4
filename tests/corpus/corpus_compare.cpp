// Opens every picture of a folder of reference pairs (<file> beside
// <file>.reference.png) as the program shows it and prints, per file, the mean
// difference per channel from the reference, flattened onto white, and where the
// reference carries transparency the mean difference of the alpha. Not a test:
// the folders of real files it checks are not part of the project.
//
//   corpus_compare <folder> [max mean difference [folder for what was decoded]]
//   exits 1 when any file is refused, differs in size or exceeds the mean

#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <tiffio.h>

namespace {

QImage onWhite(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, image);
  return out;
}

// Some references show a TIFF page as stored, ignoring its orientation tag;
// the program shows it upright.
int tiffOrientation(const QString& path) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return 1;
  uint16_t o = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &o);
  TIFFClose(t);
  return o >= 1 && o <= 8 ? o : 1;
}

QImage upright(const QImage& stored, int orientation) {
  const int w = stored.width(), h = stored.height();
  const bool transposed = orientation >= 5;
  QImage out(transposed ? h : w, transposed ? w : h, QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      out.setPixel(x, y, stored.pixel(sx, sy));
    }
  return out;
}

double meanDifference(const QImage& got, const QImage& reference, double* worst) {
  double sum = 0;
  *worst = 0;
  for (int y = 0; y < got.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    for (int x = 0; x < got.width(); ++x) {
      const int d[3] = {std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                        std::abs(qBlue(a[x]) - qBlue(b[x]))};
      for (int v : d) {
        sum += v;
        *worst = std::max(*worst, double(v));
      }
    }
  }
  return sum / (3.0 * got.width() * got.height());
}

// Where the reference carries transparency, the picture's alpha against it:
// on white alone, a pixel left opaque where it should be clear can hide.
double meanAlphaDifference(const QImage& got, const QImage& reference, double* worst) {
  const QImage a = got.convertToFormat(QImage::Format_ARGB32);
  const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  *worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d = std::abs(qAlpha(pa[x]) - qAlpha(pb[x]));
      sum += d;
      *worst = std::max(*worst, double(d));
    }
  }
  return sum / (double(a.width()) * a.height());
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: corpus_compare <folder> [max mean difference]\n");
    return 2;
  }
  const double ceiling = argc > 2 ? std::atof(argv[2]) : 1.0;
  QDir dir(QString::fromLocal8Bit(argv[1]));
  const QString saveTo = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  int failures = 0;
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    if (name.endsWith(QLatin1String(".reference.png")) || name.endsWith(QLatin1String(".md"))) continue;
    const QString refPath = dir.filePath(name + QLatin1String(".reference.png"));
    if (!QFile::exists(refPath)) continue;
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    const QImage referenceAsStored(refPath);
    QImage reference = onWhite(referenceAsStored);
    QImage got;
    codec::PictureInfo info;
    try {
      got = codec::readPicture(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), &info);
    } catch (const forms::RuntimeError& e) {
      std::printf("%-50s REFUSED\n", qPrintable(name));
      ++failures;
      continue;
    }
    const QImage gotAsDecoded = got;
    got = onWhite(got);
    if (!saveTo.isEmpty()) got.save(QDir(saveTo).filePath(name + QLatin1String(".png")));
    const bool isTiff = name.endsWith(QLatin1String(".tif")) || name.endsWith(QLatin1String(".tiff"));
    const int orientation = isTiff ? tiffOrientation(dir.filePath(name)) : 1;
    const char* note = "";
    double worst = 0;
    double mean = got.size() == reference.size() ? meanDifference(got, reference, &worst) : 1e9;
    if (orientation != 1) {
      const QImage turned = upright(reference, orientation);
      double turnedWorst = 0;
      const double turnedMean = got.size() == turned.size() ? meanDifference(got, turned, &turnedWorst) : 1e9;
      if (turnedMean < mean) {
        mean = turnedMean, worst = turnedWorst, reference = turned;
        note = "  [reference as stored; compared turned upright]";
      }
    }
    if (got.size() != reference.size()) {
      std::printf("%-50s SIZE %dx%d, reference %dx%d\n", qPrintable(name), got.width(), got.height(),
                  reference.width(), reference.height());
      ++failures;
      continue;
    }
    bool ok = mean <= ceiling;
    QString alphaNote;
    if (referenceAsStored.hasAlphaChannel() && orientation == 1) {
      double alphaWorst = 0;
      const double alphaMean = meanAlphaDifference(gotAsDecoded, referenceAsStored, &alphaWorst);
      ok = ok && alphaMean <= ceiling;
      alphaNote = QStringLiteral("  alpha mean %1 max %2").arg(alphaMean, 0, 'f', 3).arg(alphaWorst);
    }
    failures += !ok;
    std::printf("%-50s %s mean %.3f max %.0f%s  (%dx%d, depth %d, dpi %.0f)%s\n", qPrintable(name),
                ok ? "ok  " : "FAIL", mean, worst, qPrintable(alphaNote), got.width(), got.height(),
                info.bitsPerPixel, info.dpi, note);
  }
  return failures ? 1 : 0;
}
