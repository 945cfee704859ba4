/*
 * Maps a fuzz target's name to its starting corpus by calling the per-format seed makers, joining
 * several makers' output where one target reads more than one kind of file (bmp_stream, wmf,
 * heif). load_file gathers the large bitmaps and then every listed target's seeds by recursion,
 * which ends because load_file itself is not in that list.
 */
#include "Seeds.h"

#include "SeedParts.h"

namespace fuzz {

using namespace seeds;

std::vector<Seed> seedsFor(std::string_view target) {
  if (target == "bmp") return bitmapSeeds(true);
  if (target == "dib") return bitmapSeeds(false);
  if (target == "bmp_stream") {
    std::vector<Seed> out = bitmapSeeds(true);
    for (Seed& s : bitmapSeeds(false)) out.push_back(std::move(s));
    return out;
  }
  if (target == "ico") return iconSeeds();
  if (target == "jpeg") return jpegSeeds();
  if (target == "png") return pngSeeds();
  if (target == "gif") return gifSeeds();
  if (target == "tiff") return tiffSeeds();
  if (target == "wmf") {
    std::vector<Seed> out = wmfSeeds();
    for (Seed& s : embeddedEmfSeeds()) out.push_back(std::move(s));
    return out;
  }
  if (target == "emf") return emfSeeds();
  if (target == "svg") return svgSeeds();
  if (target == "webp") return webpSeeds();
  if (target == "heif") {
    std::vector<Seed> out = heicSeeds();
    for (Seed& s : avifSeeds()) out.push_back(std::move(s));
    return out;
  }
  if (target == "jxl") return jxlSeeds();
  if (target == "psd") return psdSeeds();
  if (target == "load_file") {
    std::vector<Seed> out = largeBitmaps();
    for (const char* t : {"bmp", "dib", "ico", "jpeg", "png", "gif", "tiff", "wmf", "svg", "webp", "heif", "jxl", "psd", "emf"})
      for (Seed& s : seedsFor(t)) out.push_back({std::string(t) + "-" + s.name, std::move(s.bytes)});
    return out;
  }
  return {};
}

}  // namespace fuzz
