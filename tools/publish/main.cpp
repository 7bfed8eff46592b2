// lwp-publish: writes the tree a package server serves for the program (signed with the
// publisher's key), makes a publisher key pair, or shows a manifest or a statement.
//
//   lwp-publish --base-url https://HOST/PATH --out DIR [--code-page N] [--title NAME=TEXT]...
//               [--sign-key FILE --serial N --expires DAYS] FILE...
//   lwp-publish --new-key DIR
//   lwp-publish --show MANIFEST|STATEMENT
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/publish/package_publisher.h"
#include "tools/publish/statement_signer.h"

namespace {

// Returns 2 so that callers can end with return Usage(); failures of the work itself give 1.
int Usage() {
  std::cerr << "usage: lwp-publish --base-url https://HOST/PATH --out DIR [--code-page N]\n"
               "                   [--title NAME=TEXT]... [--sign-key FILE --serial N\n"
               "                   --expires DAYS] FILE...\n"
               "       lwp-publish --new-key DIR\n"
               "       lwp-publish --show MANIFEST|STATEMENT\n"
               "Writes DIR/Brackwell/winpe/config.xml, and localwinpe.xml with the package files\n"
               "under DIR/PATH, both manifests scrambled, for machines of ANSI code page N\n"
               "(default 936); with --sign-key also config.sig, the statement signed with that\n"
               "private key, serial N (higher than any before), valid for DAYS days.\n"
               "--new-key writes DIR/publisher.key (private, mode 0600) and DIR/publisher.pub.\n"
               "--show prints a scrambled manifest as plain XML, or a statement (.sig).\n";
  return 2;
}

}  // namespace

// Reads the whole command line before acting, so different options may come in any order, then
// runs one mode: --new-key wins over --show, and publishing comes last. Arguments the chosen mode
// does not use are ignored once they have parsed. Exit codes are 0 for success, 1 for a failed
// operation with its message on stderr, and 2 for bad usage.
int main(int argc, char** argv) {
  lwp::PublishOptions options;
  std::string show;
  std::string newKey;
  bool serialGiven = false, expiresGiven = false;
  auto number = [](const char* text, unsigned long long max) -> std::optional<unsigned long long> {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull accepts a leading '-' and wraps the value, hence the test of the first character.
    // Empty text yields 0 and is refused with it, "12x" leaves end at the x, and an overflow
    // yields the largest value, which is above both limits used below.
    if (!end || *end || *text == '-' || value == 0 || value > max)
      return std::nullopt;
    return value;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that lacks its value matches none of the branches that need one and ends in the
    // "--" branch, which prints the usage.
    bool hasValue = i + 1 < argc;
    if (arg == "--show" && hasValue) {
      show = argv[++i];
    } else if (arg == "--new-key" && hasValue) {
      newKey = argv[++i];
    } else if (arg == "--sign-key" && hasValue) {
      options.signKey = argv[++i];
    } else if (arg == "--serial" && hasValue) {
      std::optional<unsigned long long> serial = number(argv[++i], INT64_MAX);
      if (!serial)
        return Usage();
      options.serial = *serial;
      serialGiven = true;
    } else if (arg == "--expires" && hasValue) {
      std::optional<unsigned long long> days = number(argv[++i], 36500);
      if (!days)
        return Usage();
      // The limit of 36500 days gives 3,153,600,000 seconds, more than a signed 32-bit integer
      // holds.
      options.validSeconds = int64_t(*days) * 86400;
      expiresGiven = true;
    } else if (arg == "--base-url" && hasValue) {
      options.baseUrl = argv[++i];
    } else if (arg == "--out" && hasValue) {
      options.outDir = argv[++i];
    } else if (arg == "--code-page" && hasValue) {
      char* end = nullptr;
      unsigned long codePage = std::strtoul(argv[++i], &end, 10);
      if (!end || *end || codePage == 0 || codePage > 65535)
        return Usage();
      options.codePage = uint32_t(codePage);
    } else if (arg == "--title" && hasValue) {
      std::string pair = argv[++i];
      size_t equals = pair.find('=');
      // Splits at the first '=', so "a=b=c" names a with the title b=c. An empty name is refused;
      // an empty title is not.
      if (equals == std::string::npos || equals == 0)
        return Usage();
      options.titles[pair.substr(0, equals)] = pair.substr(equals + 1);
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      options.files.push_back(arg);
    }
  }

  std::string error;
  if (!newKey.empty()) {
    if (!lwp::NewPublisherKey(newKey, &error)) {
      std::cerr << "lwp-publish: " << error << "\n";
      return 1;
    }
    std::cout << "wrote " << newKey << "/publisher.key and " << newKey << "/publisher.pub\n";
    return 0;
  }
  if (!show.empty()) {
    // The file name alone picks the reader, and the match is case-sensitive: a statement must end
    // in .sig.
    std::optional<std::string> text =
        show.ends_with(".sig") ? lwp::ShowStatement(show, &error) : lwp::ShowManifest(show, &error);
    if (!text) {
      std::cerr << "lwp-publish: " << error << "\n";
      return 1;
    }
    // Written by length, since a NUL in the text would end a C string early.
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
  }
  if (options.baseUrl.empty() || options.outDir.empty() || options.files.empty())
    return Usage();
  // A signed package names its serial and lifetime on purpose: no default could be right.
  if (!options.signKey.empty() && (!serialGiven || !expiresGiven))
    return Usage();
  if (!lwp::PublishPackage(options, &error)) {
    std::cerr << "lwp-publish: " << error << "\n";
    return 1;
  }
  std::cout << "published " << options.files.size() << " file(s) under " << options.outDir << "\n";
  return 0;
}
