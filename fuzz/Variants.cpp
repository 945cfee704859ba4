/*
 * Builds damaged copies of seed image files for fuzzing. kindOf tells a file's format from its
 * first bytes, and variantsOfImage picks a strategy for that format. Formats made of
 * length-prefixed pieces are split into Units by a parser and changed by Maker::unitVariants.
 * TIFF, icons, bitmaps and PSD have their own field-level mutators, and icon entries pass their
 * embedded image back through variantsOfImage. Every candidate goes through Maker::add, which
 * keeps those that differ from the seed. targetsReading maps a kind to the fuzz targets that read
 * it, and variantsFor collects variants of a target's seeds.
 */
#include "Variants.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

namespace fuzz {

namespace {

using Bytes = QByteArray;

// Goes through uint8_t so a byte such as 0xff reads as 255, not as a sign-extended negative.
uint32_t byteAt(const Bytes& f, qsizetype at) { return uint8_t(f[at]); }
// The bytes 34 12 read as 0x1234 with le16 and as 0x3412 with be16; the 32-bit readers join two
// 16-bit halves in the same order.
uint32_t le16(const Bytes& f, qsizetype at) { return byteAt(f, at) | byteAt(f, at + 1) << 8; }
uint32_t le32(const Bytes& f, qsizetype at) { return le16(f, at) | le16(f, at + 2) << 16; }
uint32_t be16(const Bytes& f, qsizetype at) { return byteAt(f, at) << 8 | byteAt(f, at + 1); }
uint32_t be32(const Bytes& f, qsizetype at) { return be16(f, at) << 16 | be16(f, at + 2); }

// Writes a field of 1, 2 or 4 bytes in place.
void setField(Bytes& f, qsizetype at, int bytes, bool bigEndian, uint32_t value) {
  for (int i = 0; i < bytes; ++i) {
    // Takes the low byte of value >> shift. For example, 0x1234 over 2 bytes big-endian writes 12
    // then 34, and little-endian writes 34 then 12; the bytes must already exist in f.
    const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
    f[at + i] = char(value >> shift);
  }
}

// One unit of a file: its bytes [begin, end), and where it says how long it
// is (a count of `unit` bytes), if it does.
struct Unit {
  qsizetype begin = 0, end = 0;
  // A lengthAt of -1 with lengthBytes 0 means the unit has no length field, and unitVariants then
  // skips the huge and pastend edits.
  qsizetype lengthAt = -1;
  int lengthBytes = 0;
  bool bigEndian = false;
  // Bytes per counted step of the length field; WMF counts 16-bit words, so its units use 2.
  int unit = 1;
};

// Gathers the variants of one seed into the caller's vector, and keeps its own copy of the seed's
// bytes to compare against and slice.
class Maker {
 public:
  Maker(const Seed& file, std::vector<Seed>& out) : name_(file.name), f_(file.bytes), out_(out) {}

  void add(const std::string& what, const Bytes& bytes) {
    // An edit that leaves the bytes unchanged, such as setting a field to the value it already
    // holds, adds nothing. Names are the seed's name, "~" and the edit's label; repeats across
    // different edits are not removed.
    if (bytes != f_) out_.push_back({name_ + "~" + what, bytes});
  }

  // Each of the units (at most a dozen, spread over the file) dropped,
  // doubled, swapped with the next, moved to the front, cut in half and made
  // to declare more than there is; one of them repeated many times.
  void unitVariants(qsizetype headEnd, const std::vector<Unit>& units) {
    // Also guards units[units.size() / 2] below.
    if (units.empty()) return;
    // With 30 units the step is 2, so units 0, 2, …, 28 are varied (15 of them); under 24 units
    // every one is.
    const size_t step = std::max<size_t>(1, units.size() / 12);
    for (size_t k = 0; k < units.size(); k += step) {
      const Unit& u = units[k];
      const std::string at = std::to_string(k);
      const Bytes body = f_.mid(u.begin, u.end - u.begin);
      add("drop" + at, f_.left(u.begin) + f_.mid(u.end));
      add("twice" + at, f_.left(u.end) + body + f_.mid(u.end));
      if (k + 1 < units.size()) {
        const Unit& v = units[k + 1];
        // Relies on unit k+1 starting where unit k ends; each parser below lays units back to
        // back.
        add("swap" + at, f_.left(u.begin) + f_.mid(v.begin, v.end - v.begin) + body + f_.mid(v.end));
      }
      // Moves the unit to just after the header, so headEnd must not lie past u.begin. Unit 0 is
      // skipped because it is already there.
      if (k > 0) add("first" + at, f_.left(headEnd) + body + f_.mid(headEnd, u.begin - headEnd) + f_.mid(u.end));
      // For a unit spanning [100, 140), this keeps the first 120 bytes of the file.
      add("cut" + at, f_.left(u.begin + (u.end - u.begin) / 2));
      if (u.lengthBytes > 0) {
        // The largest value the field can hold: 255 for 1 byte, 65535 for 2. Fields of 4 bytes get
        // 0x7ffffff0.
        const uint32_t most = u.lengthBytes == 4 ? 0x7ffffff0u : (1u << (8 * u.lengthBytes)) - 1;
        // One count more than remains after the unit's start. For example, with 1000 bytes, begin
        // 900 and unit 2, this is 100 / 2 + 1 = 51 words, or 102 bytes. It is capped at most so it
        // fits the field.
        const uint32_t pastEnd = uint32_t(std::min<qsizetype>((f_.size() - u.begin) / u.unit + 1, most));
        for (const auto& [what, value] : {std::pair{"huge", most}, std::pair{"pastend", pastEnd}}) {
          Bytes g = f_;
          setField(g, u.lengthAt, u.lengthBytes, u.bigEndian, value);
          add(what + at, g);
        }
      }
    }
    const Unit& middle = units[units.size() / 2];
    const Bytes body = f_.mid(middle.begin, middle.end - middle.begin);
    // The body plus 63 copies gives 64 in a row. Bodies over 4096 bytes are skipped, so this adds
    // at most 252 KiB.
    if (body.size() <= 4096) add("many" + std::to_string(units.size() / 2), f_.left(middle.end) + body.repeated(63) + f_.mid(middle.end));
  }

  // A field set to each of the values, one at a time.
  void fieldVariants(const std::string& what, qsizetype at, int bytes, std::initializer_list<uint32_t> values) {
    // Skips a field that would run past the end. The values are always written little-endian.
    if (at + bytes > f_.size()) return;
    int i = 0;
    for (uint32_t v : values) {
      Bytes g = f_;
      setField(g, at, bytes, false, v);
      // Labels go by position in the list, so "width0" is the first value.
      add(what + std::to_string(i++), g);
    }
  }

  void cuts(std::initializer_list<qsizetype> ends) {
    // Ends at or below 0, or at or past the size, are dropped silently. This lets callers pass
    // offsets computed from damaged fields.
    for (qsizetype e : ends)
      if (e > 0 && e < f_.size()) add("cutat" + std::to_string(e), f_.left(e));
  }

  const Bytes& file() const { return f_; }

 private:
  std::string name_;
  Bytes f_;
  std::vector<Seed>& out_;
};

// ---- Formats made of length-prefixed units ---------------------------------

std::vector<Unit> pngChunks(const Bytes& f) {
  std::vector<Unit> units;
  // Chunks start after the 8-byte signature. Each holds a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte CRC, hence the 12. An IHDR at 8 with length 13 ends at 33.
  for (qsizetype at = 8; at + 12 <= f.size();) {
    const qsizetype end = at + 12 + qsizetype(be32(f, at));
    // Parsing stops at the first chunk that runs past the file; the chunks before it are kept.
    if (end > f.size() || end <= at) break;
    units.push_back({at, end, at, 4, true, 1});
    at = end;
  }
  return units;
}

std::vector<Unit> jpegMarkers(const Bytes& f) {
  std::vector<Unit> units;
  // Starts after the 2-byte start marker, and stops at the first place not holding 0xff.
  qsizetype at = 2;
  while (at + 2 <= f.size() && byteAt(f, at) == 0xff) {
    const uint32_t m = byteAt(f, at + 1);
    // These markers carry no length, so they become 2-byte units with no length field. The end
    // marker also stops the walk.
    if (m == 0xd9 || (m >= 0xd0 && m <= 0xd7) || m == 0x01) {
      units.push_back({at, at + 2});
      if (m == 0xd9) break;
      at += 2;
      continue;
    }
    if (at + 4 > f.size()) break;
    // The 2-byte length counts itself but not the marker. A length of 16 at 20 ends the segment at
    // 38.
    qsizetype end = at + 2 + qsizetype(be16(f, at + 2));
    if (end > f.size()) break;
    if (m == 0xda)  // the scan's entropy-coded data belongs to it
      while (end + 1 < f.size() && !(byteAt(f, end) == 0xff && byteAt(f, end + 1) != 0 &&
                                      (byteAt(f, end + 1) < 0xd0 || byteAt(f, end + 1) > 0xd7)))
        ++end;
    // The scan case means a start-of-scan unit reaches up to the next 0xff followed by a byte that
    // is neither 0 (a stuffed byte) nor a restart marker.
    units.push_back({at, end, at + 2, 2, true, 1});
    at = end;
  }
  return units;
}

// The end of a run of GIF sub-blocks starting at `at`, or -1.
qsizetype gifSubBlocksEnd(const Bytes& f, qsizetype at) {
  // Each sub-block is a size byte followed by that many bytes. For example, 03 x y z 00 starting
  // at 10 ends at 15.
  while (at < f.size()) {
    const uint32_t n = byteAt(f, at);
    if (n == 0) return at + 1;
    at += n + 1;
  }
  return -1;
}

qsizetype gifHeadEnd(const Bytes& f) {
  const uint32_t flags = byteAt(f, 10);
  // A 13-byte header, plus a global colour table of 3 × 2^(n+1) bytes when bit 0x80 is set. With
  // low bits 7 that is 3 << 8 = 768, so the blocks start at 781.
  return 13 + ((flags & 0x80) ? 3 << ((flags & 7) + 1) : 0);
}

std::vector<Unit> gifBlocks(const Bytes& f) {
  std::vector<Unit> units;
  for (qsizetype at = gifHeadEnd(f); at < f.size();) {
    const uint32_t kind = byteAt(f, at);
    qsizetype first = -1;
    // An extension: the introducer, a label byte, then sub-blocks from at + 2.
    if (kind == 0x21) {
      first = at + 2;
    } else if (kind == 0x2c && at + 10 < f.size()) {
      const uint32_t flags = byteAt(f, at + 9);
      // An image descriptor is 10 bytes, optionally followed by a local colour table sized like
      // the global one and then the code-size byte.
      first = at + 10 + ((flags & 0x80) ? 3 << ((flags & 7) + 1) : 0) + 1;  // after the code size
    } else {
      // The trailer becomes a 1-byte unit; any other byte ends the walk.
      if (kind == 0x3b) units.push_back({at, at + 1});
      break;
    }
    const qsizetype end = gifSubBlocksEnd(f, first);
    if (end < 0 || first >= f.size()) break;
    // The recorded length field is the first sub-block's size byte, so huge writes 255 there.
    units.push_back({at, end, first, 1, false, 1});
    at = end;
  }
  return units;
}

// A file starting with that key has a 22-byte header ahead of the 18-byte one.
qsizetype wmfHeadEnd(const Bytes& f) { return le32(f, 0) == 0x9ac6cdd7u ? 22 + 18 : 18; }

std::vector<Unit> wmfRecords(const Bytes& f) {
  std::vector<Unit> units;
  for (qsizetype at = wmfHeadEnd(f); at + 6 <= f.size();) {
    // The record size counts 16-bit words, so 3 gives the 6-byte minimum (the size field plus the
    // function word).
    const qsizetype end = at + 2 * qsizetype(le32(f, at));
    if (end > f.size() || end < at + 6) break;
    units.push_back({at, end, at, 4, false, 2});
    at = end;
  }
  return units;
}

std::vector<Unit> emfRecords(const Bytes& f) {
  std::vector<Unit> units;
  // After the header record, whose size says where the rest begins.
  for (qsizetype at = qsizetype(le32(f, 4)); at + 8 <= f.size();) {
    const qsizetype end = at + qsizetype(le32(f, at + 4));
    if (end > f.size() || end < at + 8) break;
    units.push_back({at, end, at + 4, 4, false, 1});
    at = end;
  }
  return units;
}

// ---- SVG: the markup after the root element's start tag, tag by tag ---------

qsizetype svgHeadEnd(const Bytes& f) {
  const qsizetype root = f.indexOf("<svg");
  // Returns the offset just past the first '>' after "<svg", or -1 when either is missing.
  const qsizetype close = root < 0 ? -1 : f.indexOf('>', root);
  return close < 0 ? -1 : close + 1;
}

std::vector<Unit> svgTags(const Bytes& f) {
  std::vector<Unit> units;
  const qsizetype end = f.lastIndexOf("</svg>");
  // Each unit runs from one '<' to the next, so it holds a tag and the text after it. A missing
  // head or closing tag gives -1, and no units result.
  for (qsizetype at = svgHeadEnd(f); at > 0 && at < end;) {
    qsizetype next = f.indexOf('<', at + 1);
    if (next < 0 || next > end) next = end;
    units.push_back({at, next});
    at = next;
  }
  return units;
}

// ---- TIFF: the first directory's entries -----------------------------------

void tiffVariants(Maker& m) {
  const Bytes& f = m.file();
  // The first two bytes give the byte order; anything other than "MM" is read little-endian.
  const bool big = f.startsWith("MM");
  auto u16 = [&](qsizetype at) { return big ? be16(f, at) : le16(f, at); };
  auto u32 = [&](qsizetype at) { return big ? be32(f, at) : le32(f, at); };
  // The first directory's offset sits at 4. The directory is a 2-byte count, 12-byte entries and a
  // 4-byte next offset; with 10 entries it needs 126 bytes.
  const qsizetype ifd = u32(4);
  if (ifd < 8 || ifd + 2 > f.size()) return;
  const qsizetype count = u16(ifd);
  if (ifd + 2 + 12 * count + 4 > f.size()) return;
  std::vector<Bytes> entries;
  for (qsizetype i = 0; i < count; ++i) entries.push_back(f.mid(ifd + 2 + 12 * i, 12));

  // A new first directory of these entries at the end of the file.
  auto relocated = [&](const std::vector<Bytes>& list, uint32_t next) {
    Bytes g = f;
    // Pads to an even size before appending, since TIFF offsets are word-aligned. The old
    // directory stays in place, unreferenced, so offsets the entries hold still point at their
    // values.
    if (g.size() % 2) g += '\0';
    const uint32_t at = uint32_t(g.size());
    setField(g, 4, 4, big, at);
    g += Bytes(2, '\0');
    setField(g, at, 2, big, uint32_t(list.size()));
    for (const Bytes& e : list) g += e;
    g += Bytes(4, '\0');
    setField(g, g.size() - 4, 4, big, next);
    return g;
  };
  const size_t step = std::max<size_t>(1, entries.size() / 12);
  for (size_t k = 0; k < entries.size(); k += step) {
    const std::string at = std::to_string(k);
    std::vector<Bytes> list = entries;
    list.erase(list.begin() + qsizetype(k));
    m.add("droptag" + at, relocated(list, 0));
    list = entries;
    list.insert(list.begin() + qsizetype(k), entries[k]);
    m.add("tagtwice" + at, relocated(list, 0));
    if (k + 1 < entries.size()) {
      list = entries;
      std::swap(list[k], list[k + 1]);
      m.add("swaptag" + at, relocated(list, 0));
    }
    // The count of values, then where they are, past what the file holds.
    const qsizetype entryAt = ifd + 2 + 12 * qsizetype(k);
    // Entries are edited in place at their original offset. The count of values sits at +4 and the
    // value or its offset at +8.
    for (const auto& [what, field, value] :
         {std::tuple{"hugecount", 4, 0x3ffffff0u}, std::tuple{"pastendcount", 4, uint32_t(f.size())},
          std::tuple{"pastendvalues", 8, uint32_t(f.size() + 1)}, std::tuple{"hugevalues", 8, 0xfffffff0u}}) {
      Bytes g = f;
      setField(g, entryAt + field, 4, big, value);
      m.add(what + at, g);
    }
  }
  std::vector<Bytes> reversed(entries.rbegin(), entries.rend());
  m.add("tagsreversed", relocated(reversed, 0));
  // 2000 copies of the last entry, or of an all-zero entry when there are none; 2000 fits the
  // 16-bit count.
  m.add("tagsmany", relocated(std::vector<Bytes>(2000, entries.empty() ? Bytes(12, '\0') : entries.back()), 0));
  // A second directory that is the first one again: a loop.
  Bytes loop = f;
  // The next-directory offset after the last entry is pointed back at the first directory.
  setField(loop, ifd + 2 + 12 * count, 4, big, uint32_t(ifd));
  m.add("loop", loop);
  // Cuts before the directory, halfway through its entries (6 × count is half of 12 × count),
  // halfway through the file and halfway to the directory.
  m.cuts({ifd, ifd + 2 + 6 * count, f.size() / 2, ifd / 2});
  m.fieldVariants("ifdat", 4, 4, {uint32_t(f.size()), 0xfffffff0u, 0});
}

// ---- Icons: the directory's entries, and each PNG entry's own chunks --------

std::vector<Seed> variantsOfImage(const Seed& image);

void iconVariants(Maker& m, const Seed& file) {
  const Bytes& f = m.file();
  // The directory is 6 bytes, with the entry count at 4. Each 16-byte entry gives its image's byte
  // size at +8 and its offset at +12.
  const qsizetype count = le16(f, 4);
  if (6 + 16 * count > f.size()) return;
  std::vector<Bytes> entries;
  for (qsizetype i = 0; i < count; ++i) entries.push_back(f.mid(6 + 16 * i, 16));
  const Bytes images = f.mid(6 + 16 * count);
  // The icon again with these entries, whose image offsets move with the directory's size.
  auto rebuilt = [&](std::vector<Bytes> list) {
    Bytes g(6, '\0');
    // The rebuilt header always says type 1, whatever the seed had.
    setField(g, 2, 2, false, 1);
    setField(g, 4, 2, false, uint32_t(list.size()));
    // Every entry added moves the images 16 bytes later, and every entry dropped moves them 16
    // earlier. A dropped entry's image stays in the images data.
    const int32_t shift = 16 * (int32_t(list.size()) - int32_t(count));
    for (Bytes& e : list) {
      setField(e, 12, 4, false, uint32_t(int32_t(le32(e, 12)) + shift));
      g += e;
    }
    return g + images;
  };
  for (qsizetype k = 0; k < count; ++k) {
    const std::string at = std::to_string(k);
    std::vector<Bytes> list = entries;
    list.insert(list.begin() + k, entries[size_t(k)]);
    m.add("entrytwice" + at, rebuilt(list));
    list = entries;
    list.erase(list.begin() + k);
    if (!list.empty()) m.add("dropentry" + at, rebuilt(list));
    const qsizetype e = 6 + 16 * k;
    m.fieldVariants("entrybytes" + at + "-", e + 8, 4, {0x7ffffff0u, uint32_t(f.size())});
    m.fieldVariants("entryat" + at + "-", e + 12, 4, {uint32_t(f.size()), 0xfffffff0u});
    // Cuts halfway through entry k's image: at its offset plus half its size.
    m.cuts({qsizetype(le32(f, e + 12) + le32(f, e + 8) / 2)});
    // The entry's own image varied, as the icon's only entry.
    const qsizetype offset = le32(f, e + 12), bytes = le32(f, e + 8);
    if (offset + bytes > f.size()) continue;
    // The variant's name is the icon's name, "-entryK", "~" and a label. Dropping the name and the
    // '-' leaves "entryK~label", which add prefixes again with the icon's name.
    for (const Seed& v : variantsOfImage({file.name + "-entry" + at, f.mid(offset, bytes)})) {
      Bytes one = entries[size_t(k)];
      setField(one, 8, 4, false, uint32_t(v.bytes.size()));
      // 22 is the 6-byte header plus the single 16-byte entry, so the image follows at once.
      setField(one, 12, 4, false, 22);
      Bytes g(6, '\0');
      setField(g, 2, 2, false, 1);
      setField(g, 4, 2, false, 1);
      m.add(v.name.substr(file.name.size() + 1), g + one + v.bytes);
    }
  }
  std::vector<Bytes> reversed(entries.rbegin(), entries.rend());
  m.add("entriesreversed", rebuilt(reversed));
}

// ---- Bitmaps: the header's fields ------------------------------------------

void bitmapVariants(Maker& m, qsizetype info) {
  const Bytes& f = m.file();
  // info is where the info header starts: 14 after a file header, 0 for a bare DIB. Fields past
  // info + 16 are checked one by one by fieldVariants.
  if (info + 16 > f.size()) return;
  const qsizetype headerSize = le32(f, info);
  // The pixel-data offset at 10 exists only in the file header.
  if (info > 0) m.fieldVariants("pixelsat", 10, 4, {uint32_t(f.size()), 0x7ffffff0u, 0});
  m.fieldVariants("headersize", info, 4, {0x7ffffff0u, uint32_t(f.size()), 64, 124});
  // A 12-byte header has 16-bit width and height. Larger headers use 32-bit ones, with bit count
  // at +14, compression at +16, image size at +20 and colour count at +32.
  if (headerSize == 12) {
    m.fieldVariants("width", info + 4, 2, {0xffff, 0});
    m.fieldVariants("height", info + 6, 2, {0xffff, 0x8000});
  } else {
    m.fieldVariants("width", info + 4, 4, {0x7fffffffu, 0x80000000u, 0x10000});
    m.fieldVariants("height", info + 8, 4, {0x7fffffffu, 0x80000001u, 0x10000});
    m.fieldVariants("bits", info + 14, 2, {0, 3, 64});
    m.fieldVariants("compression", info + 16, 4, {1, 2, 3, 4, 5, 6});
    m.fieldVariants("imagesize", info + 20, 4, {0x7ffffff0u, uint32_t(f.size())});
    m.fieldVariants("colours", info + 32, 4, {0x7ffffff0u, 257, 1});
  }
  // Cuts inside the header, at its end, 6 bytes past it, halfway from its end to the file's end,
  // and one byte short of the end.
  m.cuts({info + 2, info + headerSize, info + headerSize + 6, (info + headerSize + f.size()) / 2, f.size() - 1});
}

// WebP: RIFF chunks after the 12-byte file header, each padded to even.
std::vector<Unit> riffChunks(const Bytes& f) {
  std::vector<Unit> units;
  for (qsizetype at = 12; at + 8 <= f.size();) {
    // The size excludes the 8-byte chunk header and is rounded up to even: a size of 13 takes 14
    // bytes, so the chunk ends at at + 22.
    const qsizetype end = at + 8 + ((qsizetype(le32(f, at + 4)) + 1) & ~qsizetype(1));
    if (end > f.size() || end <= at) break;
    units.push_back({at, end, at + 4, 4, false, 1});
    at = end;
  }
  return units;
}

// HEIF, AVIF and the JPEG XL container: ISO boxes, the outer ones only.
std::vector<Unit> isoBoxes(const Bytes& f, qsizetype from) {
  std::vector<Unit> units;
  for (qsizetype at = from; at + 8 <= f.size();) {
    // The size includes the 8-byte header. The special sizes 0 and 1 both fail the check below, so
    // parsing stops there.
    const qsizetype end = at + qsizetype(be32(f, at));
    if (end > f.size() || end < at + 8) break;
    units.push_back({at, end, at, 4, true, 1});
    at = end;
  }
  return units;
}

// PSD: the header's fields and the lengths of the sections that follow it.
void psdVariants(Maker& m) {
  const Bytes& f = m.file();
  // Version 2 files use an 8-byte length for the third section.
  const bool big = be16(f, 4) == 2;
  // Like fieldVariants but big-endian; it stops at the first value whose field would run past the
  // end.
  auto fieldBe = [&](const std::string& what, qsizetype at, int bytes, std::initializer_list<uint32_t> values) {
    int i = 0;
    for (uint32_t v : values) {
      if (at + bytes > f.size()) return;
      Bytes g = f;
      setField(g, at, bytes, true, v);
      m.add(what + std::to_string(i++), g);
    }
  };
  fieldBe("channels", 12, 2, {0, 1, 56, 57, 0xffff});
  fieldBe("height", 14, 4, {0, 1, 30000, 0x7ffffff0u});
  fieldBe("width", 18, 4, {0, 1, 30000, 0x7ffffff0u});
  fieldBe("depth", 22, 2, {1, 8, 16, 32, 7});
  fieldBe("mode", 24, 2, {0, 1, 2, 3, 4, 7, 8, 9, 15});
  // Section by section: the colour data, the resources, the layers.
  qsizetype at = 26;
  for (int section = 0; section < 3 && at + 4 <= f.size(); ++section) {
    const int bytes = section == 2 && big ? 8 : 4;
    const std::string what = "section" + std::to_string(section);
    const qsizetype field = at + (bytes == 8 ? 4 : 0);  // the low half of a 64-bit length
    fieldBe(what + "len", field, 4, {0, 0x7ffffff0u, uint32_t(f.size())});
    // Only the low 32 bits of an 8-byte length are read, as only they are edited above.
    const qsizetype length = bytes == 8 ? qsizetype(be32(f, at + 4)) : qsizetype(be32(f, at));
    at += bytes + length;
    // Cuts halfway through the section just passed and one byte after it.
    m.cuts({at - length / 2, at + 1});
  }
  // The composite: compression, then rows or their lengths.
  fieldBe("compression", at, 2, {0, 1, 2, 3, 0xffff});
  m.cuts({at + 2, at + 3, (at + f.size()) / 2, f.size() - 1});
}

enum class Kind { Unknown, Png, Jpeg, Gif, Tiff, Ico, Bmp, Dib, Wmf, Svg, WebP, Iso, JxlBox, JxlCode, Psd, Emf };

Kind kindOf(const Bytes& f) {
  // Below 12 bytes no kind is given, which also keeps the fixed-offset reads in range until the
  // EMF check, which asks for 88.
  if (f.size() < 12) return Kind::Unknown;
  if (f.startsWith("\x89PNG\r\n\x1a\n")) return Kind::Png;
  if (f.startsWith("\xff\xd8")) return Kind::Jpeg;
  if (f.startsWith("GIF8")) return Kind::Gif;
  // Built with explicit lengths because these signatures contain NUL bytes.
  if (f.startsWith(Bytes("II*\0", 4)) || f.startsWith(Bytes("MM\0*", 4))) return Kind::Tiff;
  if (f.startsWith(Bytes("\0\0\1\0", 4))) return Kind::Ico;
  if (f.startsWith("BM")) return Kind::Bmp;
  if (f.startsWith("RIFF") && f.mid(8, 4) == "WEBP") return Kind::WebP;
  if (f.mid(4, 4) == "ftyp") return Kind::Iso;
  if (f.startsWith(Bytes("\0\0\0\x0cJXL ", 8))) return Kind::JxlBox;
  if (f.startsWith("\xff\x0a")) return Kind::JxlCode;
  if (f.startsWith("8BPS")) return Kind::Psd;
  if (le32(f, 0) == 0x9ac6cdd7u || ((le16(f, 0) == 1 || le16(f, 0) == 2) && le16(f, 2) == 9)) return Kind::Wmf;
  // The EMF signature sits at 40, inside the header record, which has type 1.
  if (f.size() >= 88 && le32(f, 0) == 1 && le32(f, 40) == 0x464D4520u) return Kind::Emf;
  if ((f.startsWith("<?xml") || f.startsWith("<svg")) && svgHeadEnd(f) > 0) return Kind::Svg;
  // Tried last, since a bare DIB has no signature. Any file whose first 32-bit word is one of
  // these header sizes, and that matched nothing above, is taken as one.
  const uint32_t header = le32(f, 0);
  if (header == 12 || header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124)
    return Kind::Dib;
  return Kind::Unknown;
}

std::vector<Seed> variantsOfImage(const Seed& image) {
  std::vector<Seed> out;
  // Unknown kinds yield no variants.
  Maker m(image, out);
  const Bytes& f = image.bytes;
  switch (kindOf(f)) {
    case Kind::Png: m.unitVariants(8, pngChunks(f)); break;
    case Kind::Jpeg: m.unitVariants(2, jpegMarkers(f)); break;
    case Kind::Gif: m.unitVariants(gifHeadEnd(f), gifBlocks(f)); break;
    case Kind::Wmf: m.unitVariants(wmfHeadEnd(f), wmfRecords(f)); break;
    case Kind::Tiff: tiffVariants(m); break;
    case Kind::Ico: iconVariants(m, image); break;
    case Kind::Bmp: bitmapVariants(m, 14); break;
    case Kind::Dib: bitmapVariants(m, 0); break;
    case Kind::Svg: m.unitVariants(svgHeadEnd(f), svgTags(f)); break;
    case Kind::WebP:
      m.unitVariants(12, riffChunks(f));
      m.fieldVariants("riffsize", 4, 4, {0, 0x7ffffff0u, 4});
      break;
    // A head end of 0 makes "first" move a box ahead of the leading ftyp.
    case Kind::Iso: m.unitVariants(0, isoBoxes(f, 0)); break;
    case Kind::JxlBox: m.unitVariants(0, isoBoxes(f, 0)); break;
    case Kind::JxlCode:
      // The codestream is not parsed into units here, so it gets cuts at fixed offsets and
      // fractions, then single bytes XORed with 0x01, 0x80 and 0xff.
      m.cuts({3, 8, 16, 32, f.size() / 4, f.size() / 2, f.size() - 8, f.size() - 1});
      for (qsizetype at : {qsizetype(2), qsizetype(3), qsizetype(5), f.size() / 3, f.size() / 2}) {
        for (const uint32_t flip : {0x01u, 0x80u, 0xffu}) {
          if (at >= f.size()) continue;
          Bytes g = f;
          g[at] = char(uint8_t(g[at]) ^ flip);
          m.add("flip" + std::to_string(at) + "-" + std::to_string(flip), g);
        }
      }
      break;
    case Kind::Psd: psdVariants(m); break;
    // The EMF header record's own size, read at 4, marks where the header ends.
    case Kind::Emf: m.unitVariants(qsizetype(le32(f, 4)), emfRecords(f)); break;
    case Kind::Unknown: break;
  }
  return out;
}

}  // namespace

std::vector<Seed> variantsOf(const Seed& file) { return variantsOfImage(file); }

// Bare DIBs go to dib and bmp_stream but not load_file; an unknown kind goes to no target.
std::vector<std::string_view> targetsReading(const QByteArray& file) {
  switch (kindOf(file)) {
    case Kind::Png: return {"png", "load_file"};
    case Kind::Jpeg: return {"jpeg", "load_file"};
    case Kind::Gif: return {"gif", "load_file"};
    case Kind::Tiff: return {"tiff", "load_file"};
    case Kind::Ico: return {"ico", "load_file"};
    case Kind::Bmp: return {"bmp", "bmp_stream", "load_file"};
    case Kind::Dib: return {"dib", "bmp_stream"};
    case Kind::Wmf: return {"wmf", "load_file"};
    case Kind::Svg: return {"svg", "load_file"};
    case Kind::WebP: return {"webp", "load_file"};
    case Kind::Iso: return {"heif", "load_file"};
    case Kind::JxlBox:
    case Kind::JxlCode: return {"jxl", "load_file"};
    case Kind::Psd: return {"psd", "load_file"};
    case Kind::Emf: return {"emf", "load_file"};
    case Kind::Unknown: break;
  }
  return {};
}

std::vector<Seed> variantsFor(std::string_view target) {
  std::vector<Seed> out;
  const std::vector<Seed> seeds = seedsFor(target);
  // LoadFile's seeds are every other target's; a share of their variants is enough there.
  const size_t step = target == "load_file" ? 10 : 1;
  size_t n = 0;
  for (const Seed& seed : seeds)
    for (Seed& v : variantsOf(seed))
      if (n++ % step == 0) out.push_back(std::move(v));
  return out;
}

}  // namespace fuzz
