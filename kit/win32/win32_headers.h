// The Windows headers as the UI backend uses them: Unicode, no min/max macros, GDI+.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>
#include <objidl.h>

// The kit's Backend and Canvas have methods whose names <windows.h> turns into A/W macros.
#undef DrawText
#undef FindWindow
#undef GetMessage
#undef PostMessage
#undef SendMessage
#undef DispatchMessage
