// Registering a file type with its open command under HKEY_CLASSES_ROOT.
#include "include/tolva32.h"

namespace tolva {
namespace {

constexpr char kCommandKeyFormat[] = "%s\\shell\\open\\command";
constexpr char kIconKeyFormat[] = "%s\\DefaultIcon";
// The longer of the two formats with its %s taken out: the room a key path needs
// besides the identifier (terminating zero included).
constexpr size_t kCommandKeyExtra = sizeof kCommandKeyFormat - 2;

bool IsEmpty(LPCSTR text) { return text == nullptr || text[0] == '\0'; }

// Both key paths are built in MAX_PATH buffers; an identifier that would not fit
// is refused before anything is written rather than cut.
bool KeyPathsFit(LPCSTR identifier) {
  return size_t(lstrlenA(identifier)) + kCommandKeyExtra <= MAX_PATH;
}

// Creates (or opens) `keyPath` and sets its default value to `value` as REG_SZ.
// The key is closed on every path.
bool WriteDefaultValue(LPCSTR keyPath, LPCSTR value) {
  char emptyClass[] = "";
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyPath, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return false;
  }
  DWORD bytes = DWORD(lstrlenA(value)) + 1;  // the terminating zero is stored too
  LONG status =
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// `format` is one of the formats above, its one %s the identifier.
bool WriteIdentifierValue(LPCSTR format, LPCSTR identifier, LPCSTR value) {
  char keyPath[MAX_PATH];
  wsprintfA(keyPath, format, identifier);
  return WriteDefaultValue(keyPath, value);
}

}  // namespace
}  // namespace tolva

using namespace tolva;

int TOLVA_API Tolva_SetShellOpen(LPCSTR extension, LPCSTR identifier, LPCSTR description,
                                 LPCSTR command, LPCSTR icon) {
  if (IsEmpty(extension) || IsEmpty(identifier) || IsEmpty(command)) return 0;
  if (!KeyPathsFit(identifier)) return 0;
  // In this order; a failure stops at once and leaves earlier values written.
  if (!WriteDefaultValue(extension, identifier)) return 0;
  if (!WriteIdentifierValue(kCommandKeyFormat, identifier, command)) return 0;
  if (!IsEmpty(description) && !WriteDefaultValue(identifier, description)) return 0;
  if (!IsEmpty(icon) && !WriteIdentifierValue(kIconKeyFormat, identifier, icon)) return 0;
  return 1;
}
