// The scripted-user file of the runner (docs/runner.md): what the person in front of the
// simulated machine does, window by window, and what else is on the desktop.
//
//   # the user confirms, then closes the program
//   localWinPE: click btnConfirm, click closebtn
//   TipDialog: wait 2, click btnConfirm
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lwp::runner {

struct Step {
  enum class Kind { Click, Key, DoubleClickCaption, Close, Select, Wait, Snapshot, Until };
  Kind kind = Kind::Click;
  std::u16string control;  // Click, Select, Until
  std::u16string text;     // Until: what the control's text must contain
  uint32_t key = 0;        // Key: the virtual key
  int index = 0;           // Select
  double seconds = 0;      // Wait
  std::string file;        // Snapshot
};

// The script of one window: taken by the next window of that class that opens.
struct WindowScript {
  std::u16string windowClass;
  std::vector<Step> steps;
};

// Someone else at the machine writes a file the moment a window of the program goes away (a
// package file swapped between the download window's check and the install):
//   after-closed: TIPDOWN, C:\WINPE\BOOT.SDI = text of the file
struct FileSwap {
  std::u16string windowClass;
  std::u16string path;
  std::string bytes;
};

struct Scenario {
  // Another copy of the program on the machine: none; its window (shown or minimised); or a
  // copy that is still starting (it holds the single-instance mutex but has no window yet).
  enum class OtherCopy { None, Window, MinimizedWindow, Starting };
  OtherCopy otherCopy = OtherCopy::None;
  // Real seconds the user gives the program's start-up task (the manifest refresh) before the
  // first action, as a person reads the window first. 0: act at once.
  double startupWait = 10;
  std::vector<FileSwap> swaps;
  std::vector<WindowScript> windows;
};

// Reads the file's text; nothing (with "line N: ..." in `error`) when a line is not understood.
std::optional<Scenario> ParseScenario(const std::string& text, std::string* error);

}  // namespace lwp::runner
