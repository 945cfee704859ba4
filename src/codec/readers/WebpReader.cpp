// WebP, lossy or lossless, with or without alpha, through libwebp. An
// animation shows its first frame as the animation's canvas holds it.
//
// A still picture is decoded by libwebp straight into our own picture, as
// premultiplied 0xAARRGGBB words, so that it is never held twice. The
// animation decoder keeps a canvas of its own: its size is checked against
// the ceiling before libwebp is asked to make one.

#include "codec/readers/ReadUtil.h"

#include <webp/decode.h>
#include <webp/demux.h>

namespace codec {

using namespace detail;

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Bytes B, G, R, A are the word 0xAARRGGBB.
constexpr WEBP_CSP_MODE kPremultiplied = MODE_bgrA;
constexpr WEBP_CSP_MODE kStraight = MODE_BGRA;
#else
constexpr WEBP_CSP_MODE kPremultiplied = MODE_Argb;
constexpr WEBP_CSP_MODE kStraight = MODE_ARGB;
#endif

[[noreturn]] void fail(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: throwOutOfMemory();
    case VP8_STATUS_UNSUPPORTED_FEATURE: throwUnsupported(QStringLiteral("WebP con funzioni sconosciute"));
    default: throwDamaged(ImageFormat::WebP);
  }
}

struct AnimDecoder {
  WebPAnimDecoder* d;
  ~AnimDecoder() { WebPAnimDecoderDelete(d); }
};

// The first frame of an animation, composed on its canvas.
QImage firstFrame(const uchar* data, size_t size, const ReadLimits& limits, int* width, int* height) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throwOutOfMemory();
  options.color_mode = kPremultiplied;
  options.use_threads = 0;
  // The demuxer checks the chunks before any frame is decoded; what it
  // refuses here is damaged. The canvas is not allocated yet.
  WebPDemuxer* demux = nullptr;
  {
    const WebPData whole{data, size};
    demux = WebPDemux(&whole);
    if (!demux) throwDamaged(ImageFormat::WebP);
    *width = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    *height = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    const bool frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT) > 0;
    WebPDemuxDelete(demux);
    if (!frames) throwDamaged(ImageFormat::WebP);
  }
  checkPictureSize(*width, *height, limits);
  const WebPData whole{data, size};
  AnimDecoder anim{WebPAnimDecoderNew(&whole, &options)};
  if (!anim.d) throwDamaged(ImageFormat::WebP);
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(anim.d, &canvas, &timestamp) || !canvas) throwDamaged(ImageFormat::WebP);
  NewPicture target(*width, *height);
  QImage& image = target.image;
  for (int y = 0; y < *height; ++y)
    std::memcpy(image.scanLine(y), canvas + size_t(y) * size_t(*width) * 4, size_t(*width) * 4);
  image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  return image;
}

}  // namespace

QImage readWebp(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  if (status != VP8_STATUS_OK) fail(status);
  PictureInfo pi{ImageFormat::WebP, features.width, features.height, features.has_alpha ? 32 : 24, 96};

  QImage image;
  if (features.has_animation) {
    image = firstFrame(data, size, limits, &pi.width, &pi.height);
  } else {
    checkPictureSize(features.width, features.height, limits);
    NewPicture target(features.width, features.height);
    QImage& picture = target.image;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throwOutOfMemory();
    // A lossless file that says it has no alpha still codes four channels,
    // and libwebp writes the fourth as coded: its colours are taken as they
    // stand and the picture made opaque, as libwebp's own tools show it.
    config.output.colorspace = features.has_alpha ? kPremultiplied : kStraight;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.bits();
    config.output.u.RGBA.stride = int(picture.bytesPerLine());
    config.output.u.RGBA.size = size_t(picture.sizeInBytes());
    // The alpha plane is decoded beside the colour on a second thread.
    config.options.use_threads = 1;
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) fail(decoded);
    if (features.has_alpha) {
      picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else if (features.format == 2) {
      for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) row[x] |= 0xff000000u;
      }
    }
    image = std::move(picture);
  }
  image = finishPicture(std::move(image));
  if (info) *info = pi;
  return image;
}

}  // namespace codec
