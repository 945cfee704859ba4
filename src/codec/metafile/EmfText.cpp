// Text of enhanced metafiles: fonts with UTF-16 face names, and text records
// in UTF-16 or in the font's code page, laid out as in Windows metafiles.

#include "codec/metafile/Player.h"

#include "codec/metafile/EmfRecords.h"
#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

constexpr uint32_t kEtoNoRect = 0x0100;

QString wideString(const uchar* p, size_t units) {
  QString s(qsizetype(units), Qt::Uninitialized);
  for (size_t i = 0; i < units; ++i) s[qsizetype(i)] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
  return s;
}

}  // namespace

// The face name as the font records give it, and what it tells: a face named
// for one script, the vertical form of a face, a symbol font.
FontSpec Player::namedFont(FontSpec font, const QString& face) const {
  const ScriptFace named = scriptFace(face, font.charset);
  font.face = named.face;
  font.charset = named.charset;
  // "@" names the vertical form of a face, for text set in columns.
  if (font.face.startsWith(QLatin1Char('@'))) {
    font.vertical = true;
    font.face = font.face.mid(1).trimmed();
  }
  font.symbols = symbolFontOf(font.face, font.charset);
  return font;
}

void Player::playEmfFont(const EmfRecord& rec) {
  ByteReader r = rec.params();
  const uint32_t index = r.u32();
  FontSpec font;
  font.height = std::clamp(r.s32(), -0x1000000, 0x1000000);
  font.width = std::clamp(r.s32(), -0x1000000, 0x1000000);
  font.escapement = r.s32() % 3600;
  r.s32();  // orientation: each glyph's own angle, not drawn
  font.weight = r.s32();
  font.italic = r.u8();
  font.underline = r.u8();
  font.strikeOut = r.u8();
  font.charset = r.u8();
  r.u8();  // output precision
  r.u8();  // clip precision
  font.quality = r.u8();
  font.pitchAndFamily = r.u8();
  // Up to 32 UTF-16 units, ending at the first zero.
  const size_t units = std::min<size_t>(32, r.remaining() / 2);
  QString face = wideString(r.take(units * 2), units);
  if (const qsizetype end = face.indexOf(QChar(0)); end >= 0) face.truncate(end);
  setObject(index, namedFont(font, face));
}

// Text in UTF-16, a piece for each character and an advance for each unit.
// Symbol fonts keep their glyphs in a private range or at their byte codes;
// either way the byte tells what the glyph shows.
DecodedText Player::wideText(const QString& text) const {
  DecodedText out;
  const SymbolFont symbols = state_.font.symbols;
  for (qsizetype i = 0; i < text.size();) {
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const int units = pair ? 2 : 1;
    const char16_t u = text[i].unicode();
    TextPiece piece;
    piece.start = out.text.size();
    piece.bytes = units;
    if (symbols != SymbolFont::None && !pair && (u < 0x100 || (u >= 0xF000 && u <= 0xF0FF))) {
      const char32_t c = symbolCharacter(symbols, uchar(u & 0xFF));
      if (c) out.text += QString::fromUcs4(&c, 1);
    } else {
      out.text += text.mid(i, units);
    }
    piece.length = out.text.size() - piece.start;
    out.pieces.push_back(piece);
    i += units;
  }
  return out;
}

void Player::playEmfText(const EmfRecord& rec, bool wide) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  r.u32();     // graphics mode
  r.skip(8);   // scales of a device that is not ours
  playEmfTextAt(rec, r, wide);
}

void Player::playEmfPolyText(const EmfRecord& rec, bool wide) {
  ByteReader r = rec.params();
  r.skip(16);
  r.u32();
  r.skip(8);
  const uint32_t strings = r.u32();
  if (strings > r.remaining() / 40) throwInvalid();
  for (uint32_t i = 0; i < strings && !exhausted_; ++i) playEmfTextAt(rec, r, wide);
}

// One piece of text as the text records store it: where, what, how, and
// the advance of each character.
void Player::playEmfTextAt(const EmfRecord& rec, ByteReader& r, bool wide) {
  const int x = r.s32(), y = r.s32();
  const uint32_t chars = r.u32(), offString = r.u32(), options = r.u32();
  QRect rect;
  const bool hasRect = !(options & kEtoNoRect);
  if (hasRect) {
    const int left = r.s32(), top = r.s32(), right = r.s32(), bottom = r.s32();
    rect = QRect(QPoint(left, top), QPoint(right, bottom));
  }
  const uint32_t offDx = r.u32();
  if (chars > (1u << 20)) throwInvalid();
  const bool boxed = hasRect && (options & (kEtoOpaque | kEtoClipped));
  const QPoint at(clampWindow(x), clampWindow(y));
  // Glyph numbers of the writer's font cannot be told apart from another
  // font's: only the box behind them is drawn.
  const uint32_t shown = options & emf::kEtoGlyphIndex ? 0 : chars;
  std::vector<int> dx;
  if (offDx != 0 && shown > 0) {
    const bool pairs = options & kEtoPdy;
    const uint64_t count = uint64_t(shown) * (pairs ? 2 : 1);
    if (offDx <= rec.size && count * 4 <= rec.size - offDx) {
      ByteReader advances = rec.at(offDx, count * 4);
      dx.resize(shown);
      for (int& d : dx) {
        d = std::clamp(advances.s32(), -0x1000000, 0x1000000);
        if (pairs) advances.s32();
      }
    }
  }
  const std::vector<int>* spacing = dx.empty() ? nullptr : &dx;
  if (wide) {
    ByteReader text = rec.at(offString, uint64_t(shown) * 2);
    QString s = wideString(text.current() ? text.current() : reinterpret_cast<const uchar*>(""), shown);
    // A terminating zero some writers count in is not text.
    int units = int(shown);
    while (units > 0 && s[units - 1] == QChar(0)) --units;
    s.truncate(units);
    drawText(at, wideText(s), units, spacing, int(options), boxed ? &rect : nullptr);
  } else {
    ByteReader text = rec.at(offString, shown);
    const QByteArray bytes(reinterpret_cast<const char*>(text.current()), qsizetype(shown));
    drawBytes(at, bytes, spacing, int(options), boxed ? &rect : nullptr);
  }
}

}  // namespace codec::wmf
