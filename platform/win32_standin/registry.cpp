/*
 * Keeps a registry in memory as a tree of keys under the predefined roots, with nothing written to
 * disk. Callers hold numeric tokens; each call takes the shared table mutex, resolves its handle
 * to a tree node and then works on that node. Open handles store plain pointers into the tree,
 * which stay valid because nodes are heap-allocated or sit in a std::map, and are destroyed only
 * by the test reset, which drops the open handles as well. Access rights are stored with the
 * handle and checked when values are set or queried.
 */
#include "platform/win32_standin/registry.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32_standin/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

// Windows limits one key name to 255 characters.
constexpr size_t kMaxKeyName = 255;

// Names are compared without regard to case by storing them in lower case, so the caller's
// spelling is not kept. Only A to Z are folded; other bytes stay as they are. Null becomes "", the
// name under which a key's unnamed value is stored.
std::string Folded(const char* name) {
  std::string folded = name != nullptr ? name : "";
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return folded;
}

struct RegistryValue {
  DWORD type;
  std::vector<BYTE> data;
};

// Children are held by unique_ptr, so a key's address does not change when siblings are added;
// OpenKey relies on that.
struct RegistryKey {
  std::map<std::string, RegistryValue> values;  // by folded name
  std::map<std::string, std::unique_ptr<RegistryKey>> children;
};

// The key is borrowed from the tree. Closing the handle removes this entry and leaves the key in
// place.
struct OpenKey {
  RegistryKey* key;
  REGSAM access;
};

struct Registry {
  std::map<uintptr_t, RegistryKey> roots;  // by predefined handle
  std::map<uintptr_t, OpenKey> open;       // by handle token
  uintptr_t nextToken = 0x50000;           // tokens, never addresses
  int failCountdown = 0;                   // fail the n-th create or set; 0: off
};

Registry& Tree() {
  static Registry registry;
  return registry;
}

// The range covers the four predefined handles from HKEY_CLASSES_ROOT to HKEY_USERS.
bool IsRoot(uintptr_t handle) { return handle >= 0x80000000u && handle <= 0x80000003u; }

// The key a handle names, with the access it was opened with (roots allow all).
RegistryKey* Resolve(HKEY handle, REGSAM* access) {
  uintptr_t token = reinterpret_cast<uintptr_t>(handle);
  if (IsRoot(token)) {
    *access = KEY_ALL_ACCESS;
    // A root comes into being, empty, the first time it is used, so resolving one cannot fail.
    return &Tree().roots[token];
  }
  auto it = Tree().open.find(token);
  if (it == Tree().open.end()) return nullptr;
  *access = it->second.access;
  return it->second.key;
}

// Splits "a\b\c" into its names; false for an empty name or one too long.
bool SplitPath(const char* path, std::vector<std::string>* names) {
  names->clear();
  // A null or empty path is valid and gives no names: the caller then gets a new handle to the key
  // it started from.
  if (path == nullptr || path[0] == '\0') return true;
  std::string current;
  for (const char* c = path;; ++c) {
    if (*c == '\\' || *c == '\0') {
      // This rejects a leading, doubled or trailing backslash as well as an overlong name. `names`
      // may already hold the earlier parts when false is returned.
      if (current.empty() || current.size() > kMaxKeyName) return false;
      names->push_back(Folded(current.c_str()));
      current.clear();
      if (*c == '\0') return true;
    } else {
      current += *c;
    }
  }
}

// Each open gets its own token, even for the same key, so every handle carries its own access and
// is closed separately. The caller must hold the table mutex.
HKEY NewHandle(RegistryKey* key, REGSAM access) {
  uintptr_t token = Tree().nextToken;
  Tree().nextToken += 4;
  Tree().open[token] = OpenKey{key, access};
  return reinterpret_cast<HKEY>(token);
}

// Fault injection for tests: true when this create or set is the one to fail.
bool WriteShouldFail() {
  Registry& tree = Tree();
  if (tree.failCountdown == 0) return false;
  // Armed with 2, the first call counts down to 1 and passes, the second reaches 0 and fails. Zero
  // also means off, so later calls pass again.
  return --tree.failCountdown == 0;
}

}  // namespace
}  // namespace win32

using namespace win32;

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  REGSAM parentAccess = 0;
  RegistryKey* node = Resolve(key, &parentAccess);
  if (node == nullptr) return ERROR_INVALID_HANDLE;
  std::vector<std::string> names;
  if (!SplitPath(subKey, &names)) return ERROR_INVALID_PARAMETER;
  // Asked after the arguments are checked and before the tree is touched: an invalid call does not
  // use up the countdown, and an injected failure leaves no half-made path. Opening an existing
  // key through this function counts too.
  if (WriteShouldFail()) return ERROR_ACCESS_DENIED;
  bool created = false;
  for (const std::string& name : names) {
    // operator[] adds an empty slot for a missing name, which is filled at once. Missing parents
    // are therefore created along the way; as a new parent has no children, `created` ends up true
    // exactly when the last key is new.
    std::unique_ptr<RegistryKey>& child = node->children[name];
    if (!child) {
      child = std::make_unique<RegistryKey>();
      created = true;
    }
    node = child.get();
  }
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  *result = NewHandle(node, access);
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  REGSAM parentAccess = 0;
  RegistryKey* node = Resolve(key, &parentAccess);
  if (node == nullptr) return ERROR_INVALID_HANDLE;
  std::vector<std::string> names;
  // A malformed path is reported as a key that does not exist, whereas RegCreateKeyExA calls it an
  // invalid parameter.
  if (!SplitPath(subKey, &names)) return ERROR_FILE_NOT_FOUND;
  for (const std::string& name : names) {
    auto it = node->children.find(name);
    if (it == node->children.end()) return ERROR_FILE_NOT_FOUND;
    node = it->second.get();
  }
  *result = NewHandle(node, access);
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
  std::lock_guard<std::mutex> lock(TableMutex());
  REGSAM access = 0;
  RegistryKey* node = Resolve(key, &access);
  if (node == nullptr) return ERROR_INVALID_HANDLE;
  if ((access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  if (WriteShouldFail()) return ERROR_ACCESS_DENIED;
  // An existing value of that name is replaced, type and data both. The bytes are stored as given,
  // with no terminator added to strings.
  RegistryValue& value = node->values[Folded(valueName)];
  value.type = type;
  value.data.assign(data, data + size);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  std::lock_guard<std::mutex> lock(TableMutex());
  REGSAM access = 0;
  RegistryKey* node = Resolve(key, &access);
  if (node == nullptr) return ERROR_INVALID_HANDLE;
  if ((access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  auto it = node->values.find(Folded(valueName));
  if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
  const RegistryValue& value = it->second;
  // The type is delivered before the size checks, so a caller whose buffer is too small still
  // receives it.
  if (type != nullptr) *type = value.type;
  DWORD stored = static_cast<DWORD>(value.data.size());
  // With neither buffer nor size the call only tests that the value exists and reports its type.
  if (size == nullptr) return ERROR_SUCCESS;
  if (data == nullptr) {
    *size = stored;
    return ERROR_SUCCESS;
  }
  // Nothing is copied in part: the caller gets the size needed and can call again.
  if (*size < stored) {
    *size = stored;
    return ERROR_MORE_DATA;
  }
  std::copy(value.data.begin(), value.data.end(), data);
  bool isString = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
  // A string stored without its zero gets one if there is room. "ab" stored as 2 bytes and read
  // into 3 gets data[2] = 0, yet the size returned is still 2; read into exactly 2 bytes it comes
  // back unterminated.
  if (isString && *size > stored && (stored == 0 || value.data.back() != 0)) data[stored] = 0;
  *size = stored;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> lock(TableMutex());
  uintptr_t token = reinterpret_cast<uintptr_t>(key);
  // Predefined handles are never in the open table, so closing one succeeds and changes nothing.
  if (IsRoot(token)) return ERROR_SUCCESS;
  return Tree().open.erase(token) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace {

// Counts the values of this key and, by recursion, of all keys below it.
long CountValues(const RegistryKey& key) {
  long count = static_cast<long>(key.values.size());
  for (const auto& child : key.children) count += CountValues(*child.second);
  return count;
}

}  // namespace

void PlatformTestResetRegistry() {
  std::lock_guard<std::mutex> lock(TableMutex());
  Tree().roots.clear();
  // The open handles must go together with the roots, as they point into the destroyed tree.
  // nextToken keeps counting, so a handle from before the reset cannot match a later one.
  Tree().open.clear();
  Tree().failCountdown = 0;
}

long PlatformTestRegistryValueCount() {
  std::lock_guard<std::mutex> lock(TableMutex());
  long count = 0;
  for (const auto& root : Tree().roots) count += CountValues(root.second);
  return count;
}

// Predefined handles are not counted; a number above zero means handles not yet closed.
long PlatformTestOpenRegistryKeys() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return static_cast<long>(Tree().open.size());
}

// Counting starts at this call: 1 fails the very next create or set that reaches the check, and
// zero or less switches the injection off.
void PlatformTestFailRegistryWrite(int n) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Tree().failCountdown = n > 0 ? n : 0;
}
