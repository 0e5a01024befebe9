// <windows.h> as every Win32 file of ours takes it, in the lowest layer so that every layer
// may: without the parts of the API no file here uses (WIN32_LEAN_AND_MEAN: winsock, OLE, the
// common dialogs; fewer clashes and a faster compile), and without the min and max macros
// (NOMINMAX), which would break std::min, std::max and std::numeric_limits<T>::max().
// Headers such as <dbt.h> or <setupapi.h> come after it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
