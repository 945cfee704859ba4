// Text records: fonts chosen among the installed families, and the text laid
// out and drawn at its reference point.

#include "codec/metafile/Player.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

struct Substitute {
  const char* face;
  const char* family;
  bool twin;  // the same advance widths as the face it stands for
};

// Faces metafiles name most, and the installed families that stand in for
// them (metric twins where there is one, so text keeps its layout).
constexpr Substitute kSubstitutes[] = {
    {"Arial", "Liberation Sans", true},
    {"Helvetica", "Liberation Sans", true},
    {"Arial Narrow", "Liberation Sans Narrow", true},
    {"MS Sans Serif", "Liberation Sans", false},
    {"Microsoft Sans Serif", "Liberation Sans", false},
    {"Small Fonts", "Liberation Sans", false},
    {"System", "Liberation Sans", false},
    {"Tahoma", "DejaVu Sans", false},
    {"Verdana", "DejaVu Sans", false},
    {"Times New Roman", "Liberation Serif", true},
    {"Times", "Liberation Serif", true},
    {"MS Serif", "Liberation Serif", false},
    {"Bitstream Vera Sans", "DejaVu Sans", true},
    {"Bitstream Vera Serif", "DejaVu Serif", true},
    {"Bitstream Vera Sans Mono", "DejaVu Sans Mono", true},
    {"Courier New", "Liberation Mono", true},
    {"Courier", "Liberation Mono", true},
    {"Lucida Console", "Liberation Mono", true},
    {"Fixedsys", "Liberation Mono", false},
    {"Terminal", "Liberation Mono", false},
};

// Installed families that show what symbol fonts stand for, best first: a
// serif for Symbol's letters, then fonts with its signs and bracket pieces.
QStringList symbolFamilies(SymbolFont symbols) {
  if (symbols == SymbolFont::Symbol || symbols == SymbolFont::MtExtra)
    return {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Symbola")};
  return {QStringLiteral("Symbola"), QStringLiteral("DejaVu Sans")};
}

// Scripts written right to left or joined are shaped as a whole run.
bool needsShaping(const QString& text) {
  for (const QChar c : text) {
    const QChar::Direction d = c.direction();
    if (d == QChar::DirR || d == QChar::DirAL) return true;
  }
  return false;
}

// Characters that stand upright in vertical writing: the ideographs, kana,
// Hangul and full-width forms. A vertical face draws them turned back, so
// they read upright along a baseline turned downwards.
bool uprightInColumns(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The average width of a face's lowercase letters and space, each as often
// as in English text: the older definition of a font's average character
// width, and the one its metric twins share. A symbol font is measured by
// what it shows on those keys (Symbol's Greek, say).
double lowercaseAverageWidth(const QFont& font, SymbolFont symbols) {
  static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                       56, 17, 4,  49, 56,  71, 31, 10, 18, 3,  18, 2, 166};
  const QFontMetricsF fm(font);
  double sum = 0, weights = 0;
  for (int i = 0; i < 27; ++i) {
    const uchar key = i < 26 ? uchar('a' + i) : uchar(' ');
    const char32_t c = symbolCharacter(symbols, key);
    if (c == 0) continue;
    sum += kWeights[i] * fm.horizontalAdvance(QString::fromUcs4(&c, 1));
    weights += kWeights[i];
  }
  return weights > 0 ? sum / weights : 0;
}

}  // namespace

void Player::playTextOut(ByteReader& r) {
  const int length = r.u16();
  QByteArray text(reinterpret_cast<const char*>(r.take(size_t(length))), length);
  if (length & 1) r.skip(std::min<size_t>(1, r.remaining()));
  const int y = r.s16(), x = r.s16();
  drawBytes(QPoint(x, y), text, nullptr, 0, nullptr);
}

void Player::playExtTextOut(ByteReader& r) {
  const int y = r.s16(), x = r.s16();
  const int length = r.u16();
  const int options = r.u16();
  QRect rect;
  const bool hasRect = options & (kEtoOpaque | kEtoClipped);
  if (hasRect) {
    const int left = r.s16(), top = r.s16(), right = r.s16(), bottom = r.s16();
    rect = QRect(QPoint(left, top), QPoint(right, bottom));
  }
  QByteArray text(reinterpret_cast<const char*>(r.take(size_t(length))), length);
  if (length & 1) r.skip(std::min<size_t>(1, r.remaining()));
  // The spacing array is optional; writers that leave it out still produce
  // a usable record.
  std::vector<int> dx;
  // With kEtoPdy each advance comes with a vertical one, which is not drawn.
  const bool pairs = options & kEtoPdy;
  if (length > 0 && r.has(size_t(length) * (pairs ? 4 : 2))) {
    dx.resize(size_t(length));
    for (int& d : dx) {
      d = r.s16();
      if (pairs) r.s16();
    }
  }
  drawBytes(QPoint(x, y), text, dx.empty() ? nullptr : &dx, options, hasRect ? &rect : nullptr);
}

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
  font = namedFont(font, decoder_.decodeFace(QByteArray(face, qsizetype(length)), font.charset));
  addObject(font);
}

// ---------------------------------------------------------------------------
// Text

Player::FaceChoice Player::family(const QString& face, int pitchAndFamily) {
  const QString key = face + QChar(0xFFFF) + QString::number(pitchAndFamily);
  const auto cached = families_.constFind(key);
  if (cached != families_.constEnd()) return *cached;
  FaceChoice result;
  // Some writers name a list of faces, best first.
  for (const QString& part : face.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString name = part.trimmed();
    for (const Substitute& s : kSubstitutes) {
      if (name.compare(QLatin1String(s.face), Qt::CaseInsensitive) == 0 &&
          QFontDatabase::hasFamily(QString::fromLatin1(s.family))) {
        result = {QString::fromLatin1(s.family), s.twin};
        break;
      }
    }
    if (result.family.isEmpty() && !name.isEmpty() && QFontDatabase::hasFamily(name)) result = {name, true};
    if (!result.family.isEmpty()) break;
  }
  if (result.family.isEmpty()) {
    const int familyBits = pitchAndFamily & 0xF0;
    if (familyBits == kFfRoman)
      result.family = QStringLiteral("Liberation Serif");
    else if (familyBits == kFfModern || (pitchAndFamily & 0x03) == kFixedPitch)
      result.family = QStringLiteral("Liberation Mono");
    else
      result.family = QStringLiteral("Liberation Sans");
  }
  families_.insert(key, result);
  return result;
}

QFont Player::makeFont() {
  const Mapping m = mapping();
  const double xScale = m.xScale(), yScale = m.yScale();
  if (fontCached_ && cachedSpec_ == state_.font && cachedSx_ == xScale && cachedSy_ == yScale) return cachedFont_;
  const FontSpec& desc = state_.font;
  const FaceChoice face = family(desc.face, desc.pitchAndFamily);
  QFont font(face.family);
  if (desc.symbols != SymbolFont::None) font.setFamilies(symbolFamilies(desc.symbols));
  const int familyBits = desc.pitchAndFamily & 0xF0;
  font.setStyleHint(familyBits == kFfRoman    ? QFont::Serif
                    : familyBits == kFfModern ? QFont::TypeWriter
                                              : QFont::SansSerif);
  const double scale = yScale;
  // Zero asks for the default size: twelve points.
  double pixels = desc.height == 0 ? frame_.unitsPerInch / 6.0 * scale : std::abs(desc.height) * scale;
  if (desc.height > 0) {
    // A positive height is the whole cell, internal leading included.
    QFont probe(font);
    probe.setPixelSize(100);
    const QFontMetricsF fm(probe);
    const double cell = fm.ascent() + fm.descent();
    if (cell > 0) pixels = pixels * 100 / cell;
  }
  font.setPixelSize(int(std::clamp(std::lround(std::min(pixels, double(kMaxFontPixels))), 1L, long(kMaxFontPixels))));
  if (desc.weight > 0) font.setWeight(QFont::Weight(std::clamp(desc.weight, 1, 1000)));
  font.setItalic(desc.italic);
  font.setUnderline(desc.underline);
  font.setStrikeOut(desc.strikeOut);
  if (desc.quality == kNonAntialiasedQuality) font.setStyleStrategy(QFont::NoAntialias);
  if (desc.width != 0) {
    // The width asked for is an average character width, which writers
    // measure their own ways. Close to the height, it was measured against
    // the height, as free drawing programs write it: a width equal to the
    // height is the natural face, and they lay their text out that way.
    // Otherwise it is the recording system's average, of the face named:
    // near that of the face drawn (the named face, its metric twin, or
    // what a symbol font's keys show) it is the face at its natural width,
    // and clearly away from it asks for a condensed or expanded face,
    // stretched from the average as the recording system would. A stand-in
    // of the same kind has its own widths, so only a width far from its
    // average says the named face was condensed or expanded.
    const double wanted = std::abs(desc.width * xScale);
    const double average = lowercaseAverageWidth(font, desc.symbols);
    const double em = font.pixelSize();
    const bool comparable = face.faithful || desc.symbols != SymbolFont::None;
    auto nearAverage = [&](double low, double high) { return wanted >= low * average && wanted <= high * average; };
    double stretch = 1;
    if (average <= 0 || nearAverage(0.85, 1.18))
      stretch = 1;
    else if (wanted >= 0.75 * em && wanted <= 1.25 * em)
      stretch = wanted / em;
    else if (!comparable && nearAverage(0.6, 1.6))
      stretch = 1;
    else
      stretch = wanted / average;
    if (stretch != 1) font.setStretch(int(std::clamp(std::lround(100 * stretch), 1L, 4000L)));
  }
  fontCached_ = true;
  cachedSpec_ = desc;
  cachedSx_ = xScale;
  cachedSy_ = yScale;
  cachedFont_ = font;
  return font;
}

void Player::drawBytes(QPoint at, QByteArray bytes, const std::vector<int>* dx, int options, const QRect* rect) {
  // A terminating zero some writers count in is not text.
  while (!bytes.isEmpty() && bytes.back() == '\0') bytes.chop(1);
  const DecodedText decoded =
      bytes.isEmpty() ? DecodedText{} : decoder_.decode(bytes, state_.font.charset, state_.font.symbols);
  drawText(at, decoded, int(bytes.size()), dx, options, rect);
}

void Player::drawText(QPoint at, const DecodedText& decoded, int units, const std::vector<int>* dx, int options,
                      const QRect* rect) {
  const bool updateCp = state_.textAlign & kTaUpdateCp;
  const QPoint logical = updateCp ? state_.current : at;
  const Mapping m = mapping();
  const QPointF origin = toDeviceF(logical.x(), logical.y());

  if (rect && (options & kEtoOpaque) && !measuring_) {
    const QRect box = deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom());
    if (reach(box, areaWork(box))) {
      painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter_->fillRect(box, QColor(state_.bkColor));
    }
  } else if (rect && (options & kEtoOpaque)) {
    reach(deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom()), 0);
  }
  if (units == 0) return;
  if (evidence_ && state_.font.height != 0)
    UnitEvidence::add(evidence_->textHeights, std::abs(state_.font.height * m.sy));
  const QString& text = decoded.text;

  // Layout in device pixels, relative to the reference point, before rotation.
  QFont font;
  double ascent, descent, width;
  if (fontsAvailable_) {
    font = makeFont();
    const QFontMetricsF fm(font);
    ascent = fm.ascent();
    descent = fm.descent();
    width = fm.horizontalAdvance(text);
  } else {
    // Without a font database only the extent can be guessed.
    const double px = std::max(1.0, std::abs((state_.font.height ? state_.font.height : 12) * m.yScale()));
    ascent = px * 0.8;
    descent = px * 0.2;
    width = px * 0.5 * double(decoded.pieces.size());
  }
  // The spacing array has an advance for each byte (or each UTF-16 unit); a
  // character of several advances by their sum.
  std::vector<double> positions;
  if (dx && dx->size() >= size_t(units)) {
    positions.reserve(decoded.pieces.size());
    double x = 0;
    size_t byte = 0;
    for (const TextPiece& piece : decoded.pieces) {
      positions.push_back(x);
      for (int k = 0; k < piece.bytes && byte < dx->size(); ++k) x += (*dx)[byte++] * m.xScale();
    }
    width = x;
  } else if (state_.font.vertical && fontsAvailable_) {
    // Set in columns, each character is placed on its own.
    const QFontMetricsF fm(font);
    positions.reserve(decoded.pieces.size());
    double x = 0;
    for (const TextPiece& piece : decoded.pieces) {
      positions.push_back(x);
      x += fm.horizontalAdvance(text.mid(piece.start, piece.length));
    }
    width = x;
  }
  double left = 0;
  switch (state_.textAlign & kTaHorizontalMask) {
    case kTaRight: left = -width; break;
    case kTaCenter: left = -width / 2; break;
    default: break;
  }
  double baseline = ascent;
  switch (state_.textAlign & kTaVerticalMask) {
    case kTaBottom: baseline = -descent; break;
    case kTaBaseline: baseline = 0; break;
    default: break;
  }
  // A turning world transform turns the baseline along with everything else.
  const double angle = state_.font.escapement / 10.0 +
                       (m.axisAligned() ? 0.0 : std::atan2(-m.shy, m.sx) * 180 / std::numbers::pi);
  if (updateCp) {
    // The current position moves along the baseline, which escapement turns.
    const int h = state_.textAlign & kTaHorizontalMask;
    const double advance = h == kTaRight ? -width : h == kTaCenter ? 0 : width;
    const double radians = angle * std::numbers::pi / 180;
    const double dxDevice = advance * std::cos(radians), dyDevice = -advance * std::sin(radians);
    auto moved = [](int from, double by) { return clampWindow(int64_t(from) + toInt(by)); };
    if (m.axisAligned() && m.sx != 0 && m.sy != 0) {
      state_.current = QPoint(moved(state_.current.x(), dxDevice / m.sx), moved(state_.current.y(), dyDevice / m.sy));
    } else if (const double det = m.det(); det != 0) {
      // Back to logical units through the inverse of the turned mapping.
      const double lx = (m.sy * dxDevice - m.shx * dyDevice) / det, ly = (m.sx * dyDevice - m.shy * dxDevice) / det;
      state_.current = QPoint(moved(state_.current.x(), lx), moved(state_.current.y(), ly));
    }
  }

  QTransform placement;
  placement.translate(origin.x(), origin.y());
  placement.rotate(-angle);
  const QRectF cell(left, baseline - ascent, std::max(width, 0.0), ascent + descent);
  const QRect box = placement.mapRect(cell).toAlignedRect();
  // Large glyphs are filled as outlines, each as costly as its square.
  const uint64_t glyphArea = uint64_t(std::ceil(std::min(ascent + descent, double(kMaxFontPixels))));
  const uint64_t canvasArea = uint64_t(canvas_.width()) * uint64_t(canvas_.height());
  const uint64_t work =
      areaWork(box) + uint64_t(decoded.pieces.size()) * std::min(canvasArea, glyphArea * glyphArea);
  if (!reach(box.isEmpty() ? QRect(box.topLeft(), QSize(1, 1)) : box, work)) return;
  if (!fontsAvailable_) return;

  painter_->save();
  if (rect && (options & kEtoClipped)) {
    const QRegion limit(deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom()));
    painter_->setClipRegion(state_.clip ? *state_.clip & limit : limit);
  }
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setBackgroundMode(Qt::TransparentMode);
  painter_->setTransform(placement);
  if (state_.bkMode == kOpaque) painter_->fillRect(cell, QColor(state_.bkColor));
  painter_->setFont(font);
  painter_->setPen(QColor(state_.textColor));
  if (positions.empty() || needsShaping(text)) {
    painter_->drawText(QPointF(left, baseline), text);
  } else {
    const QFontMetricsF fm(font);
    for (size_t i = 0; i < decoded.pieces.size(); ++i) {
      const TextPiece& piece = decoded.pieces[i];
      if (piece.length == 0) continue;
      const QString glyphs = text.mid(piece.start, piece.length);
      if (state_.font.vertical && uprightInColumns(glyphs.toUcs4().value(0))) {
        // Turned back upright, centred in its place along the baseline.
        const double advance = (i + 1 < positions.size() ? positions[i + 1] : width) - positions[i];
        const double own = fm.horizontalAdvance(glyphs);
        painter_->save();
        painter_->translate(left + positions[i] + advance / 2, baseline - (ascent - descent) / 2);
        painter_->rotate(-90);
        painter_->drawText(QPointF(-own / 2, (ascent - descent) / 2), glyphs);
        painter_->restore();
      } else {
        // Characters the writer advanced by nothing were shaped into one
        // glyph with the one before (a ligature): drawn together, they are
        // shaped alike here.
        QString run = glyphs;
        size_t next = i + 1;
        auto advanceOf = [&](size_t k) { return (k + 1 < positions.size() ? positions[k + 1] : width) - positions[k]; };
        while (next < decoded.pieces.size() && next < positions.size() && advanceOf(next) == 0) {
          run += text.mid(decoded.pieces[next].start, decoded.pieces[next].length);
          ++next;
        }
        painter_->drawText(QPointF(left + positions[i], baseline), run);
        i = next - 1;
      }
    }
  }
  painter_->restore();
}

}  // namespace codec::wmf
