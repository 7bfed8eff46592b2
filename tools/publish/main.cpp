// lwp-publish: writes the tree a package server serves for the program, or shows a manifest.
//
//   lwp-publish --base-url https://HOST/PATH --out DIR [--code-page N] [--title NAME=TEXT]...
//   FILE... lwp-publish --show MANIFEST
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/publish/package_publisher.h"

namespace {

int Usage() {
  std::cerr << "usage: lwp-publish --base-url https://HOST/PATH --out DIR [--code-page N]\n"
               "                   [--title NAME=TEXT]... FILE...\n"
               "       lwp-publish --show MANIFEST\n"
               "Writes DIR/Brackwell/winpe/config.xml, and localwinpe.xml with the package files\n"
               "under DIR/PATH, both manifests scrambled, for machines of ANSI code page N\n"
               "(default 936). --show prints a scrambled manifest as plain XML.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  lwp::PublishOptions options;
  std::string show;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--show" && hasValue) {
      show = argv[++i];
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
  if (!show.empty()) {
    std::optional<std::string> text = lwp::ShowManifest(show, &error);
    if (!text) {
      std::cerr << "lwp-publish: " << error << "\n";
      return 1;
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
  }
  if (options.baseUrl.empty() || options.outDir.empty() || options.files.empty())
    return Usage();
  if (!lwp::PublishPackage(options, &error)) {
    std::cerr << "lwp-publish: " << error << "\n";
    return 1;
  }
  std::cout << "published " << options.files.size() << " file(s) under " << options.outDir << "\n";
  return 0;
}
