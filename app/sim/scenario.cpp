/*
 * Turns the text of a scripted-user file into a Scenario, line by line. The part of a line before
 * its first colon selects either a setting, stored directly, or a window class, whose
 * comma-separated steps are split and parsed one at a time. The first mistake ends the parse: a
 * step's reason is handed up and gets its line number there, and no partial scenario comes back.
 * The helpers share no state, so the order of lines matters only for repeated settings and for the
 * order of the lists.
 */
#include "app/sim/scenario.h"

#include <cstdlib>
#include <sstream>

#include "kit/win_messages.h"
#include "text/wide.h"

namespace lwp::runner {

namespace {

// The carriage return counts as blank because getline leaves it on lines with Windows endings;
// without that it would stick to the last word.
std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos)
    return "";
  size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// There is no quoting, so an argument of a step cannot contain a space.
std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A comma always ends a step and cannot be escaped. Blank parts are dropped, so "click a,, close,"
// gives two steps; ParseStep takes the first word of its text without checking for one.
std::vector<std::string> SplitSteps(const std::string& s) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, ',')) {
    part = Trim(part);
    if (!part.empty())
      out.push_back(part);
  }
  return out;
}

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The number must fill the whole text. Negative values fail the last comparison and so does
  // "nan"; value may already be overwritten when the answer is false.
  return end && *end == 0 && *value >= 0;
}

// Names match in lower case only. A bare "0x" is too short for the hex branch and counts as
// unknown.
bool ParseKey(const std::string& name, uint32_t* key) {
  if (name == "enter" || name == "return")
    *key = win::VK_RETURN_;
  else if (name == "esc" || name == "escape")
    *key = win::VK_ESCAPE_;
  else if (name == "space")
    *key = win::VK_SPACE_;
  else if (name == "tab")
    *key = win::VK_TAB_;
  else if (name.size() > 2 && name.rfind("0x", 0) == 0) {
    char* end = nullptr;
    unsigned long value = std::strtoul(name.c_str() + 2, &end, 16);
    // Virtual-key codes run from 1 to 0xFE: "0x1B" gives 27, the same key as "esc", while "0xFF"
    // is refused.
    if (!end || *end || value == 0 || value > 0xFE)
      return false;
    *key = uint32_t(value);
  } else {
    return false;
  }
  return true;
}

std::optional<Step> ParseStep(const std::string& text, std::string* why) {
  std::vector<std::string> w = Words(text);
  Step step;
  const std::string& verb = w[0];
  // Counts the verb as a word, so need(2) means one argument, and the message subtracts the verb
  // again.
  auto need = [&](size_t count) {
    if (w.size() == count)
      return true;
    *why = "\"" + verb + "\" takes " + std::to_string(count - 1) + " argument(s)";
    return false;
  };
  if (verb == "click") {
    if (!need(2))
      return std::nullopt;
    step.kind = Step::Kind::Click;
    step.control = FromUtf8(w[1]);
  } else if (verb == "key") {
    if (!need(2))
      return std::nullopt;
    step.kind = Step::Kind::Key;
    if (!ParseKey(w[1], &step.key)) {
      *why = "unknown key \"" + w[1] + "\" (enter, esc, space, tab or 0xNN)";
      return std::nullopt;
    }
  } else if (verb == "double-click-caption") {
    if (!need(1))
      return std::nullopt;
    step.kind = Step::Kind::DoubleClickCaption;
  } else if (verb == "close") {
    if (!need(1))
      return std::nullopt;
    step.kind = Step::Kind::Close;
  } else if (verb == "select") {
    if (!need(3))
      return std::nullopt;
    step.kind = Step::Kind::Select;
    step.control = FromUtf8(w[1]);
    double index = 0;
    // Refuses fractions by the round trip through int: "2" stays 2, while "2.5" comes back as 2
    // and differs.
    if (!ParseNumber(w[2], &index) || index != double(int(index))) {
      *why = "an item index is a whole number";
      return std::nullopt;
    }
    step.index = int(index);
  } else if (verb == "wait") {
    if (!need(2))
      return std::nullopt;
    step.kind = Step::Kind::Wait;
    if (!ParseNumber(w[1], &step.seconds)) {
      *why = "a wait is a number of seconds";
      return std::nullopt;
    }
  } else if (verb == "snapshot") {
    if (!need(2))
      return std::nullopt;
    step.kind = Step::Kind::Snapshot;
    // Kept as written; the runner places it under the snapshot folder when one is set.
    step.file = w[1];
  } else if (verb == "until") {
    if (!need(3))
      return std::nullopt;
    step.kind = Step::Kind::Until;
    step.control = FromUtf8(w[1]);
    step.text = FromUtf8(w[2]);
  } else {
    *why = "unknown step \"" + verb + "\"";
    return std::nullopt;
  }
  return step;
}

}  // namespace

// The error pointer may be null, in which case only the empty result tells of the failure.
std::optional<Scenario> ParseScenario(const std::string& text, std::string* error) {
  Scenario scenario;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    if (error)
      *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number in a message matches the
    // line in an editor.
    ++number;
    // A hash cuts the line wherever it stands, even inside the text of after-closed.
    size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    line = Trim(line);
    if (line.empty())
      continue;
    // Only the first colon divides the line, so the one in a path such as C:\a.ini stays in the
    // rest.
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
      return fail("expected \"<window class>: <steps>\" or a setting");
    std::string head = Trim(line.substr(0, colon));
    std::string rest = Trim(line.substr(colon + 1));

    if (head == "another-copy") {
      if (rest == "window")
        scenario.otherCopy = Scenario::OtherCopy::Window;
      else if (rest == "minimized")
        scenario.otherCopy = Scenario::OtherCopy::MinimizedWindow;
      else if (rest == "starting")
        scenario.otherCopy = Scenario::OtherCopy::Starting;
      else if (rest == "none")
        scenario.otherCopy = Scenario::OtherCopy::None;
      else
        return fail("another-copy is one of: none, window, minimized, starting");
      continue;
    }
    if (head == "startup-wait") {
      if (!ParseNumber(rest, &scenario.startupWait))
        return fail("startup-wait is a number of seconds");
      continue;
    }
    if (head == "after-closed") {
      size_t comma = rest.find(',');
      // The search starts at the comma and takes the first equals sign after it: "Wnd, C:\a.ini =
      // x=1" gives the path C:\a.ini and the text "x=1".
      size_t equals = rest.find('=', comma == std::string::npos ? 0 : comma);
      if (comma == std::string::npos || equals == std::string::npos)
        return fail("after-closed reads \"<window class>, <path> = <text>\"");
      std::string path = Trim(rest.substr(comma + 1, equals - comma - 1));
      std::string windowClass = Trim(rest.substr(0, comma));
      if (windowClass.empty() || path.empty())
        return fail("after-closed needs a window class and a path");
      // The text may be empty, unlike the class and the path. It is trimmed and gets no line break
      // added.
      scenario.swaps.push_back(
          {FromUtf8(windowClass), FromUtf8(path), Trim(rest.substr(equals + 1))});
      continue;
    }
    if (head.find(' ') != std::string::npos)
      return fail("a window class is one word: \"" + head + "\"");

    WindowScript script;
    script.windowClass = FromUtf8(head);
    for (const std::string& part : SplitSteps(rest)) {
      std::string why;
      std::optional<Step> step = ParseStep(part, &why);
      if (!step)
        return fail(why);
      script.steps.push_back(*step);
    }
    // A class with no steps is still added, and a class named on two lines makes two entries in
    // file order.
    scenario.windows.push_back(std::move(script));
  }
  return scenario;
}

}  // namespace lwp::runner
