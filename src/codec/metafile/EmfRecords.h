/*
 * Names the type number that opens each enhanced-metafile record, which walkEmfRecords reads as
 * the record's first little-endian 32-bit word and hands to the player together with the record's
 * bytes. The smaller enums give values of fields inside records, such as map modes,
 * world-transform modes, region combination modes, point types, arc directions and gradient modes.
 */
#pragma once
// Record types of enhanced metafiles and the constants their records use.

#include <cstdint>

namespace codec::wmf::emf {

// Numbers left out, such as 23 or 51 to 53, have no name here; walkEmfRecords still steps over
// such records by their size.
enum Record : uint32_t {
  // walkEmfRecords never passes the first record to onRecord, whatever its type.
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12,
  kSetBrushOrgEx = 13,
  // walkEmfRecords compares each type with the literal 14 rather than this name, so the two must
  // agree.
  kEof = 14,
  kSetPixelV = 15,
  kSetMapperFlags = 16,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetRop2 = 20,
  kSetStretchBltMode = 21,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kOffsetClipRgn = 26,
  kMoveToEx = 27,
  kSetMetaRgn = 28,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kScaleViewportExtEx = 31,
  kScaleWindowExtEx = 32,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kAngleArc = 41,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kSelectPalette = 48,
  kCreatePalette = 49,
  kSetPaletteEntries = 50,
  kLineTo = 54,
  kArcTo = 55,
  kPolyDraw = 56,
  kSetArcDirection = 57,
  kSetMiterLimit = 58,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kFlattenPath = 65,
  kWidenPath = 66,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kGdiComment = 70,
  kFillRgn = 71,
  kFrameRgn = 72,
  kInvertRgn = 73,
  kPaintRgn = 74,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchBlt = 77,
  kMaskBlt = 78,
  kSetDiBitsToDevice = 80,
  kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kPolyDraw16 = 92,
  kCreateMonoBrush = 93,
  kCreateDibPatternBrushPt = 94,
  kExtCreatePen = 95,
  kPolyTextOutA = 96,
  kPolyTextOutW = 97,
  kAlphaBlend = 114,
  kTransparentBlt = 116,
  kGradientFill = 118,
};

// The signature of the header record, " EMF" read as a little-endian number.
inline constexpr uint32_t kSignature = 0x464D4520;

// deviceMapping scales by viewport extent over window extent in both modes; isotropic then uses
// the smaller magnitude for both axes, so sx 2 and sy -3 become 2 and -2.
enum MapMode { kMmIsotropic = 7, kMmAnisotropic = 8 };
enum WorldTransformMode { kMwtIdentity = 1, kMwtLeftMultiply = 2, kMwtRightMultiply = 3, kMwtSet = 4 };
enum RegionMode { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };
// kPtMoveTo, 6, shares its bits with kPtLineTo (2) and kPtBezierTo (4); only kPtCloseFigure, 1, is
// a bit of its own.
enum PointType { kPtCloseFigure = 0x01, kPtLineTo = 0x02, kPtBezierTo = 0x04, kPtMoveTo = 0x06 };
enum ArcDirection { kAdCounterClockwise = 1, kAdClockwise = 2 };
enum GradientMode { kGradientRectH = 0, kGradientRectV = 1, kGradientTriangle = 2 };

// Pen styles beyond those of Windows metafiles.
enum PenStyleBits : uint32_t {
  // These two are kinds held in the low four bits that kPsStyleMask keeps, while kPsGeometric lies
  // above them: 0x00010007 masks to 7, a geometric user style.
  kPsUserStyle = 7,
  kPsAlternate = 8,
  kPsStyleMask = 0x0000000F,
  kPsGeometric = 0x00010000,
};

// Objects every device context has, selected by these indices.
inline constexpr uint32_t kStockObject = 0x80000000;
enum StockObject {
  kWhiteBrush = 0,
  kLtGrayBrush = 1,
  kGrayBrush = 2,
  kDkGrayBrush = 3,
  kBlackBrush = 4,
  kNullBrush = 5,
  kWhitePen = 6,
  kBlackPen = 7,
  kNullPen = 8,
  kDcBrush = 18,
  kDcPen = 19,
};

// When set, playEmfTextAt draws no characters, only the box behind them.
enum TextOptions { kEtoGlyphIndex = 0x0010 };

// The blend of an alpha blend: the whole source's opacity, and whether its
// pixels carry their own (premultiplied) alpha.
inline constexpr uint32_t kAcSrcAlpha = 0x01;

}  // namespace codec::wmf::emf
