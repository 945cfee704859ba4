#pragma once
// The record player: keeps a device context of its own (objects, selections,
// mapping, clipping, saved states) and paints each drawing record with
// QPainter in picture pixels.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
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

// One record of an enhanced metafile: its type and all its bytes, the type
// and size that start it included, as its offsets count from its start.
struct EmfRecord {
  uint32_t type = 0;
  const uchar* data = nullptr;
  size_t size = 0;
  // What follows the type and size.
  ByteReader params() const { return ByteReader(data + 8, size - 8); }
  // `count` bytes at `offset` from the start; a range outside the record is
  // a malformed picture.
  ByteReader at(uint64_t offset, uint64_t count) const {
    if (offset > size || count > size - offset) throwInvalid();
    return ByteReader(data + offset, size_t(count));
  }
};

// Calls onRecord(record) for each record of an enhanced metafile after its
// header, up to the end record, checking the framing as walkRecords does.
template <class F>
void walkEmfRecords(const uchar* data, size_t size, F&& onRecord) {
  size_t offset = 0;
  bool first = true;
  while (offset < size) {
    if (size - offset < 8) throwInvalid();
    const uchar* p = data + offset;
    auto u32 = [](const uchar* q) {
      return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    const uint32_t type = u32(p), length = u32(p + 4);
    if (length < 8 || length > size - offset) throwInvalid();
    if (type == 14) return;  // the end
    if (!first && !onRecord(EmfRecord{type, p, length})) return;
    first = false;
    // Sizes are whole words; a writer that rounds them down still steps on.
    offset += (size_t(length) + 3) & ~size_t(3);
  }
}

struct PenSpec {
  int style = kPsSolid;  // the kind in the low bits; ends, joins and geometric above
  int width = 0;         // logical units; 0 is one pixel whatever the mapping
  QRgb color = qRgb(0, 0, 0);
  QList<double> dashes;  // a user style: dash and gap lengths, logical units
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

// How an enhanced metafile's reference device, on which its records were
// drawn, lies on the picture.
struct DeviceFrame {
  double pixelsPerMmX = 96 / 25.4, pixelsPerMmY = 96 / 25.4;  // the reference device
  QPointF origin;  // the picture's top-left corner, in reference device pixels
  double scaleX = 1, scaleY = 1;  // picture pixels a device pixel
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
  // Set for an enhanced metafile, whose records are of that kind.
  std::optional<DeviceFrame> device;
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

  // Plays every record onto a white picture of the target size, opaque
  // whatever raster operations did to its unused top byte.
  QImage paintOnWhite(QSize target);

  // Whether painting combined pixels with raster operations, which do not
  // keep the picture's unused top byte.
  bool usedRasterOperations() const { return rasterOperations_; }

 private:
  // Logical units to picture pixels: x' = sx x + shx y + tx and
  // y' = shy x + sy y + ty. Windows metafiles never shear or turn.
  struct Mapping {
    double sx = 1, sy = 1, tx = 0, ty = 0;
    double shx = 0, shy = 0;
    bool axisAligned() const { return shx == 0 && shy == 0; }
    double det() const { return sx * sy - shx * shy; }
    // Pixels a logical unit along x, and along y.
    double xScale() const { return axisAligned() ? std::abs(sx) : std::hypot(sx, shy); }
    double yScale() const { return axisAligned() ? std::abs(sy) : std::hypot(shx, sy); }
    QTransform transform() const { return QTransform(sx, shy, shx, sy, tx, ty); }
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
    // Enhanced metafiles only.
    QTransform world;
    bool clockwiseArcs = false;
    double miterLimit = 10;
    std::optional<QRegion> metaClip;  // what any clip is limited to
  };

  void run();
  bool play(uint16_t function, ByteReader& r);
  bool playEmf(const EmfRecord& rec);

  // Objects.
  void addObject(DcObject object);
  const DcObject& objectAt(int index) const;
  void checkIndex(int index) const;
  void selectObject(int index);
  void deleteObject(int index);

  // Clipping, in picture pixels.
  void intersectClip(const QRegion& area);
  void excludeClip(const QRect& box);

  // Mapping.
  Mapping mapping() const;
  Mapping deviceMapping() const;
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
  // Text in the font's code page, advanced by `dx` per byte if given.
  void drawBytes(QPoint at, QByteArray bytes, const std::vector<int>* dx, int options, const QRect* rect);
  // Decoded text of `units` code units (bytes, or UTF-16 units), advanced by
  // `dx` per unit if given.
  void drawText(QPoint at, const DecodedText& decoded, int units, const std::vector<int>* dx, int options,
                const QRect* rect);
  void blit(uint32_t rop, QRect dest, const QImage* source, QRect sourceRect);

  // Text.
  QFont makeFont();
  // The installed family that shows a face, and whether it is that face or
  // its metric twin rather than a stand-in of the same kind.
  struct FaceChoice {
    QString family;
    bool faithful = false;
  };
  FaceChoice family(const QString& face, int pitchAndFamily);

  // Enhanced metafiles: objects at the indices their records give.
  void setObject(uint32_t index, DcObject object);
  void selectEmfObject(uint32_t index);
  void deleteEmfObject(uint32_t index);
  void playEmfPen(const EmfRecord& rec, bool extended);
  void playEmfPatternBrush(const EmfRecord& rec, bool mono);
  void playEmfFont(const EmfRecord& rec);
  void playEmfPalette(const EmfRecord& rec, bool entries);
  void playWorldTransform(ByteReader& r, bool modify);
  void playClipRegion(const EmfRecord& rec);
  void selectClip(const QRegion& area, int mode);
  QRegion deviceRegion(ByteReader& r, bool logical);

  // Figures, drawn or, inside a path bracket, added to the path.
  enum class Poly { Line, Polygon, Bezier, LineTo, BezierTo };
  void playEmfPoly(const EmfRecord& rec, Poly kind, bool small);
  void playEmfPolyPoly(const EmfRecord& rec, bool polygons, bool small);
  void playEmfPolyDraw(const EmfRecord& rec, bool small);
  void playEmfArcTo(const EmfRecord& rec, bool angle);
  void lineTo(QPoint to);
  void beginFigure();
  void drawDevicePath(const QPainterPath& path, bool stroke, bool fill);
  QPainterPath shapePath(Shape shape, int left, int top, int right, int bottom, QPoint radialStart,
                         QPoint radialEnd, QSize corner) const;
  QRegion pathRegion() const;
  QPen makeEmfPen() const;

  // Bitmaps and fills of enhanced metafiles.
  QByteArray packedDib(const EmfRecord& rec, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) const;
  void playEmfBlt(const EmfRecord& rec);
  void playEmfStretchDiBits(const EmfRecord& rec);
  void playEmfSetDiBitsToDevice(const EmfRecord& rec);
  void playEmfBlend(const EmfRecord& rec, bool alpha);
  void playGradientFill(const EmfRecord& rec);
  void playEmfRegionPaint(const EmfRecord& rec);
  void drawBlended(QRect dest, const QImage& image, QRect sourceRect, double opacity);

  // Text of enhanced metafiles.
  void playEmfText(const EmfRecord& rec, bool wide);
  void playEmfPolyText(const EmfRecord& rec, bool wide);
  void playEmfTextAt(const EmfRecord& rec, ByteReader& r, bool wide);
  DecodedText wideText(const QString& text) const;
  FontSpec namedFont(FontSpec font, const QString& face) const;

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
  uint64_t recordIndex_ = 0;  // counts the records played, for pairs of them
  // The path bracket of enhanced metafiles, in picture pixels.
  bool pathOpen_ = false;
  bool figureOpen_ = false;
  QPainterPath path_;
  // A bitmap combined with a logical or, kept a record long: followed by the
  // same bitmap's and, the two paint a bitmap through a mask (see blit).
  struct MaskedOr {
    uint64_t record = 0;
    QRect box;
    QImage under;  // the picture in `box` before the or
    QImage mask;   // the or's source, in `box`
  };
  std::optional<MaskedOr> maskedOr_;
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
  QHash<QString, FaceChoice> families_;
  TextDecoder decoder_;
};

}  // namespace codec::wmf
