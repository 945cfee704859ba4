#include "codec/metafile/TextDecoder.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace codec::wmf {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The code page of each character set a font record can name; the western
// one is decoded here without a converter.
const char* codePage(int charset) {
  switch (charset) {
    case 77: return "MACINTOSH";
    case 128: return "CP932";   // Shift-JIS
    case 129: return "CP949";   // Hangul
    case 130: return "JOHAB";
    case 134: return "CP936";   // GB2312, as its superset GBK
    case 136: return "CP950";   // Big5
    case 161: return "CP1253";  // Greek
    case 162: return "CP1254";  // Turkish
    case 163: return "CP1258";  // Vietnamese
    case 177: return "CP1255";  // Hebrew
    case 178: return "CP1256";  // Arabic
    case 186: return "CP1257";  // Baltic
    case 204: return "CP1251";  // Cyrillic
    case 222: return "CP874";   // Thai
    case 238: return "CP1250";  // Central European
    case 255: return "CP437";   // OEM
    default: return nullptr;
  }
}

// The western code page differs from Latin-1 only in 0x80..0x9F.
char16_t western(unsigned char c) {
  static constexpr char16_t k1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : char16_t(c);
}

void append(DecodedText& out, char32_t c, int bytes) {
  const qsizetype start = out.text.size();
  if (c != 0) {
    if (QChar::requiresSurrogates(c)) {
      out.text.append(QChar(QChar::highSurrogate(c)));
      out.text.append(QChar(QChar::lowSurrogate(c)));
    } else {
      out.text.append(QChar(char16_t(c)));
    }
  }
  // A combining mark belongs with the character before it, whose place it
  // shares; drawn apart it would stand alone.
  if (c != 0 && !out.pieces.empty() && QChar::isMark(c)) {
    TextPiece& last = out.pieces.back();
    last.length = out.text.size() - last.start;
    last.bytes += bytes;
    return;
  }
  out.pieces.push_back(TextPiece{start, out.text.size() - start, bytes});
}

// Converts the character at the start of `in` (one to four bytes): the
// characters it stands for go into `out` (at most four), and the result is
// the bytes it took, or 0 when the bytes are not a character of the code page.
int convertOne(iconv_t cd, const char* in, size_t available, char32_t* out, int* produced) {
  for (size_t length = 1; length <= 4 && length <= available; ++length) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* from = const_cast<char*>(in);
    size_t fromLeft = length;
    unsigned char buffer[16];
    char* to = reinterpret_cast<char*>(buffer);
    size_t toLeft = sizeof buffer;
    size_t result = iconv(cd, &from, &fromLeft, &to, &toLeft);
    // Some converters hold a character back to compose it with a mark that
    // may follow; it is let out here, and the mark comes on its own.
    if (result != size_t(-1) && fromLeft == 0) result = iconv(cd, nullptr, nullptr, &to, &toLeft);
    if (result != size_t(-1) && fromLeft == 0) {
      const int count = int((sizeof buffer - toLeft) / 4);
      for (int i = 0; i < count; ++i) {
        const unsigned char* b = buffer + i * 4;
        out[i] = char32_t(b[0]) | char32_t(b[1]) << 8 | char32_t(b[2]) << 16 | char32_t(b[3]) << 24;
      }
      *produced = count;
      return int(length);
    }
    if (result == size_t(-1) && errno != EINVAL) return 0;  // not a character, however long
  }
  return 0;
}

}  // namespace

TextDecoder::~TextDecoder() {
  for (void* cd : std::as_const(converters_))
    if (cd) iconv_close(static_cast<iconv_t>(cd));
}

void* TextDecoder::converter(int charset) {
  const auto found = converters_.constFind(charset);
  if (found != converters_.constEnd()) return *found;
  void* result = nullptr;
  if (const char* page = codePage(charset)) {
    const iconv_t cd = iconv_open("UTF-32LE", page);
    // A system without the code page falls back on the western one.
    if (cd != kNoConverter) result = cd;
  }
  converters_.insert(charset, result);
  return result;
}

DecodedText TextDecoder::decode(const QByteArray& bytes, int charset, SymbolFont symbols) {
  DecodedText out;
  out.text.reserve(bytes.size());
  out.pieces.reserve(size_t(bytes.size()));
  if (symbols != SymbolFont::None) {
    for (const char c : bytes) append(out, symbolCharacter(symbols, uchar(c)), 1);
    return out;
  }
  void* cd = converter(charset);
  if (!cd) {
    for (const char c : bytes) append(out, western(uchar(c)), 1);
    return out;
  }
  const size_t size = size_t(bytes.size());
  size_t at = 0;
  while (at < size) {
    char32_t chars[4];
    int produced = 0;
    const int used = convertOne(static_cast<iconv_t>(cd), bytes.constData() + at, size - at, chars, &produced);
    if (used == 0) {
      // A byte the code page leaves empty, or a lead byte cut off: it shows
      // nothing but keeps its place.
      append(out, 0, 1);
      ++at;
      continue;
    }
    if (produced == 0) append(out, 0, used);
    for (int i = 0; i < produced; ++i) append(out, chars[i], i == 0 ? used : 0);
    at += size_t(used);
  }
  return out;
}

QString TextDecoder::decodeFace(const QByteArray& bytes, int charset) {
  return decode(bytes, charset, SymbolFont::None).text;
}

}  // namespace codec::wmf
