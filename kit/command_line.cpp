/*
 * Breaks a raw command line into words in two steps: ArgumentsOf cuts off the program name, then
 * SplitArguments scans the rest once, tracking quotes and runs of backslashes. ProgramArguments
 * chains the two on the backend's command line; ConsolePrint hands its line to the same backend.
 */
#include "kit/command_line.h"

#include "kit/kit.h"

namespace lwp::kit {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

std::u16string ArgumentsOf(const std::u16string& commandLine) {
  size_t i = 0;
  const size_t n = commandLine.size();
  if (n > 0 && commandLine[0] == u'"') {
    i = commandLine.find(u'"', 1);
    // An unclosed quote makes the whole line the program name, so no arguments remain.
    i = i == std::u16string::npos ? n : i + 1;
  } else {
    while (i < n && !IsBlank(commandLine[i])) ++i;
  }
  while (i < n && IsBlank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

std::vector<std::u16string> SplitArguments(const std::u16string& arguments) {
  std::vector<std::u16string> words;
  std::u16string word;
  // Tells an empty quoted word from no word: "" sets it without adding a character, so an empty
  // argument is still pushed.
  bool inWord = false;
  bool quoted = false;
  const size_t n = arguments.size();
  for (size_t i = 0; i < n;) {
    char16_t c = arguments[i];
    if (!quoted && IsBlank(c)) {
      if (inWord)
        words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == u'\\') {
      size_t run = 0;
      while (i < n && arguments[i] == u'\\') ++run, ++i;
      if (i < n && arguments[i] == u'"') {
        // Three backslashes and a quote give one backslash (3 / 2) and, the run being odd, a
        // literal quote.
        word.append(run / 2, u'\\');
        if (run % 2 == 1) {
          word += u'"';
          ++i;
        }
        // An even run leaves the quote to act on its own, below.
      } else {
        word.append(run, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (quoted && i + 1 < n && arguments[i + 1] == u'"') {
        word += u'"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    word += c;
    ++i;
  }
  if (inWord)
    words.push_back(std::move(word));
  return words;
}

std::vector<std::u16string> ProgramArguments() {
  return SplitArguments(ArgumentsOf(Ui().CommandLine()));
}

void ConsolePrint(const std::u16string& line) {
  Ui().ConsolePrint(line);
}

}  // namespace lwp::kit
