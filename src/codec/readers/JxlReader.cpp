// JPEG XL through libjxl: the first frame as shown (an animation's frames
// put together, the orientation applied), alpha kept.
//
// libjxl hands the decoded rows to a callback, on the threads of its runner,
// and each row goes straight into the picture; there is no second buffer.

#include "codec/readers/ReadUtil.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <optional>
#include <thread>

namespace codec {

using namespace detail;

namespace {

struct Decoder {
  JxlDecoder* d = JxlDecoderCreate(nullptr);
  ~Decoder() { JxlDecoderDestroy(d); }
};
struct Runner {
  void* r;
  ~Runner() {
    if (r) JxlThreadParallelRunnerDestroy(r);
  }
};

struct Target {
  uchar* bits = nullptr;
  qsizetype stride = 0;
  bool alpha = false;
};

// Rows of R, G, B, A bytes (straight alpha) into the picture's words.
void putPixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  const auto* t = static_cast<const Target*>(opaque);
  const auto* src = static_cast<const uint8_t*>(pixels);
  auto* dst = reinterpret_cast<uint32_t*>(t->bits + qsizetype(y) * t->stride) + x;
  for (size_t i = 0; i < count; ++i, src += 4) {
    const uint32_t a = t->alpha ? src[3] : 255;
    if (a == 255) {
      dst[i] = 0xff000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    } else {
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      dst[i] = a << 24 | mul(src[0]) << 16 | mul(src[1]) << 8 | mul(src[2]);
    }
  }
}

}  // namespace

QImage readJxl(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Decoder dec;
  if (!dec.d) throwOutOfMemory();
  const unsigned cores = std::thread::hardware_concurrency();
  Runner runner{cores > 1 ? JxlThreadParallelRunnerCreate(nullptr, cores) : nullptr};
  if (runner.r && JxlDecoderSetParallelRunner(dec.d, JxlThreadParallelRunner, runner.r) != JXL_DEC_SUCCESS)
    throwOutOfMemory();
  if (JxlDecoderSubscribeEvents(dec.d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.d, data, size) != JXL_DEC_SUCCESS)
    throwDamaged(ImageFormat::Jxl);
  JxlDecoderCloseInput(dec.d);

  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  PictureInfo pi{ImageFormat::Jxl, 0, 0, 0, 96};
  NewPicture* picture = nullptr;
  std::optional<NewPicture> storage;
  Target target;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.d);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo basic;
      if (JxlDecoderGetBasicInfo(dec.d, &basic) != JXL_DEC_SUCCESS) throwDamaged(ImageFormat::Jxl);
      // The sizes are the stored ones; the picture is shown turned.
      const bool turned = basic.orientation >= JXL_ORIENT_TRANSPOSE;
      const qint64 w = turned ? basic.ysize : basic.xsize, h = turned ? basic.xsize : basic.ysize;
      checkPictureSize(w, h, limits);
      pi.width = int(w);
      pi.height = int(h);
      target.alpha = basic.alpha_bits > 0;
      pi.bitsPerPixel = int(basic.bits_per_sample * (basic.num_color_channels + (target.alpha ? 1 : 0)));
      storage.emplace(pi.width, pi.height);
      picture = &*storage;
      target.bits = picture->image.bits();
      target.stride = picture->image.bytesPerLine();
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      if (!picture) throwDamaged(ImageFormat::Jxl);
      if (JxlDecoderSetImageOutCallback(dec.d, &format, putPixels, &target) != JXL_DEC_SUCCESS)
        throwDamaged(ImageFormat::Jxl);
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;  // the first frame is all that is shown
    } else if (status == JXL_DEC_ERROR || status == JXL_DEC_NEED_MORE_INPUT || status == JXL_DEC_SUCCESS) {
      // The input is all there is: more wanted means it was cut short; done
      // without a frame means there was none.
      throwDamaged(ImageFormat::Jxl);
    } else {
      throwDamaged(ImageFormat::Jxl);
    }
  }
  QImage image = std::move(picture->image);
  if (target.alpha) image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  if (info) *info = pi;
  return finishPicture(std::move(image));
}

}  // namespace codec
