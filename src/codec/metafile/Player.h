#pragma once
// The record player: keeps a device context of its own (objects, selections,
// mapping, clipping, saved states) and paints each drawing record with
// QPainter in picture pixels.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "codec/metafile/ByteReader.h"
#include "codec/metafile/Dib.h"
#include "codec/metafile/Records.h"
#include "codec/metafile/TextDecoder.h"

namespace codec::wmf {

// Calls onRecord(function, parameters) for each record before the end record.
// The framing is checked as it goes: a record shorter than its own header or
// longer than what is left is a malformed picture, so the walk can neither
// stand still nor run past the data. onRecord returns false to stop early.
template <class F>
void walkRecords(const uchar* data, size_t size, F&& onRecord) {
  size_t offset = 0;
  while (offset < size) {
    if (size - offset < 6) throwInvalid();
    const uchar* p = data + offset;
    const uint32_t words = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    const uint16_t function = uint16_t(p[4] | (p[5] << 8));
    if (words < 3 || words > (size - offset) / 2) throwInvalid();
    if (function == kEof) return;
    ByteReader params(p + 6, size_t(words) * 2 - 6);
    if (!onRecord(function, params)) return;
    offset += size_t(words) * 2;
  }
}

struct PenSpec {
  int style = kPsSolid;
  int width = 0;  // logical units; 0 is one pixel whatever the mapping
  QRgb color = qRgb(0, 0, 0);
};

struct BrushSpec {
  int style = kBsSolid;
  int hatch = 0;
  QRgb color = qRgb(255, 255, 255);
  QImage pattern;
};

struct FontSpec {
  int height = 0;  // < 0: character height, > 0: cell height, 0: default
  int width = 0;
  int escapement = 0;  // tenths of a degree, counterclockwise
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 0;
  int quality = 0;
  int pitchAndFamily = 0;
  QString face;
  SymbolFont symbols = SymbolFont::None;
  bool vertical = false;  // a face for text in columns
  bool operator==(const FontSpec&) const = default;
};

struct PaletteSpec {
  QList<QRgb> colors;
};

// Regions only hold their slot: clipping to them is not played.
struct RegionSpec {};

using DcObject = std::variant<std::monostate, PenSpec, BrushSpec, FontSpec, PaletteSpec, RegionSpec>;

// What a plain metafile's drawing says about the size of its units, in
// pixels at one unit a pixel: the heights of the text it writes, the widths
// of its pens, and the scale its bitmaps are drawn at. A few thousand of
// each tell as much as all of them.
struct UnitEvidence {
  static constexpr size_t kEnough = 4096;
  std::vector<double> textHeights;
  std::vector<double> penWidths;
  std::vector<double> bitmapScales;  // pixels drawn per pixel of the bitmap
  static void add(std::vector<double>& to, double value) {
    if (to.size() < kEnough && std::isfinite(value) && value > 0) to.push_back(value);
  }
};

// How the picture is framed before any record runs.
struct Frame {
  QSize size{1, 1};               // the picture, in pixels
  bool windowFromBounds = false;  // placeable: the bounding box is the window
  QRect bounds;                   // placeable bounding box, logical units
  QSizeF viewport;                // otherwise: the pixels the first window extent spans
  int unitsPerInch = 96;          // logical units an inch, for default sizes
  QPoint offset;                  // device shift when the picture is sized by what is drawn
  // The picture drawn larger or smaller than the size above, by these factors
  // across and down: everything framed as above, then scaled.
  double zoomX = 1, zoomY = 1;
};

class Player {
 public:
  Player(const uchar* records, size_t size, int objectCount, const Frame& frame);

  // Plays every record without painting and returns the device-space box of
  // everything that would be drawn (none if nothing is).
  std::optional<QRect> measure();

  // Measures as above, and notes what the drawing says about its units.
  std::optional<QRect> survey(UnitEvidence& evidence);

  // Plays every record onto the picture.
  void paint(QImage& picture);

  // Whether painting combined pixels with raster operations, which do not
  // keep the picture's unused top byte.
  bool usedRasterOperations() const { return rasterOperations_; }

 private:
  struct Mapping {
    double sx = 1, sy = 1, tx = 0, ty = 0;
  };

  struct DcState {
    PenSpec pen;
    BrushSpec brush;
    FontSpec font;
    QList<QRgb> palette;
    QRgb textColor = qRgb(0, 0, 0);
    QRgb bkColor = qRgb(255, 255, 255);
    int bkMode = kOpaque;
    int textAlign = 0;
    int polyFill = kAlternate;
    int rop2 = kR2CopyPen;
    int stretchMode = 1;
    int mapMode = kMmText;
    QPoint windowOrg{0, 0};
    QPoint windowExt{1, 1};
    bool windowExtSet = false;
    QPoint viewportOrg{0, 0};
    QPoint viewportExt{1, 1};
    QPoint current{0, 0};
    std::optional<QRegion> clip;  // device space; none means the whole picture
  };

  void run();
  bool play(uint16_t function, ByteReader& r);

  // Objects.
  void addObject(DcObject object);
  const DcObject& objectAt(int index) const;
  void checkIndex(int index) const;
  void selectObject(int index);
  void deleteObject(int index);

  // Mapping.
  Mapping mapping() const;
  QPointF toDeviceF(double x, double y) const;
  QPoint toDevice(int x, int y) const;
  QRect deviceBox(int left, int top, int right, int bottom) const;
  QRgb colorRef(uint32_t value) const;

  // Painting.
  bool reach(QRect box, uint64_t work);
  bool charge(uint64_t work);
  uint64_t areaWork(QRect box) const;
  uint64_t edgeWork(std::vector<std::pair<int, int>>& events) const;
  void addEdge(std::vector<std::pair<int, int>>& events, int y0, int y1, int margin) const;
  uint64_t strokeWork(const QPolygon& points, bool closed) const;
  uint64_t fillWork(const std::vector<const QPolygon*>& polygons) const;
  int penPixels() const;
  int penMargin() const;
  void notePen();
  bool hasPen() const;
  bool preparePen(bool stroke, bool fill);
  QPen makePen() const;
  QBrush makeBrush() const;
  void applyClip();
  void setCompositionMode(QPainter::CompositionMode mode);

  void drawLine(QPoint from, QPoint to);
  void drawPolyline(const QPolygon& points);
  void drawPolygon(const QPolygon& points);
  void drawPolyPolygon(const std::vector<QPolygon>& polygons);
  enum class Shape { Rectangle, Ellipse, RoundRect, Arc, Pie, Chord };
  void drawShape(Shape shape, int left, int top, int right, int bottom, QPoint radialStart = {},
                 QPoint radialEnd = {}, QSize corner = {});
  void setPixel(QPoint at, QRgb color);
  void drawText(QPoint at, QByteArray bytes, const std::vector<int>* dx, int options, const QRect* rect);
  void blit(uint32_t rop, QRect dest, const QImage* source, QRect sourceRect);

  // Text.
  QFont makeFont();
  QString family(const QString& face, int pitchAndFamily);

  // Records with more to read than a couple of numbers.
  void playPolygon(ByteReader& r, bool closed);
  void playPolyPolygon(ByteReader& r);
  void playTextOut(ByteReader& r);
  void playExtTextOut(ByteReader& r);
  void playStretchDib(ByteReader& r);
  void playDibStretchBlt(ByteReader& r);
  void playDibBitBlt(ByteReader& r);
  void playSetDibToDev(ByteReader& r);
  void playDibCreatePatternBrush(ByteReader& r);
  void playCreateFont(ByteReader& r);
  void playCreatePalette(ByteReader& r);
  void playRestoreDc(int which);
  QImage decodeBitmap(const Dib& dib);
  void blitFromCanvas(uint32_t rop, QRect dest, QRect sourceLogical);
  void blitDib(uint32_t rop, QRect dest, ByteReader& dib, int colorUsage, int xSrc, int ySrc, int wSrc,
               int hSrc, bool sourceFromBottom);

  const uchar* records_;
  size_t size_;
  int headerObjects_;
  Frame frame_;

  std::vector<DcObject> objects_;
  const DcObject empty_;
  std::set<int> freed_;  // free slots below fresh_
  int fresh_ = 0;        // every slot from here up has never been used
  DcState state_;
  std::vector<DcState> saved_;

  bool measuring_ = true;
  UnitEvidence* evidence_ = nullptr;  // while surveying
  bool fontsAvailable_ = false;
  int64_t x0_ = 0, y0_ = 0, x1_ = -1, y1_ = -1;  // measured box, inclusive
  bool drewSomething_ = false;

  QPainter* painter_ = nullptr;
  QImage* picture_ = nullptr;
  QRect canvas_;
  uint64_t work_ = 0;
  uint64_t budget_ = 0;
  bool exhausted_ = false;
  bool rasterOperations_ = false;

  bool fontCached_ = false;
  FontSpec cachedSpec_;
  double cachedSx_ = 0, cachedSy_ = 0;
  QFont cachedFont_;
  QHash<QString, QString> families_;
  TextDecoder decoder_;
};

}  // namespace codec::wmf
