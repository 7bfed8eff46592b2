// Window messages, styles and key codes that windows built on the kit use, spelled as Windows
// spells them (with a trailing underscore, because <windows.h> defines the bare names as macros).
#pragma once

#include <cstdint>

#include "platform/win_types.h"  // SW_HIDE_ lives there

namespace lwp::win {

// Messages.
inline constexpr uint32_t WM_CREATE_ = 0x0001;
inline constexpr uint32_t WM_DESTROY_ = 0x0002;
inline constexpr uint32_t WM_MOVE_ = 0x0003;
inline constexpr uint32_t WM_SIZE_ = 0x0005;
inline constexpr uint32_t WM_ACTIVATE_ = 0x0006;
inline constexpr uint32_t WM_SETFOCUS_ = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS_ = 0x0008;
inline constexpr uint32_t WM_ENABLE_ = 0x000A;
inline constexpr uint32_t WM_SETTEXT_ = 0x000C;
inline constexpr uint32_t WM_PAINT_ = 0x000F;
inline constexpr uint32_t WM_CLOSE_ = 0x0010;
inline constexpr uint32_t WM_QUIT_ = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND_ = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW_ = 0x0018;
inline constexpr uint32_t WM_GETMINMAXINFO_ = 0x0024;
inline constexpr uint32_t WM_SETICON_ = 0x0080;
inline constexpr uint32_t WM_NCCREATE_ = 0x0081;
inline constexpr uint32_t WM_NCDESTROY_ = 0x0082;
inline constexpr uint32_t WM_NCCALCSIZE_ = 0x0083;
inline constexpr uint32_t WM_NCHITTEST_ = 0x0084;
inline constexpr uint32_t WM_NCPAINT_ = 0x0085;
inline constexpr uint32_t WM_NCACTIVATE_ = 0x0086;
inline constexpr uint32_t WM_NCLBUTTONDBLCLK_ = 0x00A3;
inline constexpr uint32_t WM_KEYDOWN_ = 0x0100;
inline constexpr uint32_t WM_KEYUP_ = 0x0101;
inline constexpr uint32_t WM_CHAR_ = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN_ = 0x0104;
inline constexpr uint32_t WM_SYSCOMMAND_ = 0x0112;
inline constexpr uint32_t WM_TIMER_ = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE_ = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN_ = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP_ = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK_ = 0x0203;
inline constexpr uint32_t WM_MOUSELEAVE_ = 0x02A3;
inline constexpr uint32_t WM_USER_ = 0x0400;

// WM_SYSCOMMAND codes. The low four bits carry where the command came from: a double-click on
// the caption asks for SC_MAXIMIZE | HTCAPTION, which is 0xF032.
inline constexpr uint32_t SC_MINIMIZE_ = 0xF020;
inline constexpr uint32_t SC_MAXIMIZE_ = 0xF030;
inline constexpr uint32_t SC_CLOSE_ = 0xF060;
inline constexpr uint32_t SC_RESTORE_ = 0xF120;
inline constexpr uint32_t SC_MAXIMIZE_CAPTION_ = 0xF032;

// WM_NCHITTEST answers.
inline constexpr int32_t HTCLIENT_ = 1;
inline constexpr int32_t HTCAPTION_ = 2;

// Virtual keys.
inline constexpr uint32_t VK_RETURN_ = 0x0D;
inline constexpr uint32_t VK_ESCAPE_ = 0x1B;
inline constexpr uint32_t VK_SPACE_ = 0x20;
inline constexpr uint32_t VK_TAB_ = 0x09;
inline constexpr uint32_t VK_F4_ = 0x73;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED_ = 0x00000000;
inline constexpr uint32_t WS_POPUP_ = 0x80000000u;
inline constexpr uint32_t WS_VISIBLE_ = 0x10000000;
inline constexpr uint32_t WS_DISABLED_ = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS_ = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN_ = 0x02000000;
inline constexpr uint32_t WS_CAPTION_ = 0x00C00000;
inline constexpr uint32_t WS_SYSMENU_ = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME_ = 0x00040000;
inline constexpr uint32_t WS_MINIMIZEBOX_ = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX_ = 0x00010000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW_ =
    WS_OVERLAPPED_ | WS_CAPTION_ | WS_SYSMENU_ | WS_THICKFRAME_ | WS_MINIMIZEBOX_ | WS_MAXIMIZEBOX_;

// Extended window styles.
inline constexpr uint32_t WS_EX_TOOLWINDOW_ = 0x00000080;
inline constexpr uint32_t WS_EX_WINDOWEDGE_ = 0x00000100;
inline constexpr uint32_t WS_EX_LAYERED_ = 0x00080000;

// CreateWindowEx position and size meaning "let the system choose".
inline constexpr int CW_USEDEFAULT_ = int(0x80000000u);

// ShowWindow commands.
inline constexpr int SW_SHOWNORMAL_ = 1;
inline constexpr int SW_SHOWMINIMIZED_ = 2;
inline constexpr int SW_SHOWMAXIMIZED_ = 3;
inline constexpr int SW_SHOW_ = 5;
inline constexpr int SW_MINIMIZE_ = 6;
inline constexpr int SW_RESTORE_ = 9;

// MessageBox icon flags.
inline constexpr uint32_t MB_ICONERROR_ = 0x00000010;

}  // namespace lwp::win
