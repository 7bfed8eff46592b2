/*
 * Runs a Python script over a hive file and returns its output lines sorted, so two stores compare
 * equal whatever order their entries were printed in.
 */
#include "tests/boot/store_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lwp {

std::vector<std::string> TreeLines(const std::string& hostFile) {
  const char* source = std::getenv("LWP_SOURCE_DIR");
  std::string command = "/usr/bin/python3 '" + std::string(source ? source : ".") +
                        "/tests/support/hive_lines.py' '" + hostFile + "'";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return lines;
  std::string output;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  // A failing script marks the test as failed, but the lines read so far are still returned.
  EXPECT_EQ(0, pclose(pipe)) << "cannot read " << hostFile;
  size_t start = 0;
  // Only text ended by a newline counts: "a\nb" would give just "a".
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(output.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace lwp
