// A real package server for the download tests, the benchmark and the demo: nginx on 127.0.0.1
// serving a folder over HTTPS with a certificate from a test certificate authority made at
// start, run as the current user from its own temporary folder. Its certificate also names
// 127.0.0.1, for tools that can only reach it by address.
//
// The package host name (PackageServerHost) is routed to it through TransferSettings, so the
// program's own URLs reach it and its certificate is checked for that name as usual.
//
// Beside the plain files, the server answers:
//   /chunked/<path>   the file without a Content-Length (chunked)
//   /norange/<path>   the file, ignoring any Range request
//   /hop1/<path>      302 to /hop2/<path>, which answers 301 to /<path>
//   /expired/<path>   403, as a signed URL that has expired answers
//   /loop/a, /loop/b  302 to each other, for ever
//   /to-http/<path>   302 to http://<host>/<path> (a plain HTTP listener does exist there)
//   /trickle/<path>   the file at 200 bytes a second
//   /throttled/<path> the file at 16 MiB a second per connection (ranges served)
// and on other ports of the same host name:
//   :8443  the same files with a certificate made for another host name
//   :9443  a server that announces 200000 bytes, sends 100000 bytes of 'Z' and cuts the line
//   :1443  nothing listening
//   :80    the same files over plain HTTP
//   :6443  the same files from a server of byte ranges that misbehaves as its URL asks
//          (tests/server/range_server.py names the ways)
// and on SlowFirstPort() (no route: a test sends the package host there itself) the same files,
// each request without a Range trickling at 4 KiB a second after its first 512 KiB.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/transfer_settings.h"

namespace lwp {

class PackageServer {
 public:
  // Starts the servers; null (with the reason in `error`) when something is missing or fails.
  // They serve `documentRoot` when given (an absolute path), else a fresh empty folder.
  static std::unique_ptr<PackageServer> Start(std::string* error = nullptr,
                                              const std::string& documentRoot = "");
  ~PackageServer();

  const std::string& Host() const { return host_; }
  // "https://<host><path>"
  std::string Url(const std::string& path) const;
  // The folder served; files written here are served at once.
  const std::string& DocumentRoot() const { return root_; }
  // Writes a file under the document root (making its folders) and answers its full path.
  std::string PutFile(const std::string& relativePath, const std::string& bytes) const;
  const std::string& CaFile() const { return caFile_; }
  uint16_t HttpsPort() const { return httpsPort_; }
  uint16_t ClosedPort() const { return closedPort_; }  // on 127.0.0.1, nothing listening
  uint16_t SlowFirstPort() const { return slowPort_; }
  // An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests, and one that answers each with
  // 407 (credentials wanted).
  uint16_t ProxyPort() const { return proxyPort_; }
  uint16_t RefusingProxyPort() const { return refusingProxyPort_; }
  // The first line of each request the proxies got, in order ("CONNECT 127.0.0.1:4431 HTTP/1.1").
  std::vector<std::string> ProxyLog() const;
  // The requests the range server got, in order ("GET /cut-second/a.bin 0-65535 206").
  std::vector<std::string> RangeLog() const;

  // Trust the test authority and route the package host's ports to the servers above.
  TransferSettings Settings() const;

  // The requests served so far, one line each: "<scheme> <method> <uri> <status> <range>"
  // (the range "-" when none was asked for).
  std::vector<std::string> AccessLog() const;

 private:
  PackageServer() = default;
  bool Launch(const std::string& documentRoot, std::string* error);

  std::string host_;
  std::string dir_;
  std::string root_;
  std::string caFile_;
  uint16_t httpsPort_ = 0;
  uint16_t wrongCertPort_ = 0;
  uint16_t httpPort_ = 0;
  uint16_t slowPort_ = 0;
  uint16_t cutPort_ = 0;
  uint16_t rangePort_ = 0;
  uint16_t proxyPort_ = 0;
  uint16_t refusingProxyPort_ = 0;
  uint16_t closedPort_ = 0;
  pid_t nginx_ = -1;
  pid_t cutServer_ = -1;
  pid_t proxy_ = -1;
  pid_t rangeServer_ = -1;
};

// The demo's way to the server that lwp-package-server runs: it prints these variables, and a
// program started with them trusts the server's authority and sends the package host to it.
//   LWP_PACKAGE_SERVER_PORT  the HTTPS port on 127.0.0.1
//   LWP_PACKAGE_SERVER_CA    the authority's certificate (PEM)
// Nothing when they are not set.
std::optional<TransferSettings> PackageServerSettingsFromEnvironment();

}  // namespace lwp
