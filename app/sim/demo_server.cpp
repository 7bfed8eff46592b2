// localwinpe-demo-server: publishes a package and serves it over HTTPS on 127.0.0.1 for the demo
// (nginx with a test certificate authority made at start). It prints the runner's arguments that
// trust that authority and send the package host to it, then serves until SIGTERM or SIGINT.
//
//   localwinpe-demo-server [--title NAME=TEXT]... FILE...
#include <signal.h>

#include <cstdio>
#include <string>

#include "tests/support/package_server.h"
#include "tools/publish/package_publisher.h"

int main(int argc, char** argv) {
  lwp::PublishOptions publish;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--title" && i + 1 < argc) {
      std::string pair = argv[++i];
      size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) {
        std::fprintf(stderr, "localwinpe-demo-server: a title reads NAME=TEXT\n");
        return 64;
      }
      publish.titles[pair.substr(0, equals)] = pair.substr(equals + 1);
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: localwinpe-demo-server [--title NAME=TEXT]... FILE...\n");
      return 64;
    } else {
      publish.files.push_back(arg);
    }
  }
  if (publish.files.empty()) {
    std::fprintf(stderr, "usage: localwinpe-demo-server [--title NAME=TEXT]... FILE...\n");
    return 64;
  }

  std::string error;
  std::unique_ptr<lwp::PackageServer> server = lwp::PackageServer::Start(&error);
  if (!server) {
    std::fprintf(stderr, "localwinpe-demo-server: the package server did not start: %s\n",
                 error.c_str());
    return 1;
  }
  publish.baseUrl = server->Url("/Brackwell/winpe/files");
  publish.outDir = server->DocumentRoot();
  // Signed with the test publisher key the runner pins, made by the build.
  publish.signKey = std::string(LWP_TEST_KEYS_DIR) + "/primary/publisher.key";
  publish.serial = 1;
  publish.validSeconds = 30 * 86400;
  if (!lwp::PublishPackage(publish, &error)) {
    std::fprintf(stderr, "localwinpe-demo-server: %s\n", error.c_str());
    return 1;
  }

  // Blocked only now: the server's children (nginx) inherit the signal mask and must still stop
  // on SIGTERM.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

  lwp::TransferSettings settings = server->Settings();
  std::string line = "--ca-file " + settings.caFile;
  for (const lwp::HostRoute& r : settings.routes) {
    if (r.port == 443)
      line += " --route " + r.host + ":443=" + r.address + ":" + std::to_string(r.toPort);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;  // the server stops with its object
}
