// Opening drawings, measured in the same run with the two sides alternated:
//
//   open-svg  an icon-like SVG of 1024 x 1024 made here (paths, gradients,
//             strokes, text); librsvg parsing the same bytes, already in
//             memory, and rendering them into a cairo image surface it makes
//   open-emf  the largest enhanced metafile of the examples; the Windows
//             metafile its writer made of the same drawing, which carries
//             the enhanced copy and plays it
//
// Ours is CodecImage::LoadFile + Picture(): reading the file, playing it and
// the picture ready to show. Each figure is the best of a few runs.

// Before Qt's headers, whose keyword macros clash with names in GLib's.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "codec/CodecImage.h"
#include "common/Timing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 9;

QByteArray iconSvg() {
  QByteArray s =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1024\" viewBox=\"0 0 256 256\">\n"
      "<defs><linearGradient id=\"a\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#8cf\"/>"
      "<stop offset=\"1\" stop-color=\"#036\"/></linearGradient>"
      "<radialGradient id=\"b\" cx=\"0.4\" cy=\"0.3\" r=\"0.7\"><stop offset=\"0\" stop-color=\"#fff\" "
      "stop-opacity=\"0.8\"/><stop offset=\"1\" stop-color=\"#fff\" stop-opacity=\"0\"/></radialGradient></defs>\n"
      "<rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"40\" fill=\"url(#a)\" stroke=\"#024\" stroke-width=\"3\"/>\n";
  for (int i = 0; i < 300; ++i) {
    const double a = i * 0.37, r = 20 + (i % 90);
    const double x = 128 + r * std::cos(a), y = 128 + r * std::sin(a);
    s += QByteArray("<path d=\"M") + QByteArray::number(x, 'f', 2) + " " + QByteArray::number(y, 'f', 2) + " q 12 -20 " +
         QByteArray::number(10 + i % 13) + " 4 t 6 14 c -4 8 -12 8 -16 -2 z\" fill=\"hsl(" + QByteArray::number(i * 7 % 360) +
         ",60%,50%)\" fill-opacity=\"0.7\" stroke=\"#123\" stroke-width=\"0.6\"/>\n";
  }
  s += "<circle cx=\"110\" cy=\"90\" r=\"80\" fill=\"url(#b)\"/>\n"
       "<text x=\"128\" y=\"236\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"22\" "
       "fill=\"#fff\">Glyph</text>\n</svg>\n";
  return s;
}

// librsvg's own render of the bytes into a surface of the drawing's size.
bool rsvgRender(const QByteArray& bytes) {
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.constData()), gsize(bytes.size()), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return false;
  }
  double w = 0, h = 0;
  rsvg_handle_set_dpi(handle, 96);
  rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(w)), int(std::ceil(h)));
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, w, h};
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (error) g_error_free(error);
  return ok && w == 1024 && h == 1024;
}

bool openOurs(const QString& path, QSize* size = nullptr) {
  codec::CodecImage image;
  image.LoadFile(path);
  const QImage picture = image.Picture();
  if (size) *size = picture.size();
  return !picture.isNull();
}

// Alternates the two sides; prints and returns ours over theirs, or a
// negative number when either failed.
double timePair(const char* line, const char* theirsName, const std::function<bool()>& theirs,
                const std::function<bool()>& ours) {
  double best[2] = {1e300, 1e300};
  for (int i = 0; i < kRuns; ++i) {
    bool ok[2] = {true, true};
    best[0] = std::min(best[0], bench::bestMs(1, [&] { ok[0] = theirs(); }));
    best[1] = std::min(best[1], bench::bestMs(1, [&] { ok[1] = ours(); }));
    if (!ok[0] || !ok[1]) {
      std::printf("FAILED %s: %s failed\n", line, ok[0] ? "our open" : theirsName);
      return -1;
    }
  }
  std::printf("%-9s %s %8.2f ms, LoadFile + Picture %8.2f ms, best of %d\n", line, theirsName, best[0], best[1], kRuns);
  return best[1] / best[0];
}

}  // namespace

int main() {
  int failed = 0;
  QTemporaryDir dir;
  const QByteArray svg = iconSvg();
  const QString svgPath = dir.filePath(QStringLiteral("icon.svg"));
  {
    QFile f(svgPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(svg) != svg.size()) return 1;
  }
  QSize size;
  if (!openOurs(svgPath, &size) || size != QSize(1024, 1024)) {
    std::printf("FAILED open-svg: the drawing did not open at 1024 x 1024\n");
    ++failed;
  } else {
    const double r = timePair("open-svg", "librsvg", [&] { return rsvgRender(svg); }, [&] { return openOurs(svgPath); });
    if (r < 0)
      ++failed;
    else
      bench::ratioLine("open-svg", r);
  }

  const QString examples = QString::fromUtf8(GLYPHSMITH_EXAMPLES);
  const QString emf = examples + QStringLiteral("/lo__clipart__apacheconf.emf");
  const QString wmf = examples + QStringLiteral("/lo__clipart__apacheconf.wmf");
  if (!QFile::exists(emf) || !QFile::exists(wmf)) {
    std::printf("open-emf skipped: no examples at %s\n", qPrintable(examples));
  } else {
    const double r = timePair("open-emf", "its WMF", [&] { return openOurs(wmf); }, [&] { return openOurs(emf); });
    if (r < 0)
      ++failed;
    else
      bench::ratioLine("open-emf", r);
  }
  return failed ? 1 : 0;
}
