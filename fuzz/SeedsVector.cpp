// Seeds of the drawing formats that are not Windows records: SVG documents
// using each kind of element librsvg draws, plain and compressed.

#include "SeedParts.h"

#include <QBuffer>
#include <QImage>
#include <zlib.h>

namespace fuzz::seeds {

namespace {

// Compresses text into gzip form; window bits of 15 + 16 ask zlib for a gzip header and trailer.
// deflateBound sizes the buffer for the whole output, so one Z_FINISH call is enough, and the
// result is cut to total_out.
QByteArray gzip(const QByteArray& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(qsizetype(deflateBound(&z, uLong(text.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

// The attributes go verbatim into the root tag after the namespace declarations. An empty string
// leaves a root with only the namespaces and a trailing space.
QByteArray svgDocument(const char* attributes, const QByteArray& body) {
  return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") +
         attributes + ">\n" + body + "\n</svg>\n";
}

// Builds a 4 by 4 ARGB picture, saves it as PNG into memory, and returns it as a base64 data URI
// for an image element's href.
QByteArray inlinePng() {
  QImage image(4, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, qRgba(x * 60, y * 60, 90, 255 - x * 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + bytes.toBase64();
}

}  // namespace

std::vector<Seed> svgSeeds() {
  std::vector<Seed> out;
  // Every document is stored twice: as plain text (.svg) and gzip-compressed (.svgz).
  auto add = [&](const char* name, const char* attributes, const QByteArray& body) {
    const QByteArray doc = svgDocument(attributes, body);
    out.push_back({std::string(name) + ".svg", doc});
    out.push_back({std::string(name) + ".svgz", gzip(doc)});
  };
  add("shapes", "width=\"32\" height=\"24\"",
      "<rect x=\"1\" y=\"1\" width=\"10\" height=\"8\" rx=\"2\" fill=\"#c03\" stroke=\"navy\" stroke-width=\"1.5\"/>"
      "<circle cx=\"20\" cy=\"8\" r=\"6\" fill=\"rgb(10%,60%,20%)\" fill-opacity=\"0.6\"/>"
      "<ellipse cx=\"8\" cy=\"18\" rx=\"6\" ry=\"3\" fill=\"none\" stroke=\"#000\" stroke-dasharray=\"2 1\"/>"
      "<line x1=\"0\" y1=\"23\" x2=\"31\" y2=\"12\" stroke=\"orange\" stroke-linecap=\"round\"/>"
      "<polyline points=\"16,22 20,14 24,22 28,14\" fill=\"none\" stroke=\"purple\" stroke-linejoin=\"bevel\"/>"
      "<polygon points=\"26,1 31,6 26,11\" fill=\"teal\" fill-rule=\"evenodd\"/>");
  add("paths", "viewBox=\"0 0 40 30\"",
      "<path d=\"M2 2 L10 2 Q14 8 10 14 C6 20 2 10 2 2 Z M20 5 a5 3 30 1 1 8 4 z\" fill=\"#248\"/>"
      "<path d=\"m22 20 h10 v6 h-10 s2 -4 4 -2 t3 1\" stroke=\"red\" stroke-miterlimit=\"2\" fill=\"none\"/>");
  // The radial gradient takes its stops from the linear one through xlink:href. The last stroke
  // names a paint server that does not exist, with black as its fallback.
  add("paint", "width=\"30\" height=\"30\"",
      "<defs><linearGradient id=\"l\" x1=\"0\" x2=\"1\" spreadMethod=\"reflect\"><stop offset=\"0\" stop-color=\"red\"/>"
      "<stop offset=\"1\" stop-color=\"blue\" stop-opacity=\"0.5\"/></linearGradient>"
      "<radialGradient id=\"r\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\" fx=\"0.3\" xlink:href=\"#l\"/>"
      "<pattern id=\"p\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\"><rect width=\"2\" height=\"2\" "
      "fill=\"green\"/></pattern></defs>"
      "<rect width=\"14\" height=\"14\" fill=\"url(#l)\"/><rect x=\"15\" width=\"14\" height=\"14\" fill=\"url(#r)\"/>"
      "<rect y=\"15\" width=\"29\" height=\"14\" fill=\"url(#p)\" stroke=\"url(#missing) black\"/>");
  // A 60 by 40 viewBox is drawn into a 30 by 20 viewport with slice. The switch's first branch
  // asks for the language it, and the empty group is the fallback.
  add("structure", "width=\"30\" height=\"20\" viewBox=\"0 0 60 40\" preserveAspectRatio=\"xMidYMid slice\"",
      "<style>.a { fill: #f80; } #b { stroke: blue; }</style>"
      "<defs><symbol id=\"s\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></symbol>"
      "<marker id=\"m\" markerWidth=\"4\" markerHeight=\"4\" refX=\"2\" refY=\"2\"><rect width=\"4\" height=\"4\"/></marker>"
      "<clipPath id=\"c\"><rect width=\"30\" height=\"20\"/></clipPath>"
      "<mask id=\"k\"><rect width=\"60\" height=\"40\" fill=\"white\" opacity=\"0.5\"/></mask></defs>"
      "<g transform=\"translate(5 5) rotate(15) scale(1.2 0.8) skewX(10)\" clip-path=\"url(#c)\">"
      "<use xlink:href=\"#s\" class=\"a\" width=\"20\" height=\"20\"/>"
      "<use xlink:href=\"#s\" x=\"20\" width=\"10\" height=\"10\" opacity=\"0.4\"/></g>"
      "<path id=\"b\" d=\"M5 35 L30 30 L55 35\" fill=\"none\" marker-start=\"url(#m)\" marker-mid=\"url(#m)\" "
      "marker-end=\"url(#m)\" mask=\"url(#k)\"/>"
      "<switch><g systemLanguage=\"it\"><rect width=\"1\" height=\"1\"/></g><g/></switch>");
  add("text", "width=\"60\" height=\"30\"",
      "<text x=\"2\" y=\"12\" font-family=\"serif\" font-size=\"10\" font-weight=\"bold\" letter-spacing=\"1\">"
      "Aè<tspan dy=\"3\" fill=\"red\" font-style=\"italic\">ψ€</tspan></text>"
      "<text x=\"58\" y=\"26\" text-anchor=\"end\" font-family=\"monospace\" font-size=\"8\" "
      "text-decoration=\"underline\" writing-mode=\"lr\">1/2 &amp; Ω</text>");
  add("filters", "width=\"24\" height=\"24\"",
      "<defs><filter id=\"f\" x=\"-0.2\" y=\"-0.2\" width=\"1.4\" height=\"1.4\">"
      "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"1.5\" result=\"b\"/><feOffset dx=\"1\" dy=\"1\" in=\"b\" "
      "result=\"o\"/><feColorMatrix type=\"saturate\" values=\"0.3\"/><feComposite in=\"SourceGraphic\" in2=\"o\" "
      "operator=\"over\"/><feMorphology radius=\"1\"/></filter></defs>"
      "<rect x=\"4\" y=\"4\" width=\"14\" height=\"14\" fill=\"#3a6\" filter=\"url(#f)\"/>");
  // One image is embedded as a data URI from inlinePng; the other is a relative file reference.
  add("image", "width=\"12\" height=\"8\"",
      "<image width=\"6\" height=\"8\" preserveAspectRatio=\"none\" xlink:href=\"" + inlinePng() +
          "\"/><image x=\"6\" width=\"6\" height=\"8\" xlink:href=\"elsewhere.png\"/>");
  // An empty attribute string gives a root with no width, height or viewBox at all.
  add("sized-by-drawing", "", "<rect x=\"3\" y=\"2\" width=\"9\" height=\"5\" fill=\"#555\"/>");
  // Physical units on the root with percentage sizes on the child.
  add("units", "width=\"1cm\" height=\"12pt\"", "<rect width=\"100%\" height=\"50%\" fill=\"#0a0\"/>");
  return out;
}

}  // namespace fuzz::seeds
