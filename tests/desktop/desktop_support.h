// What the desktop tests share: reading and cleaning up registry keys under
// HKEY_CLASSES_ROOT on both targets, and where the HTML Help stand-ins are.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "include/tolva32.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

namespace desktop_test {

// The default value of a key under HKEY_CLASSES_ROOT, as stored.
struct DefaultValue {
  bool keyExists = false;
  bool present = false;
  DWORD type = 0;
  std::string bytes;  // every stored byte, the terminating zero included
};

inline DefaultValue ReadDefaultValue(const std::string& keyPath) {
  DefaultValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return value;
  }
  value.keyExists = true;
  char data[1024];
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, nullptr, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS) {
    value.present = true;
    value.bytes.assign(data, size);
  }
  RegCloseKey(key);
  return value;
}

// The REG_SZ form of `text` as Tolva32 stores it: with its terminating zero.
inline std::string Stored(const std::string& text) { return text + '\0'; }

inline bool WriteDefaultValue(const std::string& keyPath, const std::string& text,
                              DWORD type = REG_SZ) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG status = RegSetValueExA(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                               DWORD(text.size() + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// Removes a key under HKEY_CLASSES_ROOT with everything below it. Natively the
// whole in-memory registry is reset between tests instead.
inline void DeleteKeyTree(const std::string& keyPath) {
#ifdef _WIN32
  RegDeleteTreeA(HKEY_CLASSES_ROOT, keyPath.c_str());
#else
  (void)keyPath;
#endif
}

// The folder of the test program, with a trailing separator.
inline std::string ProgramFolder() {
#ifdef _WIN32
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
#else
  return std::string(RASTRA_BINARY_DIR) + "/bin/";
#endif
}

// The HTML Help control stand-in of `variant` ("full" or "no-html-help"). Under
// Wine a module named hhctrl.ocx would be Wine's own whatever its path, so the
// stand-in has a name of its own there.
inline std::string StandInPath(const std::string& variant) {
#ifdef _WIN32
  return ProgramFolder() + "hhctrl\\" + variant + "\\hhctrl_stand_in.ocx";
#else
  return ProgramFolder() + "hhctrl/" + variant + "/hhctrl.ocx";
#endif
}

inline std::string StandInFolder(const std::string& variant) {
  std::string path = StandInPath(variant);
  return path.substr(0, path.find_last_of("\\/"));
}

}  // namespace desktop_test
