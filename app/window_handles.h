// Window and font handles, opaque here; in the Windows build they are the
// very HWND and HFONT types (windows.h declares them as pointers to these).
#pragma once

struct HWND__;
struct HFONT__;
using WindowHandle = HWND__*;
using FontHandle = HFONT__*;
