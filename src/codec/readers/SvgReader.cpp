// SVG and gzip-compressed SVG, rendered by librsvg through cairo straight into
// the picture's memory: a cairo ARGB32 image surface has the layout of a
// premultiplied ARGB32 QImage, so nothing is converted.
//
// The document is parsed from memory with no base address, so librsvg
// resolves no reference outside it: linked images, style sheets and fonts by
// URL are never fetched (only data: addresses, which are part of the file,
// are used). Compressed files are inflated here rather than by librsvg, so
// that what a small file may inflate to is bounded like any picture.

// Before Qt's headers, whose keyword macros clash with names in GLib's.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include "codec/Drawing.h"
#include "codec/readers/ReadUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace codec {

using namespace detail;

namespace {

// How much of a compressed file is inflated to tell what it holds.
constexpr size_t kSniffBytes = 4096;
// Documents beyond this are refused whatever the memory: librsvg holds the
// whole tree, several times the text.
constexpr qint64 kMaxDocumentBytes = qint64(256) << 20;

bool gzipped(const uchar* d, size_t size) { return size >= 3 && d[0] == 0x1f && d[1] == 0x8b && d[2] == 8; }

// Inflates a gzip stream, at most `limit` bytes of it; with `partial`, the
// start of a longer stream is enough. Throws invalid-picture for a damaged
// stream and out-of-memory past the limit.
QByteArray inflateGzip(const uchar* data, size_t size, qint64 limit, bool partial) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throwOutOfMemory();
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  QByteArray out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(std::min<size_t>(size, UINT32_MAX));
  for (;;) {
    if (out.size() >= limit) {
      if (partial) return out.left(limit);
      throwOutOfMemory();
    }
    const qsizetype chunk = std::min<qsizetype>(std::max<qsizetype>(out.size(), 16384), limit - out.size());
    const qsizetype at = out.size();
    out.resize(at + chunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = uInt(chunk);
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.resize(at + chunk - qsizetype(z.avail_out));
    if (rc == Z_STREAM_END) return out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      // The stream stops short: enough to look at, not to read.
      if (partial) return out;
      throwInvalidPicture();
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      if (partial) return out;
      throwInvalidPicture();
    }
  }
}

bool startsWith(const uchar* p, const uchar* end, const char* text) {
  const size_t n = std::strlen(text);
  return size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
}

// Past the next occurrence of `text`, or null.
const uchar* after(const uchar* p, const uchar* end, const char* text) {
  const size_t n = std::strlen(text);
  for (; size_t(end - p) >= n; ++p)
    if (std::memcmp(p, text, n) == 0) return p + n;
  return nullptr;
}

bool isBlank(uchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameChar(uchar c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80; }

// Whether the text is an XML document whose first element is <svg>, perhaps
// with a namespace prefix, after the declaration, comments, processing
// instructions and a document type.
bool svgText(const uchar* p, size_t size) {
  const uchar* end = p + size;
  if (startsWith(p, end, "\xEF\xBB\xBF")) p += 3;
  for (;;) {
    while (p < end && isBlank(*p)) ++p;
    if (p >= end || *p != '<') return false;
    if (startsWith(p, end, "<?")) {
      p = after(p, end, "?>");
    } else if (startsWith(p, end, "<!--")) {
      p = after(p + 4, end, "-->");
    } else if (startsWith(p, end, "<!DOCTYPE")) {
      // Up to the closing bracket, past an internal subset if there is one.
      int depth = 0;
      for (++p; p < end; ++p) {
        if (*p == '[') ++depth;
        if (*p == ']') --depth;
        if (*p == '>' && depth <= 0) break;
      }
      if (p >= end) return false;
      ++p;
    } else {
      const uchar* name = ++p;
      while (p < end && isNameChar(*p)) ++p;
      if (p < end && *p == ':') name = ++p;  // a prefix
      while (p < end && isNameChar(*p)) ++p;
      if (p - name != 3 || std::memcmp(name, "svg", 3) != 0) return false;
      return p >= end || isBlank(*p) || *p == '>' || *p == '/';
    }
    if (!p) return false;
  }
}

struct HandleUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleUnref>;

struct ErrorGuard {
  GError* error = nullptr;
  ~ErrorGuard() {
    if (error) g_error_free(error);
  }
};

double toPixels(const RsvgLength& l) {
  switch (l.unit) {
    case RSVG_UNIT_PX: return l.length;
    case RSVG_UNIT_IN: return l.length * 96;
    case RSVG_UNIT_CM: return l.length * 96 / 2.54;
    case RSVG_UNIT_MM: return l.length * 96 / 25.4;
    case RSVG_UNIT_PT: return l.length * 96 / 72;
    case RSVG_UNIT_PC: return l.length * 96 / 6;
    default: return 0;  // relative to something the file does not give
  }
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

// The drawing's own size at 96 dots an inch: its width and height; where
// either is missing or relative, the view box (scaled to the one side that is
// given); without a view box, the extent of what it draws.
QSizeF naturalSizeOf(RsvgHandle* handle) {
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && usable(w) && usable(h)) return {w, h};
  gboolean hasW = false, hasH = false, hasBox = false;
  RsvgLength lw{}, lh{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasBox, &box);
  w = hasW ? toPixels(lw) : 0;
  h = hasH ? toPixels(lh) : 0;
  if (hasBox && usable(box.width) && usable(box.height)) {
    if (usable(w)) return {w, w * box.height / box.width};
    if (usable(h)) return {h * box.width / box.height, h};
    return {box.width, box.height};
  }
  ErrorGuard e;
  RsvgRectangle viewport{0, 0, 1, 1}, ink{}, logical{};
  if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, &e.error)) return {};
  return {logical.x + logical.width, logical.y + logical.height};
}

int wholePixels(double v) {
  // Up, as a fraction of a pixel still shows, but not for the rounding noise of a unit conversion.
  const double c = std::ceil(v - 1e-6);
  return c >= 1 && c <= double(INT32_MAX) ? int(c) : (c < 1 ? 0 : INT32_MAX);
}

class SvgDrawing final : public Drawing {
 public:
  SvgDrawing(Handle handle, QSizeF natural, ReadLimits limits)
      : handle_(std::move(handle)), natural_(natural), limits_(limits) {}

  QSize naturalSize() const override { return {wholePixels(natural_.width()), wholePixels(natural_.height())}; }

  QImage render(QSize size) const override {
    checkPictureSize(size.width(), size.height(), limits_);
    QImage picture = allocatePicture(size.width(), size.height());
    picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, size.width());
    if (stride != picture.bytesPerLine()) throwOutOfMemory();
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(picture.bits(), CAIRO_FORMAT_ARGB32, size.width(), size.height(), stride);
    cairo_t* cr = cairo_create(surface);
    const bool made = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    ErrorGuard e;
    bool drawn = false;
    if (made) {
      // The document is laid out at its own size and scaled as a whole, so that
      // a file without a view box is enlarged like one with it.
      cairo_scale(cr, size.width() / natural_.width(), size.height() / natural_.height());
      const RsvgRectangle viewport{0, 0, natural_.width(), natural_.height()};
      drawn = rsvg_handle_render_document(handle_.get(), cr, &viewport, &e.error);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (!made) throwOutOfMemory();
    if (!drawn) throwInvalidPicture();
    return finishPicture(std::move(picture));
  }

 private:
  Handle handle_;
  QSizeF natural_;
  ReadLimits limits_;
};

}  // namespace

bool looksLikeSvg(const uchar* data, size_t size) {
  if (!data) return false;
  if (gzipped(data, size)) {
    try {
      const QByteArray start = inflateGzip(data, size, kSniffBytes, true);
      return svgText(reinterpret_cast<const uchar*>(start.constData()), size_t(start.size()));
    } catch (const forms::RuntimeError&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return svgText(data, std::min(size, kSniffBytes));
}

QImage readSvg(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  if (!looksLikeSvg(data, size)) throwInvalidPicture();
  QByteArray inflated;
  if (gzipped(data, size)) {
    inflated = inflateGzip(data, size, std::min(limits.maxPictureBytes, kMaxDocumentBytes), false);
    data = reinterpret_cast<const uchar*>(inflated.constData());
    size = size_t(inflated.size());
  } else if (qint64(size) > kMaxDocumentBytes) {
    throwOutOfMemory();
  }

  ErrorGuard e;
  // Without the unlimited flag libxml2 keeps its limits on depth and size.
  Handle handle(rsvg_handle_new_from_data(data, size, &e.error));
  if (!handle) throwInvalidPicture();
  rsvg_handle_set_dpi(handle.get(), 96);
  const QSizeF natural = naturalSizeOf(handle.get());
  if (!usable(natural.width()) || !usable(natural.height())) throwInvalidPicture();
  const QSize pixels(wholePixels(natural.width()), wholePixels(natural.height()));
  checkPictureSize(pixels.width(), pixels.height(), limits);

  auto drawing = std::make_shared<SvgDrawing>(std::move(handle), natural, limits);
  QImage picture = drawing->render(pixels);
  if (info) {
    *info = PictureInfo{ImageFormat::Svg, picture.width(), picture.height(), 32, 96};
    info->drawing = std::move(drawing);
  }
  return picture;
}

}  // namespace codec
