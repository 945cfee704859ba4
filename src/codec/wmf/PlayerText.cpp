// Text records: fonts chosen among the installed families, and the text laid
// out and drawn at its reference point.

#include "codec/wmf/Player.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "codec/wmf/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

// Text in a metafile is 8-bit; the western code page is by far the most
// common, and differs from Latin-1 only in 0x80..0x9F.
QString decodeText(const QByteArray& bytes) {
  static constexpr char16_t k1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString text(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const uchar c = uchar(bytes[i]);
    text[i] = c >= 0x80 && c < 0xA0 ? QChar(k1252[c - 0x80]) : QChar(c);
  }
  return text;
}

struct Substitute {
  const char* face;
  const char* family;
};

// Faces metafiles name most, and the installed families that stand in for
// them (metric twins where there is one, so text keeps its layout).
constexpr Substitute kSubstitutes[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Small Fonts", "Liberation Sans"},
    {"System", "Liberation Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Lucida Console", "Liberation Mono"},
    {"Fixedsys", "Liberation Mono"},
    {"Terminal", "Liberation Mono"},
    {"Symbol", "Standard Symbols PS"},
};

}  // namespace

// The record holds a byte count, the bytes, one pad byte when the count is odd, then y before x.
// No spacing, options or rectangle are passed, so drawText lays the text out by font metrics
// alone.
void Player::playTextOut(ByteReader& r) {
  const int length = r.u16();
  QByteArray text(reinterpret_cast<const char*>(r.take(size_t(length))), length);
  // The pad keeps y and x on the 16-bit word after the text, and the skip is limited to what
  // remains, so a record cut short after the text skips nothing.
  if (length & 1) r.skip(std::min<size_t>(1, r.remaining()));
  const int y = r.s16(), x = r.s16();
  drawText(QPoint(x, y), text, nullptr, 0, nullptr);
}

// Unlike playTextOut, the point comes first. The rectangle is present only when the opaque or
// clipped option is set, and the spacing array follows the padded text.
void Player::playExtTextOut(ByteReader& r) {
  const int y = r.s16(), x = r.s16();
  const int length = r.u16();
  const int options = r.u16();
  QRect rect;
  const bool hasRect = options & (kEtoOpaque | kEtoClipped);
  if (hasRect) {
    const int left = r.s16(), top = r.s16(), right = r.s16(), bottom = r.s16();
    // Building the rectangle from its two corners means right() and bottom() in drawText return
    // exactly the values read here.
    rect = QRect(QPoint(left, top), QPoint(right, bottom));
  }
  QByteArray text(reinterpret_cast<const char*>(r.take(size_t(length))), length);
  if (length & 1) r.skip(std::min<size_t>(1, r.remaining()));
  // The spacing array is optional; writers that leave it out still produce
  // a usable record.
  std::vector<int> dx;
  // The array is read only if a full 16-bit entry per byte remains, so a partial array is ignored.
  // For example, 5 bytes need 10 remaining bytes, and with 8 left dx stays empty.
  if (length > 0 && r.has(size_t(length) * 2)) {
    dx.resize(size_t(length));
    for (int& d : dx) d = r.s16();
  }
  // An empty dx is passed as null so drawText falls back to the font's own advances.
  drawText(QPoint(x, y), text, dx.empty() ? nullptr : &dx, options, hasRect ? &rect : nullptr);
}

// Orientation and the two precision bytes are read and discarded so that every later field stays
// aligned, and the finished spec goes to addObject.
void Player::playCreateFont(ByteReader& r) {
  FontSpec font;
  font.height = r.s16();
  font.width = r.s16();
  font.escapement = r.s16();
  r.s16();  // orientation: each glyph's own angle, not drawn
  font.weight = r.s16();
  font.italic = r.u8();
  font.underline = r.u8();
  font.strikeOut = r.u8();
  font.charset = r.u8();
  r.u8();  // output precision
  r.u8();  // clip precision
  font.quality = r.u8();
  font.pitchAndFamily = r.u8();
  // The face name runs to its terminating zero, at most 32 bytes; some
  // writers stop the record short of the full 32.
  const size_t available = std::min<size_t>(32, r.remaining());
  const char* face = reinterpret_cast<const char*>(r.current());
  size_t length = 0;
  while (length < available && face[length] != 0) ++length;
  font.face = decodeText(QByteArray(face, qsizetype(length))).trimmed();
  addObject(font);
}

// ---------------------------------------------------------------------------
// Text

QString Player::family(const QString& face, int pitchAndFamily) {
  // The separator keeps keys distinct: without it, face "Arial1" with value 2 and face "Arial"
  // with value 12 would both give "Arial12".
  const QString key = face + QChar(0xFFFF) + QString::number(pitchAndFamily);
  const auto cached = families_.constFind(key);
  if (cached != families_.constEnd()) return *cached;
  QString result;
  // The first matching substitute wins over the face itself, so "Arial" becomes Liberation Sans
  // when that family is installed, even if Arial is installed too.
  for (const Substitute& s : kSubstitutes) {
    if (face.compare(QLatin1String(s.face), Qt::CaseInsensitive) == 0 &&
        QFontDatabase::hasFamily(QString::fromLatin1(s.family))) {
      result = QString::fromLatin1(s.family);
      break;
    }
  }
  if (result.isEmpty() && !face.isEmpty() && QFontDatabase::hasFamily(face)) result = face;
  // The fallback is picked from the family bits, and fixed pitch alone also selects the mono
  // family. These fallback names are not checked against the font database.
  if (result.isEmpty()) {
    const int familyBits = pitchAndFamily & 0xF0;
    if (familyBits == kFfRoman)
      result = QStringLiteral("Liberation Serif");
    else if (familyBits == kFfModern || (pitchAndFamily & 0x03) == kFixedPitch)
      result = QStringLiteral("Liberation Mono");
    else
      result = QStringLiteral("Liberation Sans");
  }
  // Fallbacks are cached too, so each key queries the font database only once per Player.
  families_.insert(key, result);
  return result;
}

// The last font is reused while the spec and both scale factors are unchanged. Letter spacing is
// applied outside the cache, so a change in charExtra never rebuilds the font.
QFont Player::makeFont() {
  const Mapping m = mapping();
  if (fontCached_ && cachedSpec_ == state_.font && cachedSx_ == m.sx && cachedSy_ == m.sy) {
    QFont f = cachedFont_;
    f.setLetterSpacing(QFont::AbsoluteSpacing, state_.charExtra * std::abs(m.sx));
    return f;
  }
  const FontSpec& desc = state_.font;
  QFont font(family(desc.face, desc.pitchAndFamily));
  const int familyBits = desc.pitchAndFamily & 0xF0;
  font.setStyleHint(familyBits == kFfRoman    ? QFont::Serif
                    : familyBits == kFfModern ? QFont::TypeWriter
                                              : QFont::SansSerif);
  // The magnitude is used, so a flipped mapping still gives a positive size.
  const double scale = std::abs(m.sy);
  // Zero asks for the default size: twelve points.
  double pixels = desc.height == 0 ? frame_.unitsPerInch / 6.0 * scale : std::abs(desc.height) * scale;
  // A negative height is the character height and is used directly as the pixel size. A positive
  // one is rescaled through a 100 px probe: if the probe's cell is 115 px, a 23 px request becomes
  // 20 px.
  if (desc.height > 0) {
    // A positive height is the whole cell, internal leading included.
    QFont probe(font);
    probe.setPixelSize(100);
    const QFontMetricsF fm(probe);
    const double cell = fm.ascent() + fm.descent();
    if (cell > 0) pixels = pixels * 100 / cell;
  }
  // Taking min before lround keeps a huge size from overflowing the integer conversion. The result
  // always lies between 1 and kMaxFontPixels.
  font.setPixelSize(int(std::clamp(std::lround(std::min(pixels, double(kMaxFontPixels))), 1L, long(kMaxFontPixels))));
  // A weight of zero leaves the family's default weight in place.
  if (desc.weight > 0) font.setWeight(QFont::Weight(std::clamp(desc.weight, 1, 1000)));
  font.setItalic(desc.italic);
  font.setUnderline(desc.underline);
  font.setStrikeOut(desc.strikeOut);
  if (desc.quality == kNonAntialiasedQuality) font.setStyleStrategy(QFont::NoAntialias);
  // For example, a wanted width of 8 px against a natural 10 px gives a stretch of 80, clamped to
  // the range 1 to 4000.
  if (desc.width != 0) {
    // The average character width asked for, as a stretch of the natural one.
    const double wanted = std::abs(desc.width * m.sx);
    const double natural = QFontMetricsF(font).averageCharWidth();
    if (natural > 0) font.setStretch(int(std::clamp(std::lround(100 * wanted / natural), 1L, 4000L)));
  }
  // The font is cached before letter spacing is set, so cachedFont_ carries none.
  fontCached_ = true;
  cachedSpec_ = desc;
  cachedSx_ = m.sx;
  cachedSy_ = m.sy;
  cachedFont_ = font;
  font.setLetterSpacing(QFont::AbsoluteSpacing, state_.charExtra * std::abs(m.sx));
  return font;
}

// The text is placed at a reference point, with any opaque box filled first. It is then measured
// and aligned, and the current position is advanced. Finally the work is charged through reach,
// and the text is painted only if reach allows it and fonts are available.
void Player::drawText(QPoint at, QByteArray bytes, const std::vector<int>* dx, int options, const QRect* rect) {
  // A terminating zero some writers count in is not text.
  while (!bytes.isEmpty() && bytes.back() == '\0') bytes.chop(1);
  // With update-current-position set, the record's own point is ignored and state_.current is used
  // instead.
  const bool updateCp = state_.textAlign & kTaUpdateCp;
  const QPoint logical = updateCp ? state_.current : at;
  const Mapping m = mapping();
  const QPointF origin = toDeviceF(logical.x(), logical.y());

  // While measuring, the box is still passed to reach, with zero work, and nothing is painted.
  if (rect && (options & kEtoOpaque) && !measuring_) {
    const QRect box = deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom());
    if (reach(box, areaWork(box))) {
      painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter_->fillRect(box, QColor(state_.bkColor));
    }
  } else if (rect && (options & kEtoOpaque)) {
    reach(deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom()), 0);
  }
  // Text that is empty after trimming still gets its opaque box.
  if (bytes.isEmpty()) return;
  const QString text = decodeText(bytes);

  // Layout in device pixels, relative to the reference point, before rotation.
  QFont font;
  double ascent, descent, width;
  std::vector<double> positions;
  if (fontsAvailable_) {
    font = makeFont();
    const QFontMetricsF fm(font);
    ascent = fm.ascent();
    descent = fm.descent();
    width = fm.horizontalAdvance(text);
  } else {
    // Without a font database only the extent can be guessed.
    const double px = std::max(1.0, std::abs((state_.font.height ? state_.font.height : 12) * m.sy));
    ascent = px * 0.8;
    descent = px * 0.2;
    width = px * 0.5 * text.size();
  }
  // Spacing is used only when there is an entry for every character. The positions are cumulative:
  // dx {10, 12} at an sx of 2 gives positions 0 and 20 and a width of 44.
  if (dx && dx->size() >= size_t(text.size())) {
    positions.reserve(size_t(text.size()));
    double x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      positions.push_back(x);
      x += (*dx)[size_t(i)] * std::abs(m.sx);
    }
    width = x;
  }
  double left = 0;
  switch (state_.textAlign & kTaHorizontalMask) {
    case kTaRight: left = -width; break;
    case kTaCenter: left = -width / 2; break;
    default: break;
  }
  // Top alignment, the default, puts the baseline one ascent below the reference point.
  double baseline = ascent;
  switch (state_.textAlign & kTaVerticalMask) {
    case kTaBottom: baseline = -descent; break;
    case kTaBaseline: baseline = 0; break;
    default: break;
  }
  // The width is converted back to logical units. Right alignment moves the current position back,
  // center leaves it, and a negative sx reverses the direction.
  if (updateCp && std::abs(m.sx) > 0) {
    const int advance = int(std::lround(std::clamp(width / std::abs(m.sx), -kCoordLimit, kCoordLimit)));
    const int sign = m.sx < 0 ? -1 : 1;
    const int h = state_.textAlign & kTaHorizontalMask;
    const int delta = h == kTaRight ? -advance : h == kTaCenter ? 0 : advance;
    state_.current.setX(clampWindow(int64_t(state_.current.x()) + int64_t(sign) * delta));
  }

  QTransform placement;
  placement.translate(origin.x(), origin.y());
  // Escapement is in tenths of a degree; it is negated because device y grows downward.
  placement.rotate(-state_.font.escapement / 10.0);
  const QRectF cell(left, baseline - ascent, std::max(width, 0.0), ascent + descent);
  const QRect box = placement.mapRect(cell).toAlignedRect();
  // Large glyphs are filled as outlines, each as costly as its square.
  const uint64_t glyphArea = uint64_t(std::ceil(std::min(ascent + descent, double(kMaxFontPixels))));
  const uint64_t canvasArea = uint64_t(canvas_.width()) * uint64_t(canvas_.height());
  const uint64_t work = areaWork(box) + uint64_t(text.size()) * std::min(canvasArea, glyphArea * glyphArea);
  // An empty box is charged as 1×1 so that reach still sees where the text sits.
  if (!reach(box.isEmpty() ? QRect(box.topLeft(), QSize(1, 1)) : box, work)) return;
  // Without a font database, only measuring and the current-position update take place.
  if (!fontsAvailable_) return;

  painter_->save();
  // The clipped option narrows any existing clip to the rectangle rather than replacing it.
  if (rect && (options & kEtoClipped)) {
    const QRegion limit(deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom()));
    painter_->setClipRegion(state_.clip ? *state_.clip & limit : limit);
  }
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setBackgroundMode(Qt::TransparentMode);
  painter_->setTransform(placement);
  // The background cell is filled in the rotated frame, so it turns with the text.
  if (state_.bkMode == kOpaque) painter_->fillRect(cell, QColor(state_.bkColor));
  painter_->setFont(font);
  painter_->setPen(QColor(state_.textColor));
  // With a spacing array, each character is drawn at its own position instead of the font's
  // advances.
  if (positions.empty()) {
    painter_->drawText(QPointF(left, baseline), text);
  } else {
    for (qsizetype i = 0; i < text.size(); ++i)
      painter_->drawText(QPointF(left + positions[size_t(i)], baseline), QString(text[i]));
  }
  painter_->restore();
}

}  // namespace codec::wmf
