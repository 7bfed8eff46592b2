// Which certificate authorities the transfers trust and where they connect.
//
// The product leaves everything at its default: the operating system's certificate store (on
// Windows; elsewhere the TLS layer's own authorities) and the address that the URL's host
// resolves to.
// The test package server and the demo add their own test authority and send the package host
// to a server on 127.0.0.1. Peer and host name verification stay on in every case: a route
// changes where the connection goes, never which name the certificate must carry.
//
// A plain value, no process-wide setting: the run holds its own (app/run_state.h) and hands them
// to each download, whose transfers copy them as they start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lwp {

// Connections for host:port go to address:toPort instead (the URL, the TLS server name and the
// certificate check keep the host).
struct HostRoute {
  std::string host;
  uint16_t port = 443;
  std::string address;
  uint16_t toPort = 443;
};

struct TransferSettings {
  std::string caFile;    // PEM file of the authorities to trust in place of the defaults; "" none
  bool nativeCa = true;  // trust the Windows certificate store (no effect on other systems)
  std::vector<HostRoute> routes;
  // A file transfer slower than lowSpeedBytes a second for lowSpeedSeconds in a row fails: a
  // server that trickles must not hold the download window open for ever. Tests shorten the
  // window so a trickling server is told apart in seconds.
  long lowSpeedBytes = 1024;
  long lowSpeedSeconds = 60;
  // A file of at least parallelMinBytes from a server that serves ranges is fetched over up to
  // `connections` connections at once, in work units of rangeUnitBytes handed to whichever
  // connection is free: servers commonly limit each connection's rate, not the client's. One
  // connection is the download of a single stream.
  int connections = 4;
  uint64_t parallelMinBytes = uint64_t{4} << 20;
  uint64_t rangeUnitBytes = uint64_t{4} << 20;
};

}  // namespace lwp
