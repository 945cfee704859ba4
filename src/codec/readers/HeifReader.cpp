// HEIF and AVIF through libheif, which reads both with the decoders Debian
// builds it with (HEVC, AV1). The primary image is shown as the file means
// it: cropped, turned and mirrored by libheif, and 10 or 12 bits a channel
// brought down to 8.
//
// libheif holds the decoded picture itself; its size is checked against the
// ceiling from the file's description first, and once more as decoded.

#include "codec/readers/ReadUtil.h"

#include <QtEndian>
#include <libheif/heif.h>
#include <mutex>

namespace codec {

using namespace detail;

namespace {

struct Context {
  heif_context* c = heif_context_alloc();
  ~Context() { heif_context_free(c); }
};
struct Handle {
  heif_image_handle* h = nullptr;
  ~Handle() { heif_image_handle_release(h); }
};
struct Image {
  heif_image* i = nullptr;
  ~Image() { heif_image_release(i); }
};
struct Options {
  heif_decoding_options* o = heif_decoding_options_alloc();
  ~Options() { heif_decoding_options_free(o); }
};

void check(const heif_error& e, ImageFormat format) {
  switch (e.code) {
    case heif_error_Ok: return;
    case heif_error_Memory_allocation_error: throwOutOfMemory();
    case heif_error_Unsupported_feature:
    case heif_error_Unsupported_filetype:
    case heif_error_Decoder_plugin_error:
      // A decoder that is missing, or a coding it does not know.
      if (e.subcode == heif_suberror_Unsupported_codec || e.subcode == heif_suberror_Unsupported_image_type ||
          e.code != heif_error_Decoder_plugin_error)
        throwUnsupported(formatName(format) + QStringLiteral(" con una codifica che il programma non legge"));
      throwDamaged(format);
    default: throwDamaged(format);
  }
}

// Bytes R, G, B to 0xffRRGGBB.
void widenRgb(const uint8_t* src, uint32_t* dst, int count) {
  for (int x = 0; x < count; ++x, src += 3) dst[x] = 0xff000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
}

// Bytes R, G, B, A (straight) to premultiplied 0xAARRGGBB.
void premultiplyRgba(const uint8_t* src, uint32_t* dst, int count) {
  for (int x = 0; x < count; ++x, src += 4) {
    const uint32_t a = src[3];
    if (a == 255) {
      dst[x] = 0xff000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    } else {
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      dst[x] = a << 24 | mul(src[0]) << 16 | mul(src[1]) << 8 | mul(src[2]);
    }
  }
}

}  // namespace

QImage readHeif(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
  const ImageFormat format = sniffContent(data, size) == Content::Avif ? ImageFormat::Avif : ImageFormat::Heif;

  Context ctx;
  if (!ctx.c) throwOutOfMemory();
  // libheif's own bound on a side, never raised past its default: a grid
  // image is allocated at the size its grid declares, which may differ from
  // the size checked below, and only this bound stands in its way.
  constexpr qint64 kLibheifDefaultSide = 32768;
  heif_context_set_maximum_image_size_limit(ctx.c, int(std::min(limits.maxSide, kLibheifDefaultSide)));
  check(heif_context_read_from_memory_without_copy(ctx.c, data, size, nullptr), format);
  Handle handle;
  check(heif_context_get_primary_image_handle(ctx.c, &handle.h), format);
  checkPictureSize(heif_image_handle_get_width(handle.h), heif_image_handle_get_height(handle.h), limits);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.h);
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.h);

  Options options;
  if (!options.o) throwOutOfMemory();
  options.o->convert_hdr_to_8bit = 1;
  Image image;
  check(heif_decode_image(handle.h, &image.i, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.o),
        format);
  const int width = heif_image_get_width(image.i, heif_channel_interleaved);
  const int height = heif_image_get_height(image.i, heif_channel_interleaved);
  checkPictureSize(width, height, limits);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.i, heif_channel_interleaved, &stride);
  if (!plane || heif_image_get_bits_per_pixel_range(image.i, heif_channel_interleaved) != 8 ||
      stride < width * (alpha ? 4 : 3))
    throwDamaged(format);

  NewPicture target(width, height);
  QImage& picture = target.image;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
    const uint8_t* src = plane + size_t(y) * size_t(stride);
    if (alpha)
      premultiplyRgba(src, row, width);
    else
      widenRgb(src, row, width);
  }
  if (alpha) picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  const int depth = bits > 0 ? bits : 8;
  if (info) *info = PictureInfo{format, width, height, depth * (alpha ? 4 : 3), 96};
  return finishPicture(std::move(picture));
}

}  // namespace codec
