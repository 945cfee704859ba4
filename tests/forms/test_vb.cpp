/*
 * Checks the Vb conversion helpers: CInt and CLng round halves to even and throw RuntimeError with
 * ErrOverflow past their range, IntDiv truncates toward zero, Str and CStr turn numbers into text,
 * the Format helpers pad and round, and Val reads a leading number. LocaleScope swaps the default
 * QLocale for one scope, so locale-dependent results can be checked in a known language and are
 * put back afterwards.
 */
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace forms;

namespace {
struct LocaleScope {
  // The current default is saved before it is replaced, and the destructor restores it, so later
  // tests see the locale they started with.
  explicit LocaleScope(QLocale::Language l) : saved(QLocale()) { QLocale::setDefault(QLocale(l)); }
  ~LocaleScope() { QLocale::setDefault(saved); }
  QLocale saved;
};

// Gives the number of the RuntimeError that f throws, or 0 when f returns normally; any other
// exception passes through.
int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}
}  // namespace

TEST(Vb, IntegerConversionsRoundHalvesToEvenAndOverflowLoudly) {
  struct Case {
    double in;
    int16_t out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3},
               {32767.4, 32767}, {-32768.4, -32768}, {-431.0, -431}, {318.6666, 319}};
  // Halves go to the even neighbour: 1.5 → 2, 2.5 → 2, −2.5 → −2; anything else goes to the
  // nearest whole number, as in 318.6666 → 319.
  for (const Case& c : cases) EXPECT_EQ(CInt(c.in), c.out) << c.in;
  // 32767.5 rounds to the even 32768, one past the 16-bit maximum; NaN also overflows.
  for (double bad : {32767.5, -32768.6, 1e9, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(errorOf([&] { CInt(bad); }), ErrOverflow) << bad;
  EXPECT_EQ(CLng(2147483647.4), 2147483647);
  // Written as −2147483647 − 1 because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(CLng(-2147483648.0), -2147483647 - 1);
  EXPECT_EQ(errorOf([] { CLng(2147483647.5); }), ErrOverflow);
  EXPECT_EQ(errorOf([] { AddLng(2147483647, 10); }), ErrOverflow);
  EXPECT_EQ(errorOf([] { AddInt(32767, 1); }), ErrOverflow);
  EXPECT_EQ(SubLng(64, 70), -6);
}

TEST(Vb, IntegerDivisionTruncatesTowardZero) {
  // −431 / 16 = −26.9375, cut to −26, not floored to −27.
  EXPECT_EQ(IntDiv(-431, 16), -26);
  EXPECT_EQ(IntDiv(-17, 16), -1);
  EXPECT_EQ(IntDiv(-17, 4), -4);
  EXPECT_EQ(IntDiv(100, 16), 6);
  EXPECT_EQ(IntDiv(7, -2), -3);
  EXPECT_EQ(errorOf([] { IntDiv(1, 0); }), ErrDivisionByZero);
}

TEST(Vb, NumbersAsText) {
  LocaleScope italian(QLocale::Italian);
  struct Case {
    double in;
    const char* str;
    const char* cstr;
  } cases[] = {
      {800, " 800", "800"}, {0, " 0", "0"}, {-6, "-6", "-6"}, {12.5, " 12.5", "12,5"},
      {0.125, " 0.125", "0,125"}, {1.5, " 1.5", "1,5"}, {1e20, " 1E+20", "1E+20"},
  };
  for (const Case& c : cases) {
    // Str puts a blank before non-negative numbers and always uses a dot; CStr follows the Italian
    // locale, so 12.5 gives "12,5".
    EXPECT_EQ(Str(c.in), QString::fromUtf8(c.str)) << c.in;
    EXPECT_EQ(CStr(c.in), QString::fromUtf8(c.cstr)) << c.in;
  }
  // Singles print their own shortest digits, not the double's.
  EXPECT_EQ(StrSingle(0.1f), QStringLiteral(" 0.1"));
  // A whole single prints with no decimal part.
  EXPECT_EQ(CStrSingle(640.0f), QStringLiteral("640"));
  EXPECT_EQ(CStr(int64_t(-6)), QStringLiteral("-6"));
}

TEST(Vb, FormatPatterns) {
  {
    LocaleScope italian(QLocale::Italian);
    EXPECT_EQ(FormatOneDecimal(1.5f), QStringLiteral("1,5"));
    EXPECT_EQ(FormatOneDecimal(0.0f), QStringLiteral("0,0"));
    EXPECT_EQ(FormatOneDecimal(0.25f), QStringLiteral("0,3"));  // halves away from zero
    EXPECT_EQ(FormatOneDecimal(1234.56f), QStringLiteral("1234,6"));  // no grouping
  }
  {
    LocaleScope english(QLocale::English);
    EXPECT_EQ(FormatOneDecimal(1.5f), QStringLiteral("1.5"));
    // 0.04 rounds down to 0.0.
    EXPECT_EQ(FormatOneDecimal(0.04f), QStringLiteral("0.0"));
  }
  EXPECT_EQ(FormatTwoDigits(0), QStringLiteral("00"));
  EXPECT_EQ(FormatTwoDigits(7), QStringLiteral("07"));
  EXPECT_EQ(FormatTwoDigits(15), QStringLiteral("15"));
  // Two digits is only a minimum width: 100 keeps all three.
  EXPECT_EQ(FormatTwoDigits(100), QStringLiteral("100"));
  EXPECT_EQ(FormatDate(QDate(2026, 3, 4), QLocale(QLocale::Italian, QLocale::Italy)), QStringLiteral("04/03/2026"));
}

TEST(Vb, FormatDateUsesTheLocalesDateSeparator) {
  struct Case {
    const char* locale;
    const char* shown;
  } cases[] = {
      {"de_DE", "12.12.2026"}, {"it_IT", "12/12/2026"}, {"en_US", "12/12/2026"}, {"nl_NL", "12-12-2026"},
      {"fr_CA", "12-12-2026"},  // year first in the pattern: the order stays day, month, year
      {"hu_HU", "12.12.2026"},  // "yyyy. MM. dd.": the blank after the dot is layout
      {"fa_IR", "12/12/2026"},  // western digits
      {"ar_EG", "12/12/2026"},  // a direction mark beside the slash
      {"C", "12/12/2026"},      // "d MMM yyyy": no punctuation, the slash
  };
  // The order is always day, month, year; only the separator comes from the locale.
  for (const Case& c : cases)
    EXPECT_EQ(FormatDate(QDate(2026, 12, 12), QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.shown))
        << c.locale;
  // Without a locale given, the default one decides.
  LocaleScope german(QLocale::German);
  // The German separator is a dot: 2 January gives 02.01.2026.
  EXPECT_EQ(FormatDate(QDate(2026, 1, 2)), QStringLiteral("02.01.2026"));
}

TEST(Vb, ValReadsTheNumberAtTheStart) {
  struct Case {
    const char* in;
    double out;
  } cases[] = {{" 50", 50}, {" 12.5", 12.5}, {"-7", -7}, {"abc", 0}, {"", 0}, {"  .5", 0.5},
               {"12,5", 12}, {"3e2x", 300}, {"+", 0}, {"100%", 100}};
  // Val skips leading blanks and stops at the first character that cannot continue a number:
  // "12,5" gives 12, "3e2x" gives 300, and "abc" or "+" gives 0.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Val(QString::fromUtf8(c.in)), c.out) << c.in;
}
