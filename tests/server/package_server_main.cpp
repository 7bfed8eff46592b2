// lwp-package-server: runs the test package server for the demo until it is interrupted.
//
//   lwp-package-server [DOCUMENT-ROOT]
//
// Prints the settings a program needs to reach it, as shell assignments:
//   LWP_PACKAGE_SERVER_PORT=...  LWP_PACKAGE_SERVER_CA=...  LWP_PACKAGE_SERVER_ROOT=...
// then a line "ready". Publish a package into the root with lwp-publish (base URL
// https://<package host>/...), and start the program with the first two variables set.
#include <signal.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/package_server.h"

int main(int argc, char** argv) {
  std::string root;
  if (argc > 1)
    root = std::filesystem::absolute(argv[1]).string();
  if (!root.empty())
    std::filesystem::create_directories(root);

  // Block the stop signals before any thread or child exists, then wait for one of them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::string error;
  std::unique_ptr<lwp::PackageServer> server = lwp::PackageServer::Start(&error, root);
  if (!server) {
    std::fprintf(stderr, "lwp-package-server: %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "LWP_PACKAGE_SERVER_HOST=%s\nLWP_PACKAGE_SERVER_PORT=%u\n"
      "LWP_PACKAGE_SERVER_CA=%s\nLWP_PACKAGE_SERVER_ROOT=%s\nready\n",
      server->Host().c_str(), unsigned(server->HttpsPort()), server->CaFile().c_str(),
      server->DocumentRoot().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
