#pragma once
// Numbers and text the way the program's procedures expect them: integer
// conversions that round halves to even and overflow loudly, integer division
// that truncates, and the number-to-text forms shown in captions and messages.

#include <QDate>
#include <QLocale>
#include <QString>
#include <cstdint>

namespace forms {

// Nearest integer, halves to the even neighbour; RuntimeError(6) outside the
// range (and for NaN).
int16_t CInt(double value);
int32_t CLng(double value);

// Checked 16- and 32-bit arithmetic: RuntimeError(6) when the result does not fit.
int16_t AddInt(int16_t a, int16_t b);
int16_t SubInt(int16_t a, int16_t b);
int32_t AddLng(int32_t a, int32_t b);
int32_t SubLng(int32_t a, int32_t b);
int32_t MulLng(int32_t a, int32_t b);

// a \ b: truncates toward zero; RuntimeError(11) for b = 0.
int32_t IntDiv(int32_t a, int32_t b);

// Number to text, shortest form that reads back to the same value: with a
// leading blank for zero and positive values (Str) or without it (CStr).
// Str always writes "." as the decimal point; CStr writes the locale's.
QString Str(double value);
QString StrSingle(float value);
QString CStr(double value);
QString CStrSingle(float value);
QString CStr(int64_t value);

// Format(value, "##0.0"): one decimal, at least one digit before the locale's
// decimal separator, halves rounded away from zero.
QString FormatOneDecimal(float value);
// Format(value, "00"): at least two digits.
QString FormatTwoDigits(int64_t value);
// The date separator of a locale: the punctuation between the first two
// fields of its short date pattern ("." for de_DE, "/" for it_IT), "/" when
// the pattern has none.
QString DateSeparator(const QLocale& locale);
// Format(date, "dd/mm/yyyy"): two-digit day and month, four-digit year, the
// slash standing for the date separator of the locale (the default one when
// none is given).
QString FormatDate(const QDate& date);
QString FormatDate(const QDate& date, const QLocale& locale);

// Val(text): leading blanks skipped, optional sign, digits with "." as the
// decimal point (and an optional exponent); 0 when the text does not start
// with a number.
double Val(const QString& text);

}  // namespace forms
