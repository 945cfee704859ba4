#pragma once
// The characters a text record stands for. Text in a metafile is bytes in the
// encoding of the font that draws it: a code page chosen by the font's
// character set, or the private layout of a symbol font.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

namespace codec::wmf {

// Symbol fonts whose layout is known, so their bytes can become the Unicode
// characters their glyphs show.
enum class SymbolFont { None, Symbol, Wingdings, Wingdings2, Wingdings3, MtExtra };

// Character sets of a font record that this decoder treats apart.
enum Charset { kAnsiCharset = 0, kDefaultCharset = 1, kSymbolCharset = 2 };

// Recognised by face name: the character set alone does not tell, as writers
// mark symbol fonts with the symbol set, the default set or the western one.
SymbolFont symbolFontOf(const QString& face, int charset);

// Faces named for one character set by a suffix ("Arial Cyr", "Times New
// Roman CE"): the face without it, and that set when the record names only
// the western or the default one.
struct ScriptFace {
  QString face;
  int charset = 0;
};
ScriptFace scriptFace(const QString& face, int charset);

// The character a symbol font shows for a byte; 0 where it shows none.
char32_t symbolCharacter(SymbolFont font, unsigned char byte);

// One character of decoded text (perhaps none, for a byte that shows
// nothing) and how many bytes of the record it came from.
struct TextPiece {
  qsizetype start = 0;   // in DecodedText::text
  qsizetype length = 0;  // UTF-16 units, combining marks included
  int bytes = 0;
};

struct DecodedText {
  QString text;
  std::vector<TextPiece> pieces;
};

// Decodes with the system's converters; one decoder keeps the converters it
// has opened until it goes.
class TextDecoder {
 public:
  TextDecoder() = default;
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  DecodedText decode(const QByteArray& bytes, int charset, SymbolFont symbols);

  // A face name, which is in the code page of its character set too.
  QString decodeFace(const QByteArray& bytes, int charset);

 private:
  void* converter(int charset);  // an iconv descriptor, or null for the western code page

  QHash<int, void*> converters_;
};

}  // namespace codec::wmf
