// The program's command line and its console. A GUI program is started with a command line like
// any other; what it prints goes to the console of whoever started it (a command prompt, a
// deployment script), when there is one.
#pragma once

#include <string>
#include <vector>

namespace lwp::kit {

// What follows the program's own name in a whole command line (GetCommandLineW), without the
// blanks in between. The name ends at its closing quote when it starts with one, else at the
// first blank - the way Windows itself finds the program name.
std::u16string ArgumentsOf(const std::u16string& commandLine);

// The words of an argument string, split the way Windows programs split theirs: blanks (space,
// tab) separate words outside double quotes; quotes group and are dropped; inside quotes, two
// quotes give one literal quote; 2n backslashes before a quote give n backslashes and the quote
// acts, 2n+1 give n backslashes and a literal quote; other backslashes are kept as they are.
std::vector<std::u16string> SplitArguments(const std::u16string& arguments);

// The words after the program's name on its command line (through the backend).
std::vector<std::u16string> ProgramArguments();

// Prints one line on the console of the process that started the program, or into the file or
// pipe its output is redirected to; nothing when there is neither. Any thread may print.
void ConsolePrint(const std::u16string& line);

}  // namespace lwp::kit
