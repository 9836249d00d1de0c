// Kernel odds and ends: module handles and DLL entry-point constants.
// File, string and loader calls are added here as the libraries need them.
#pragma once

#include "types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
