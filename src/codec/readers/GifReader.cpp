// GIF through giflib, first frame only: reading stops at the first image so
// that a long animation costs no more than its first picture.

#include "codec/readers/ReadUtil.h"

#include <algorithm>
#include <gif_lib.h>
#include <iterator>
#include <vector>

namespace codec {

using namespace detail;

namespace {

struct Input {
  const uchar* data;
  size_t size;
  size_t pos;
};

int readInput(GifFileType* gif, GifByteType* out, int wanted) {
  auto* in = static_cast<Input*>(gif->UserData);
  const size_t n = std::min(size_t(wanted < 0 ? 0 : wanted), in->size - in->pos);
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
  return int(n);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error;
    if (gif) DGifCloseFile(gif, &error);
  }
};

}  // namespace

QImage readGif(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Input in{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, readInput, &error);
  if (!gif) {
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throwOutOfMemory();
    throwInvalidPicture();
  }
  GifCloser closer{gif};
  // The logical screen is the picture; a zero one means "as big as the frame".
  int width = gif->SWidth, height = gif->SHeight;
  if (width < 0 || height < 0) throwInvalidPicture();
  if (width > 0 && height > 0) checkPictureSize(width, height, limits);

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) throwInvalidPicture();
    if (record == TERMINATE_RECORD_TYPE) throwInvalidPicture();  // no image at all
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) throwInvalidPicture();
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) throwInvalidPicture();
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) throwInvalidPicture();
    break;
  }

  const GifImageDesc& frame = gif->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) throwInvalidPicture();
  // The frame's own size bounds the work of decoding it, even where it falls
  // off the screen.
  checkPictureSize(frame.Width, frame.Height, limits);
  if (width == 0 || height == 0) {
    width = frame.Left + frame.Width;
    height = frame.Top + frame.Height;
    checkPictureSize(width, height, limits);
  }
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (map && (map->ColorCount <= 0 || !map->Colors)) throwInvalidPicture();
  // Every index into a 256-entry table, the transparent one as nothing at all
  // (premultiplied, so transparent black). Writers
  // do leave indices past a short colour map; they show as black, as other
  // viewers show them, rather than costing the whole picture.
  uint32_t colours[256];
  std::fill(std::begin(colours), std::end(colours), 0xff000000u);
  if (map) {
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
      const GifColorType& c = map->Colors[i];
      colours[i] = 0xff000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
  } else {
    // A file with no colour table at all leaves the colours to the viewer:
    // each index shows as that level of grey, as the common decoders do.
    for (uint32_t i = 0; i < 256; ++i) colours[i] = 0xff000000u | i * 0x010101u;
  }
  const bool seeThrough = transparent >= 0 && transparent < 256;
  if (seeThrough) colours[transparent] = 0;

  NewPicture target{width, height};
  QImage& image = target.image;
  // Outside the frame: nothing. In a file that has transparency that is
  // transparent, as the frame's own holes are; in one that has none, white,
  // so that such a picture stays opaque. A frame covering the screen (the
  // usual case) leaves nothing to fill.
  const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width >= width && frame.Height >= height;
  if (seeThrough) image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  if (!covers) image.fill(seeThrough ? 0u : 0xffffffffu);
  std::vector<GifPixelType> line(size_t(frame.Width));
  const int visibleWidth = std::max(0, std::min(frame.Width, width - frame.Left));
  auto emitRow = [&](int y) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) throwInvalidPicture();
    const int row = frame.Top + y;
    if (row >= height || visibleWidth == 0) return;
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row)) + frame.Left;
    for (int x = 0; x < visibleWidth; ++x) out[x] = colours[line[size_t(x)]];
  };
  if (frame.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) emitRow(y);
  } else {
    for (int y = 0; y < frame.Height; ++y) emitRow(y);
  }

  if (info) *info = PictureInfo{ImageFormat::Gif, width, height, 8, 96};
  // The transparent index may be declared and never used.
  return seeThrough ? finishPicture(std::move(image)) : image;
}

}  // namespace codec
