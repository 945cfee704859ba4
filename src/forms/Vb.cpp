/*
 * Converts and formats numbers for the program's procedures. Integer conversions round through
 * roundHalfEven and are range-checked by checkedRound. The checked arithmetic works in 64 bits and
 * lets checkedResult raise the overflow error when the result leaves the target type. Text forms
 * start from shortest, which picks fixed or scientific notation, and then add a leading blank
 * (Str) or the locale's decimal point (CStr). FormatDate takes its separator from DateSeparator,
 * and Val reads a leading number character by character.
 */
#include "forms/Vb.h"

#include "forms/RuntimeError.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <limits>

namespace forms {

namespace {

// Only exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, odd)
// gives -2. An infinity comes back infinite, for the caller's range check to reject.
double roundHalfEven(double v) {
  const double f = std::floor(v);
  const double diff = v - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

template <class T>
T checkedRound(double value) {
  // NaN fails every comparison, so the range check below would let it through; it is rejected
  // here.
  if (std::isnan(value)) throw RuntimeError::overflow();
  const double r = roundHalfEven(value);
  // The check comes after rounding, so for int16_t 32767.4 gives 32767, but 32767.5 rounds to
  // 32768 and overflows.
  if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
    throw RuntimeError::overflow();
  return T(r);
}

template <class T>
T checkedResult(int64_t v) {
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) throw RuntimeError::overflow();
  return T(v);
}

// Shortest round-trip digits of value, with "." and an exponent written the
// way the number-to-text conversion shows it ("1E+20").
template <class F>
QString shortest(F value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
  if (value == 0) return QStringLiteral("0");  // also folds -0
  char buf[64];
  // Plain digits up to the width the conversion keeps (15 digits for a
  // double, 7 for a single); beyond that, scientific form.
  constexpr int digits = sizeof(F) == 4 ? 7 : 15;
  const F mag = std::fabs(value);
  std::to_chars_result res;
  // Below 1e-4, or at or above 1e15 (1e7 for a single), the form is scientific. to_chars without a
  // precision writes the shortest digits that read back exactly.
  if (mag >= F(std::pow(10.0, digits)) || mag < F(1e-4))
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  else
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  const auto e = s.find('e');
  // to_chars writes the exponent as e+20 or e-05; it is rewritten with a capital E, a sign and at
  // least two digits, so 1e+20 becomes 1E+20.
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    int exp = std::stoi(s.substr(e + 1));
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    s = mant + eb;
  }
  return QString::fromLatin1(s.c_str());
}

QString withBlank(QString s) {
  if (!s.startsWith(QLatin1Char('-'))) s.prepend(QLatin1Char(' '));
  return s;
}

QString localised(QString s) {
  const QString sep = QLocale().decimalPoint();
  if (sep != QLatin1String(".")) s.replace(QLatin1Char('.'), sep);
  return s;
}

}  // namespace

int16_t CInt(double value) { return checkedRound<int16_t>(value); }
int32_t CLng(double value) { return checkedRound<int32_t>(value); }

int16_t AddInt(int16_t a, int16_t b) { return checkedResult<int16_t>(int64_t(a) + b); }
int16_t SubInt(int16_t a, int16_t b) { return checkedResult<int16_t>(int64_t(a) - b); }
int32_t AddLng(int32_t a, int32_t b) { return checkedResult<int32_t>(int64_t(a) + b); }
int32_t SubLng(int32_t a, int32_t b) { return checkedResult<int32_t>(int64_t(a) - b); }
int32_t MulLng(int32_t a, int32_t b) { return checkedResult<int32_t>(int64_t(a) * b); }

int32_t IntDiv(int32_t a, int32_t b) {
  if (b == 0) throw RuntimeError(ErrDivisionByZero, QStringLiteral("Divisione per zero"));
  return checkedResult<int32_t>(int64_t(a) / b);
}

QString Str(double value) { return withBlank(shortest(value)); }
QString StrSingle(float value) { return withBlank(shortest(value)); }
QString CStr(double value) { return localised(shortest(value)); }
QString CStrSingle(float value) { return localised(shortest(value)); }
QString CStr(int64_t value) { return QString::number(value); }

QString FormatOneDecimal(float value) {
  // Round on the decimal digits the value reads as, so 0.25 gives 0.3.
  const QString digits = shortest(value);
  bool neg = digits.startsWith(QLatin1Char('-'));
  double v = std::fabs(digits.toDouble());
  // Scaled by ten and nudged to take the decimal reading, not the binary one.
  double scaled = std::floor(v * 10.0 + 0.5 + 1e-9);
  const int64_t tenths = int64_t(scaled);
  if (tenths == 0) neg = false;
  QString s = QString::number(tenths / 10) + QLocale().decimalPoint() + QString::number(tenths % 10);
  return neg ? QLatin1Char('-') + s : s;
}

QString FormatTwoDigits(int64_t value) {
  QString s = QString::number(value < 0 ? -value : value);
  if (s.size() < 2) s.prepend(QLatin1Char('0'));
  return value < 0 ? QLatin1Char('-') + s : s;
}

QString DateSeparator(const QLocale& locale) {
  const QString pattern = locale.dateFormat(QLocale::ShortFormat);
  auto isField = [](QChar c) { return c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'); };
  int i = 0;
  while (i < pattern.size() && !isField(pattern[i])) ++i;
  // Skips the first field's whole run, such as dd in dd.MM.yyyy, so the scan below starts at what
  // follows it.
  if (i < pattern.size()) {
    const QChar first = pattern[i];
    while (i < pattern.size() && pattern[i] == first) ++i;
  }
  QString separator;
  // Blanks and direction marks around it are layout, not the separator; a
  // blank alone (as in "d MMM yyyy") or a quoted word is none.
  for (; i < pattern.size() && !isField(pattern[i]); ++i) {
    const QChar c = pattern[i];
    // A quote, letter or digit before the next field means a literal word sits there rather than a
    // separator, so the slash is used.
    if (c == QLatin1Char('\'') || c.isLetterOrNumber()) return QStringLiteral("/");
    if (!c.isSpace() && c.category() != QChar::Other_Format) separator += c;
  }
  return separator.isEmpty() ? QStringLiteral("/") : separator;
}

QString FormatDate(const QDate& date, const QLocale& locale) {
  const QString sep = DateSeparator(locale);
  // Western digits whatever the locale, as the pattern's zeros ask.
  auto digits = [](int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); };
  return digits(date.day(), 2) + sep + digits(date.month(), 2) + sep + digits(date.year(), 4);
}

QString FormatDate(const QDate& date) { return FormatDate(date, QLocale()); }

double Val(const QString& text) {
  int i = 0;
  const int n = text.size();
  while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
  std::string s;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) s += char(text[i++].unicode());
  bool any = false;
  while (i < n && text[i].isDigit() && text[i].unicode() < 128) { s += char(text[i++].unicode()); any = true; }
  if (i < n && text[i] == QLatin1Char('.')) {
    s += '.';
    ++i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) { s += char(text[i++].unicode()); any = true; }
  }
  // No digit on either side of the point, as in ".", "-" or "abc", gives 0.
  if (!any) return 0;
  if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    std::string e = "e";
    int j = i + 1;
    if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-'))) e += char(text[j++].unicode());
    bool expDigits = false;
    while (j < n && text[j].isDigit() && text[j].unicode() < 128) { e += char(text[j++].unicode()); expDigits = true; }
    // An exponent counts only with digits: "12e" reads as 12 and "1e5x" as 100000.
    if (expDigits) s += e;
  }
  if (s == "+" || s == "-") return 0;
  double v = 0;
  const char* b = s.c_str();
  if (*b == '+') ++b;
  // A value out of range, such as "1e999", leaves v at 0, so 0 is returned.
  std::from_chars(b, s.c_str() + s.size(), v);
  return v;
}

}  // namespace forms
