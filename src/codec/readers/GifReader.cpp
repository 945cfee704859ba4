// GIF through giflib, first frame only: reading stops at the first image so
// that a long animation costs no more than its first picture.

#include "codec/readers/ReadUtil.h"

#include <algorithm>
#include <gif_lib.h>
#include <cstdint>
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

// LZW codes of a frame whose minimum code size lies above 8 (up to 11), as
// some writers store 8-bit pictures: giflib refuses them, the common decoders
// read them. The coded bytes follow in sub-blocks from `pos`. Returns the
// frame's indices, as many as were coded; indices past 255 are kept and show
// as black.
std::vector<uint16_t> decodeWideLzw(const uchar* data, size_t size, size_t pos, int minCodeSize, size_t pixels) {
  constexpr int kMaxCodes = 4096;
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::vector<uint16_t> out;
  out.reserve(pixels);
  uint16_t prefix[kMaxCodes], suffix[kMaxCodes], first[kMaxCodes];
  uint16_t stack[kMaxCodes + 1];
  int codeSize = minCodeSize + 1, next = clear + 2, previous = -1;
  uint32_t bits = 0;
  int held = 0;
  size_t blockLeft = 0;
  auto readCode = [&]() -> int {
    while (held < codeSize) {
      if (blockLeft == 0) {
        if (pos >= size || data[pos] == 0) return -1;
        blockLeft = data[pos++];
      }
      if (pos >= size) return -1;
      bits |= uint32_t(data[pos++]) << held;
      held += 8;
      --blockLeft;
    }
    const int code = int(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    held -= codeSize;
    return code;
  };
  while (out.size() < pixels) {
    const int code = readCode();
    if (code < 0 || code == end) break;
    if (code == clear) {
      codeSize = minCodeSize + 1, next = clear + 2, previous = -1;
      continue;
    }
    if (code > next || (code >= clear && previous < 0)) break;  // a code not yet defined
    int depth = 0, c = code;
    if (code == next) {
      stack[depth++] = first[previous];
      c = previous;
    }
    while (c > end) {
      stack[depth++] = suffix[c];
      c = prefix[c];
    }
    stack[depth++] = uint16_t(c);
    while (depth > 0 && out.size() < pixels) out.push_back(stack[--depth]);
    if (previous >= 0 && next < kMaxCodes) {
      prefix[next] = uint16_t(previous);
      suffix[next] = uint16_t(c);
      first[next] = previous < clear ? uint16_t(previous) : first[previous];
      if (++next == 1 << codeSize && codeSize < 12) ++codeSize;
    }
    if (code < clear) first[code] = uint16_t(code);
    previous = code;
  }
  return out;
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
  int wideCodes = 0;  // the minimum code size giflib refused, if it did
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
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      // giflib stops right after the code size it will not take.
      if (in.pos == 0 || in.pos > size || data[in.pos - 1] <= 8 || data[in.pos - 1] > 11) throwInvalidPicture();
      wideCodes = data[in.pos - 1];
    }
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
  // Our own decoding gives all rows at once; where the codes stop short, the
  // rest of the frame shows the first colour.
  std::vector<uint16_t> wide;
  if (wideCodes)
    wide = decodeWideLzw(data, size, in.pos, wideCodes, size_t(frame.Width) * size_t(frame.Height));
  size_t wideAt = 0;
  auto emitRow = [&](int y) {
    const int row = frame.Top + y;
    if (wideCodes) {
      const size_t start = wideAt;
      wideAt += size_t(frame.Width);
      if (row >= height || visibleWidth == 0) return;
      auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row)) + frame.Left;
      for (int x = 0; x < visibleWidth; ++x) {
        const size_t at = start + size_t(x);
        const uint16_t index = at < wide.size() ? wide[at] : 0;
        out[x] = index < 256 ? colours[index] : 0xff000000u;
      }
      return;
    }
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) throwInvalidPicture();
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
