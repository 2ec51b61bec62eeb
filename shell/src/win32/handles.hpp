#pragma once
// Owners of the Win32 resources the backend holds.
#include <windows.h>
#include <objbase.h>

#include "system/handle.hpp"

namespace shell::win32 {

using IconPtr = sys::Unique<HICON, ::DestroyIcon>;
using BitmapPtr = sys::Unique<HBITMAP, ::DeleteObject>;
using DcPtr = sys::Unique<HDC, ::DeleteDC>;
using TaskTextPtr = sys::Unique<wchar_t*, ::CoTaskMemFree>;  // strings COM hands out

}  // namespace shell::win32
