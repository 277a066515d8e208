#include "extract/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace extract {
namespace {

struct Builtin {
  unsigned id;
  std::string_view code;
};

// The formats a workbook may name by id alone. 14 and 22 are the system's short date, and
// 27–36 and 50–58 exist in East Asian editions only: these are the Chinese ones.
constexpr Builtin BUILTINS[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "\"¥\"#,##0;\"¥\"\\-#,##0"},
    {6, "\"¥\"#,##0;[Red]\"¥\"\\-#,##0"},
    {7, "\"¥\"#,##0.00;\"¥\"\\-#,##0.00"},
    {8, "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/??"},
    {14, "yyyy/m/d"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "yyyy/m/d h:mm"},
    {27, "yyyy\"年\"m\"月\""},
    {28, "m\"月\"d\"日\""},
    {29, "m\"月\"d\"日\""},
    {30, "m-d-yy"},
    {31, "yyyy\"年\"m\"月\"d\"日\""},
    {32, "h\"时\"mm\"分\""},
    {33, "h\"时\"mm\"分\"ss\"秒\""},
    {34, "上午/下午h\"时\"mm\"分\""},
    {35, "上午/下午h\"时\"mm\"分\"ss\"秒\""},
    {36, "yyyy\"年\"m\"月\""},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {41, "_ * #,##0_ ;_ * \\-#,##0_ ;_ * \"-\"_ ;_ @_ "},
    {42, "_ \"¥\"* #,##0_ ;_ \"¥\"* \\-#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ "},
    {43, "_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ "},
    {44, "_ \"¥\"* #,##0.00_ ;_ \"¥\"* \\-#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ "},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
    {50, "yyyy\"年\"m\"月\""},
    {51, "m\"月\"d\"日\""},
    {52, "yyyy\"年\"m\"月\""},
    {53, "m\"月\"d\"日\""},
    {54, "m\"月\"d\"日\""},
    {55, "上午/下午h\"时\"mm\"分\""},
    {56, "上午/下午h\"时\"mm\"分\"ss\"秒\""},
    {57, "yyyy\"年\"m\"月\""},
    {58, "m\"月\"d\"日\""},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[pos + i]) != lower(word[i])) return false;
  }
  return true;
}

// One piece of a format section.
struct Token {
  enum class Kind {
    literal,
    digit,  // 0 # ?
    point,  // the decimal point
    comma,  // grouping, or scaling by 1000 after the last digit
    percent,
    exponent,  // E+ or E-; text says which
    slash,     // between a fraction's numerator and denominator
    general,
    date,  // y m d h s, AM/PM, 上午/下午, elapsed [h] [m] [s]; text holds the code, lower case
  };
  Kind kind;
  std::string text;
};

using Section = std::vector<Token>;

// The sections of a code, split at the semicolons that are not quoted, escaped or bracketed.
std::vector<std::string_view> split_sections(std::string_view code) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  bool quoted = false, bracketed = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (bracketed) {
      bracketed = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracketed = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == ';') {
      sections.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(code.substr(start));
  return sections;
}

void add_literal(Section& section, std::string_view text) {
  if (!section.empty() && section.back().kind == Token::Kind::literal) {
    section.back().text += text;
  } else {
    section.push_back({Token::Kind::literal, std::string(text)});
  }
}

// The length of the UTF-8 sequence that starts with `lead`, so that a literal character stays
// whole.
std::size_t utf8_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;
}

Section tokenize(std::string_view code) {
  Section section;
  bool has_digits = false;
  for (std::size_t i = 0; i < code.size();) {
    const char c = code[i];
    const char l = lower(c);
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? code.size() : close;
      add_literal(section, code.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\') {
      const std::size_t length = i + 1 < code.size() ? utf8_length(code[i + 1]) : 0;
      add_literal(section, code.substr(i + 1, length));
      i += 1 + length;
    } else if (c == '_') {
      // Room as wide as the next character, left blank.
      add_literal(section, " ");
      i += i + 1 < code.size() ? 1 + utf8_length(code[i + 1]) : 1;
    } else if (c == '*') {
      // Repeats its character to fill the column: no text of its own.
      i += i + 1 < code.size() ? 1 + utf8_length(code[i + 1]) : 1;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i);
      const std::size_t end = close == std::string_view::npos ? code.size() : close;
      const std::string_view inside = code.substr(i + 1, end - i - 1);
      if (!inside.empty() &&
          (lower(inside[0]) == 'h' || lower(inside[0]) == 'm' || lower(inside[0]) == 's') &&
          std::all_of(inside.begin(), inside.end(),
                      [&](char x) { return lower(x) == lower(inside[0]); })) {
        section.push_back({Token::Kind::date, "[" + std::string(1, lower(inside[0])) + "]"});
      } else if (inside.starts_with("$")) {
        // A currency or locale tag: its symbol, before any "-" and locale number, is text.
        const std::size_t dash = inside.find('-');
        add_literal(section, inside.substr(1, dash == std::string_view::npos ? dash : dash - 1));
      }
      // Colours, conditions and number styles change no characters.
      i = end + 1;
    } else if (starts_with_ignoring_case(code, i, "general")) {
      section.push_back({Token::Kind::general, ""});
      i += 7;
    } else if (starts_with_ignoring_case(code, i, "am/pm")) {
      section.push_back({Token::Kind::date, "am/pm"});
      i += 5;
    } else if (starts_with_ignoring_case(code, i, "a/p")) {
      section.push_back({Token::Kind::date, "a/p"});
      i += 3;
    } else if (code.compare(i, 13, "上午/下午") == 0) {
      section.push_back({Token::Kind::date, "上午/下午"});
      i += 13;
    } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's' ||
               (l == 'a' && i + 2 < code.size() && lower(code[i + 1]) == 'a' &&
                lower(code[i + 2]) == 'a') ||
               (l == 'e' && !has_digits && (i + 1 >= code.size() || code[i + 1] != '+'))) {
      std::size_t end = i;
      while (end < code.size() && lower(code[end]) == l) ++end;
      // The era year reads as the year.
      section.push_back({Token::Kind::date, std::string(end - i, l == 'e' ? 'y' : l)});
      i = end;
    } else if (c == '0' || c == '#' || c == '?') {
      section.push_back({Token::Kind::digit, std::string(1, c)});
      has_digits = true;
      ++i;
    } else if (c == '.') {
      section.push_back({Token::Kind::point, "."});
      ++i;
    } else if (c == ',') {
      section.push_back({Token::Kind::comma, ","});
      ++i;
    } else if (c == '%') {
      section.push_back({Token::Kind::percent, "%"});
      ++i;
    } else if (l == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      section.push_back({Token::Kind::exponent, std::string(1, code[i + 1])});
      i += 2;
    } else if (c == '/' && has_digits) {
      section.push_back({Token::Kind::slash, "/"});
      ++i;
    } else if (c == '@') {
      section.push_back({Token::Kind::general, ""});
      ++i;
    } else {
      const std::size_t length = std::min(utf8_length(c), code.size() - i);
      add_literal(section, code.substr(i, length));
      i += length;
    }
  }
  return section;
}

bool has_kind(const Section& section, Token::Kind kind) {
  return std::any_of(section.begin(), section.end(),
                     [kind](const Token& token) { return token.kind == kind; });
}

std::string trimmed_zeros(std::string number) {
  if (number.find('.') == std::string::npos) return number;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

// General: whole numbers in full, others to 15 significant digits, which is what a double holds
// reliably; very large and very small ones in scientific notation.
std::string general(double value) {
  char buffer[64];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return std::string(buffer) == "-0" ? "0" : buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  const std::size_t e = text.find('E');
  if (e == std::string::npos) return trimmed_zeros(text);
  std::string mantissa = trimmed_zeros(text.substr(0, e));
  return mantissa + text.substr(e);
}

void append_padded(std::string& out, long long value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

struct CivilDate {
  long long year;
  unsigned month, day, weekday;  // weekday 0 = Sunday
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civil_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = yoe + era * 400 + (month <= 2);
  const long long weekday = ((z - 719468) % 7 + 7 + 4) % 7;
  return {year, month, day, static_cast<unsigned>(weekday)};
}

constexpr std::string_view MONTHS[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
constexpr std::string_view WEEKDAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
constexpr std::string_view CHINESE_WEEKDAYS[] = {"日", "一", "二", "三", "四", "五", "六"};

// Day numbers past year 9999 are no dates.
constexpr double LAST_DAY = 2958465;

std::optional<std::string> format_date(double value, const Section& section, DateSystem dates) {
  if (value < 0 || value > LAST_DAY + 1) return std::nullopt;
  // Fractions of seconds shown after "ss.": the digits that follow the point.
  std::size_t second_digits = 0;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i].kind == Token::Kind::point) {
      for (std::size_t j = i + 1; j < section.size() && section[j].kind == Token::Kind::digit; ++j)
        ++second_digits;
      break;
    }
  }
  second_digits = std::min<std::size_t>(second_digits, 3);
  const double unit = std::pow(10.0, static_cast<double>(second_digits));
  // Rounded once to what is shown, so 23:59:59.6 shows as the next day, as spreadsheets do.
  const long long ticks = std::llround(value * 86400.0 * unit);
  const long long per_day = static_cast<long long>(86400 * unit);
  const long long day_number = ticks / per_day;
  const long long tick_of_day = ticks % per_day;
  const long long second_of_day = static_cast<long long>(tick_of_day / unit);
  const long long fraction = tick_of_day - static_cast<long long>(second_of_day * unit);

  CivilDate date;
  if (dates == DateSystem::from_1904) {
    date = civil_from_days(day_number - 24107);  // 1904-01-01 is day 0
  } else if (day_number == 60) {
    date = {1900, 2, 29, 3};  // the day that never was, kept as spreadsheets keep it
  } else if (day_number == 0) {
    date = {1900, 1, 0, 6};
  } else {
    date = civil_from_days(day_number - (day_number < 60 ? 25568 : 25569));
  }
  const long long hour = second_of_day / 3600, minute = second_of_day / 60 % 60,
                  second = second_of_day % 60;
  const bool twelve_hours = std::any_of(section.begin(), section.end(), [](const Token& t) {
    return t.kind == Token::Kind::date &&
           (t.text == "am/pm" || t.text == "a/p" || t.text == "上午/下午");
  });

  std::string out;
  bool after_hour = false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const Token& token = section[i];
    if (token.kind == Token::Kind::point && second_digits > 0) {
      out += '.';
      append_padded(out, fraction, second_digits);
      while (i + 1 < section.size() && section[i + 1].kind == Token::Kind::digit) ++i;
      continue;
    }
    if (token.kind != Token::Kind::date) {
      out += token.text;
      continue;
    }
    const std::string& code = token.text;
    const std::size_t width = code.size();
    switch (code[0]) {
      case 'y':
        if (width <= 2) {
          append_padded(out, date.year % 100, 2);
        } else {
          append_padded(out, date.year, 4);
        }
        break;
      case 'm': {
        // A month, unless it stands between hours and seconds.
        bool minutes = after_hour;
        for (std::size_t j = i + 1; j < section.size() && !minutes; ++j) {
          if (section[j].kind != Token::Kind::date) continue;
          minutes = section[j].text[0] == 's';
          break;
        }
        if (minutes) {
          append_padded(out, minute, std::min<std::size_t>(width, 2));
        } else if (width <= 2) {
          append_padded(out, date.month, width);
        } else {
          const std::string_view name = MONTHS[date.month - 1];
          out += width == 3 ? name.substr(0, 3) : width == 5 ? name.substr(0, 1) : name;
        }
        break;
      }
      case 'd':
        if (width <= 2) {
          append_padded(out, date.day, width);
        } else {
          const std::string_view name = WEEKDAYS[date.weekday];
          out += width == 3 ? name.substr(0, 3) : name;
        }
        break;
      case 'a':
        if (code == "am/pm") {
          out += hour < 12 ? "AM" : "PM";
        } else if (code == "a/p") {
          out += hour < 12 ? "A" : "P";
        } else {
          if (width >= 4) out += "星期";
          out += CHINESE_WEEKDAYS[date.weekday];
        }
        break;
      case 'h': {
        long long shown = hour;
        if (twelve_hours) shown = hour % 12 == 0 ? 12 : hour % 12;
        append_padded(out, shown, std::min<std::size_t>(width, 2));
        break;
      }
      case 's':
        append_padded(out, second, std::min<std::size_t>(width, 2));
        break;
      case '[': {
        const long long total_seconds = day_number * 86400 + second_of_day;
        const long long elapsed = code[1] == 'h'   ? total_seconds / 3600
                                  : code[1] == 'm' ? total_seconds / 60
                                                   : total_seconds;
        out += std::to_string(elapsed);
        break;
      }
      default:  // 上午/下午
        out += hour < 12 ? "上午" : "下午";
        break;
    }
    after_hour = code[0] == 'h' || code == "[h]";
    if (code[0] == 'm' || code[0] == 's') after_hour = false;
  }
  return out;
}

// Groups of three digits, separated by commas.
std::string grouped(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The digits of a non-negative value rounded to `decimals` places, before and after the point.
// The value is first taken to the 15 significant digits a spreadsheet keeps, then rounded half
// away from zero in decimal: 1.25 shows as 1.3 and 1.005 as 1.01, not as the binary fraction
// nearest to them would round.
std::pair<std::string, std::string> fixed_digits(double value, std::size_t decimals) {
  constexpr std::size_t MAX_DECIMALS = 30;
  decimals = std::min(decimals, MAX_DECIMALS);
  // Scaling by percent signs or a tiny exponent can leave the range of doubles.
  if (!std::isfinite(value)) return {"", ""};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  std::string digits(1, buffer[0]);
  digits.append(buffer + 2, 14);
  const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  // digits is d.ddd… times 10^exponent: the point stands after exponent + 1 of them.
  long long point = exponent + 1;
  if (value == 0) point = 1;
  if (point <= 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  const std::size_t cut = static_cast<std::size_t>(point) + decimals;
  if (digits.size() < cut + 1) digits.append(cut + 1 - digits.size(), '0');
  const bool round_up = digits[cut] >= '5';
  digits.resize(cut);
  if (round_up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(0, 1, '1');
      ++point;
    } else {
      ++digits[i - 1];
    }
  }
  std::string whole = digits.substr(0, static_cast<std::size_t>(point));
  const std::size_t nonzero = whole.find_first_not_of('0');
  whole = nonzero == std::string::npos ? "0" : whole.substr(nonzero);
  return {whole, digits.substr(static_cast<std::size_t>(point))};
}

// The placeholders of one stretch of digits: how many, and how many must show ("0").
struct Placeholders {
  std::size_t all = 0, zeros = 0;
};

// The best fraction for `value` (between 0 and 1) with a denominator of at most `max_den`.
std::pair<long long, long long> nearest_fraction(double value, long long max_den) {
  long long best_num = 0, best_den = 1;
  double best_error = value;
  for (long long den = 1; den <= max_den; ++den) {
    const long long num = std::llround(value * static_cast<double>(den));
    const double error = std::fabs(value - static_cast<double>(num) / static_cast<double>(den));
    if (error < best_error - 1e-12) {
      best_error = error;
      best_num = num;
      best_den = den;
    }
  }
  return {best_num, best_den};
}

std::string format_fraction(double value, const Section& section) {
  // "# ?/?": a whole part when a digit stretch stands before the numerator's, then the fraction.
  std::vector<Placeholders> stretches;
  bool in_stretch = false;
  std::size_t slash_stretch = 0;
  std::string fixed_den;
  for (const Token& token : section) {
    if (token.kind == Token::Kind::digit) {
      if (!in_stretch) stretches.emplace_back();
      in_stretch = true;
      ++stretches.back().all;
      if (token.text == "0") ++stretches.back().zeros;
    } else {
      in_stretch = false;
      if (token.kind == Token::Kind::slash) slash_stretch = stretches.size();
      if (token.kind == Token::Kind::literal && slash_stretch == stretches.size() &&
          slash_stretch > 0 && fixed_den.empty() && !token.text.empty() &&
          std::all_of(token.text.begin(), token.text.end(),
                      [](char c) { return c >= '1' && c <= '9'; }))
        fixed_den = token.text.substr(0, 4);
    }
  }
  const bool whole_part = slash_stretch >= 2;
  const double whole = whole_part ? std::floor(value) : 0;
  const double rest = value - whole;
  long long num, den;
  if (!fixed_den.empty()) {
    den = std::stoll(fixed_den);
    num = std::llround(rest * static_cast<double>(den));
  } else {
    const std::size_t den_digits = slash_stretch < stretches.size()
                                       ? std::min<std::size_t>(stretches[slash_stretch].all, 4)
                                       : 1;
    std::tie(num, den) =
        nearest_fraction(rest, static_cast<long long>(std::pow(10, den_digits)) - 1);
  }
  long long whole_number = static_cast<long long>(whole);
  if (num == den) {
    ++whole_number;
    num = 0;
  }
  std::string out;
  if (whole_part && (whole_number != 0 || num == 0)) out += std::to_string(whole_number);
  if (num != 0) {
    if (!out.empty()) out += ' ';
    out += std::to_string(num) + "/" + std::to_string(den);
  }
  return out;
}

std::string format_scientific(double value, const Section& section) {
  Placeholders integer, decimals, exponent_digits;
  bool after_point = false, after_exponent = false;
  std::string sign;
  for (const Token& token : section) {
    if (token.kind == Token::Kind::exponent) {
      after_exponent = true;
      sign = token.text;
    } else if (token.kind == Token::Kind::point && !after_exponent) {
      after_point = true;
    } else if (token.kind == Token::Kind::digit) {
      Placeholders& p = after_exponent ? exponent_digits : after_point ? decimals : integer;
      ++p.all;
      if (token.text == "0") ++p.zeros;
    }
  }
  int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(value)));
  // "##0.0E+0" keeps exponents a multiple of the integer placeholders: engineering notation.
  const int step = integer.all > 1 ? static_cast<int>(integer.all) : 1;
  exponent = static_cast<int>(std::floor(static_cast<double>(exponent) / step)) * step;
  double mantissa = value / std::pow(10.0, exponent);
  auto [whole, fraction] = fixed_digits(mantissa, decimals.all);
  if (whole.size() > static_cast<std::size_t>(step)) {
    // Rounding carried into another digit: 9.99 shown with one decimal is 1.0E+1.
    exponent += step;
    mantissa = value / std::pow(10.0, exponent);
    std::tie(whole, fraction) = fixed_digits(mantissa, decimals.all);
  }
  while (fraction.size() > decimals.zeros && fraction.back() == '0') fraction.pop_back();
  std::string out = whole;
  if (decimals.all > 0) out += "." + fraction;
  out += "E";
  out += exponent < 0 ? "-" : sign == "+" ? "+" : "";
  std::string digits = std::to_string(std::abs(exponent));
  if (digits.size() < exponent_digits.zeros) {
    digits.insert(0, exponent_digits.zeros - digits.size(), '0');
  }
  return out + digits;
}

// The number a section of digit placeholders shows, without its literals.
std::string format_digits(double value, const Section& section) {
  Placeholders integer, decimals;
  bool after_point = false, grouping = false;
  std::size_t scale_commas = 0, pending_commas = 0;
  for (const Token& token : section) {
    if (token.kind == Token::Kind::digit) {
      Placeholders& p = after_point ? decimals : integer;
      ++p.all;
      if (token.text == "0") ++p.zeros;
      if (pending_commas > 0 && !after_point) grouping = true;
      pending_commas = 0;
    } else if (token.kind == Token::Kind::comma) {
      if (integer.all > 0) ++pending_commas;
    } else if (token.kind == Token::Kind::point) {
      after_point = true;
      scale_commas += pending_commas;
      pending_commas = 0;
    } else if (token.kind == Token::Kind::percent) {
      value *= 100;
    }
  }
  // Commas after the last digit divide by a thousand each.
  scale_commas += pending_commas;
  for (std::size_t i = 0; i < scale_commas; ++i) value /= 1000;

  auto [whole, fraction] = fixed_digits(value, decimals.all);
  while (fraction.size() > decimals.zeros && fraction.back() == '0') fraction.pop_back();
  if (whole == "0" && integer.zeros == 0) whole.clear();
  if (whole.size() < integer.zeros) whole.insert(0, integer.zeros - whole.size(), '0');
  if (grouping) whole = grouped(whole);
  std::string out = whole;
  if (after_point && (decimals.all > 0 || !fraction.empty())) out += "." + fraction;
  return out;
}

std::string format_section(double value, bool negative, const Section& section) {
  std::string number;
  if (has_kind(section, Token::Kind::slash)) {
    number = format_fraction(value, section);
  } else if (has_kind(section, Token::Kind::exponent)) {
    number = format_scientific(value, section);
  } else {
    number = format_digits(value, section);
  }
  // The number takes the place of its placeholders, from the first to the last (with a fixed
  // denominator); literal text outside them stays where it is written.
  std::size_t first = section.size(), last = 0;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const Token::Kind kind = section[i].kind;
    if (kind == Token::Kind::digit || kind == Token::Kind::point || kind == Token::Kind::slash ||
        kind == Token::Kind::exponent) {
      first = std::min(first, i);
      last = i;
      if (kind == Token::Kind::slash && i + 1 < section.size() &&
          section[i + 1].kind == Token::Kind::literal &&
          section[i + 1].text.find_first_not_of("0123456789") == std::string::npos)
        last = i + 1;
    }
  }
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < section.size(); ++i) {
    const Token& token = section[i];
    if (i == first) out += number;
    if (first < section.size() && i >= first && i <= last) continue;
    if (token.kind == Token::Kind::literal || token.kind == Token::Kind::percent) {
      out += token.text;
    } else if (token.kind == Token::Kind::general) {
      out += general(value);
    }
  }
  return out;
}

}  // namespace

std::string format_code(const NumberFormats& own, unsigned id) {
  const auto it = own.find(id);
  if (it != own.end()) return it->second;
  for (const Builtin& builtin : BUILTINS) {
    if (builtin.id == id) return std::string(builtin.code);
  }
  return "General";
}

std::string format_number(double value, std::string_view code, DateSystem dates) {
  if (!std::isfinite(value)) return {};
  // Spreadsheets allow 255 characters a code; a longer one comes from damage, and reading it
  // for every cell would make it costly.
  constexpr std::size_t MAX_CODE_BYTES = 1024;
  if (code.size() > MAX_CODE_BYTES) code = "General";
  const std::vector<std::string_view> sections = split_sections(code);
  std::size_t chosen = 0;
  bool negative = value < 0;
  if (value < 0 && sections.size() >= 2) {
    // The negative section writes its own sign, or parentheses.
    chosen = 1;
    negative = false;
  } else if (value == 0 && sections.size() >= 3) {
    chosen = 2;
  }
  const Section section = tokenize(sections[chosen]);
  const double magnitude = std::fabs(value);
  if (has_kind(section, Token::Kind::date)) {
    const std::optional<std::string> date = format_date(value, section, dates);
    return date ? *date : general(value);
  }
  const bool shows_number = std::any_of(section.begin(), section.end(), [](const Token& token) {
    return token.kind == Token::Kind::digit || token.kind == Token::Kind::general;
  });
  // A section of literals only shows no number; a code with nothing in it shows General, while
  // an empty section of a longer code hides its numbers.
  if (section.empty()) return sections.size() == 1 ? general(value) : std::string();
  std::string out = format_section(magnitude, negative && shows_number, section);
  return out;
}

}  // namespace extract
