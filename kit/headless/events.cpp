/*
 * Turns a recorded event into one transcript line: a time stamp, the window class if there is one,
 * then words chosen by the event's kind. Which of control, text, value and texts are read depends
 * on that kind, so whoever fills the event must set the matching fields.
 */
#include "kit/headless/events.h"

#include <cstdio>

#include "text/wide.h"

namespace lwp::kit {

namespace {

// The quotes keep an empty text visible in the line.
std::string Quoted(const std::u16string& text) {
  return "\"" + ToUtf8(text) + "\"";
}

}  // namespace

std::string DescribeEvent(const KitEvent& e) {
  char stamp[32];
  // Minutes are not folded into hours: 90500 ms gives [01:30.500] and 3660000 ms gives
  // [61:00.000]. Even the largest 64-bit time has 15 digits of minutes, which fits the buffer.
  std::snprintf(stamp, sizeof stamp, "[%02llu:%02llu.%03llu] ",
                static_cast<unsigned long long>(e.timeMs / 60000),
                static_cast<unsigned long long>(e.timeMs / 1000 % 60),
                static_cast<unsigned long long>(e.timeMs % 1000));
  std::string line = stamp;
  // Events of the whole process, such as a posted quit, carry no class and get no prefix.
  if (!e.windowClass.empty())
    line += ToUtf8(e.windowClass) + ": ";
  using K = KitEvent::Kind;
  // A kind without a case here would yield just the stamp and class.
  switch (e.kind) {
    case K::WindowShown:
      line += "shown";
      for (const auto& [name, text] : e.texts) line += " " + ToUtf8(name) + "=" + Quoted(text);
      break;
    case K::WindowDestroyed:
      line += "destroyed";
      break;
    case K::WindowMinimized:
      line += "minimized";
      break;
    case K::WindowMaximized:
      line += "maximized";
      break;
    case K::WindowRestored:
      line += "restored";
      break;
    case K::TextChanged:
      line += ToUtf8(e.control) + " text " + Quoted(e.text);
      break;
    case K::Notification:
      line += ToUtf8(e.control) + " " + ToUtf8(e.text);
      break;
    case K::UserClick:
      line += "user clicks " + ToUtf8(e.control);
      break;
    case K::UserKey:
      line += "user presses key 0x" + [&] {
        char hex[16];
        // At least two hex digits, so key 13 reads 0x0D.
        std::snprintf(hex, sizeof hex, "%02llX", static_cast<unsigned long long>(e.value));
        return std::string(hex);
      }();
      break;
    case K::UserCaptionDoubleClick:
      line += "user double-clicks the caption";
      break;
    case K::UserClose:
      line += "user closes the window";
      break;
    case K::UserSelect:
      line += "user selects item " + std::to_string(e.value) + " of " + ToUtf8(e.control);
      break;
    case K::InputIgnored:
      line += "input ignored: " + ToUtf8(e.text);
      break;
    case K::DialogResult:
      line += "result " + std::to_string(e.value);
      break;
    case K::QuitPosted:
      line += "quit posted, code " + std::to_string(e.value);
      break;
    case K::ErrorBox:
      line += "error box " + Quoted(e.text);
      break;
    case K::ProcessEnded:
      line += "process ends with code " + std::to_string(e.value);
      break;
    case K::Stalled:
      line += "stalled: " + ToUtf8(e.text);
      break;
    case K::ConsoleLine:
      line += "console " + Quoted(e.text);
      break;
  }
  return line;
}

}  // namespace lwp::kit
