#include "platform/win32_standin/format.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

constexpr size_t kMaxOutput = 1024;  // characters, the terminating zero included

bool IsFlag(char c) { return c == '-' || c == '0' || c == '#'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One conversion, `directive` being "%...c" without size prefixes, formatted by the C
// library, which agrees with Windows on all of these.
std::string Convert(const std::string& directive, char conversion, va_list* arguments) {
  char piece[kMaxOutput + 64];
  int length = 0;
  switch (conversion) {
    case 'd':
    case 'i':
    case 'c':
      length = snprintf(piece, sizeof piece, directive.c_str(), va_arg(*arguments, int));
      break;
    case 'u':
    case 'x':
    case 'X':
      length = snprintf(piece, sizeof piece, directive.c_str(), va_arg(*arguments, unsigned));
      break;
    case 's': {
      const char* text = va_arg(*arguments, const char*);
      length = snprintf(piece, sizeof piece, directive.c_str(), text != nullptr ? text : "(null)");
      break;
    }
    default:
      return std::string();
  }
  if (length < 0) return std::string();
  return std::string(piece, strnlen(piece, sizeof piece));
}

}  // namespace

int wsprintfA(LPSTR output, LPCSTR format, ...) {
  if (output == nullptr || format == nullptr) return 0;
  va_list arguments;
  va_start(arguments, format);
  std::string result;
  for (const char* p = format; *p != '\0' && result.size() < kMaxOutput;) {
    if (*p != '%') {
      result += *p++;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      result += *p++;
      continue;
    }
    std::string directive = "%";
    while (IsFlag(*p)) directive += *p++;
    while (IsDigit(*p)) directive += *p++;
    if (*p == '.') {
      directive += *p++;
      while (IsDigit(*p)) directive += *p++;
    }
    while (*p == 'l' || *p == 'h') p++;
    char conversion = *p;
    if (conversion != 'c' && conversion != 'd' && conversion != 'i' && conversion != 'u' &&
        conversion != 'x' && conversion != 'X' && conversion != 's') {
      // Not a conversion Windows knows: the text is copied as it stands.
      result.append(start, p);
      continue;
    }
    p++;
    result += Convert(directive + conversion, conversion, &arguments);
  }
  va_end(arguments);
  // A result that fills the buffer is cut to 1023 characters and reported as
  // 1024, the size of the buffer, as Windows reports it (for exactly 1023 too).
  bool full = result.size() >= kMaxOutput - 1;
  if (full) result.resize(kMaxOutput - 1);
  memcpy(output, result.c_str(), result.size() + 1);
  return full ? static_cast<int>(kMaxOutput) : static_cast<int>(result.size());
}
