// The proxy a transfer goes through: the one the PC's own settings give for its URL.
//
// Offices often reach the Internet only through a proxy that the browser knows from the user's
// Internet settings (a fixed proxy with its exceptions, or an automatic configuration script or
// detection). The transfers ask WinHTTP for that reading of the settings; a program running as
// SYSTEM (deployment tools start it so) has no user settings and takes the machine-wide WinHTTP
// setting. The proxy environment variables still win when set: libcurl reads them itself.
//
// HTTPS goes through an HTTP proxy with CONNECT, so the server's certificate is still checked
// end to end: the proxy sees only the host name and encrypted bytes.
#pragma once

#include <string>

#include "platform/platform.h"

namespace lwp {

struct ProxyChoice {
  enum class Source {
    Environment,  // https_proxy / all_proxy: left to libcurl
    UserFixed,    // the user's fixed proxy (or its exception list said direct)
    UserScript,   // automatic detection or configuration script, resolved for the URL
    Machine,      // the machine-wide WinHTTP setting (SYSTEM)
    None,         // no setting names a proxy
  };
  Source source = Source::None;
  // "host:port" for libcurl; empty: straight to the server (or, for Environment, whatever the
  // variables say).
  std::string proxy;
};

// The proxy of this PC for `url` (an https:// URL). Never fails: a setting that cannot be read
// or resolved counts as no proxy there, and the next source is tried.
ProxyChoice ChooseProxy(const std::string& url);

// For the run log: "proxy 10.0.0.1:8080 (user settings)", "no proxy", "proxy from the
// environment".
std::u16string DescribeProxy(const ProxyChoice& choice);

// --- the pieces, open to tests ---------------------------------------------------------------

// The proxy a WinHTTP proxy list gives for an https URL: the "https=" entry, else the first entry
// without a scheme; a "scheme://" prefix is dropped and only an http:// one is accepted. Empty
// when the list names none for https (only "http=" or "socks=" entries, or nothing).
std::string ProxyForHttps(const std::u16string& list);

// Whether `host` goes direct past the proxy by WinHTTP's exception list: entries separated by ';'
// or blanks, "*" wildcards, case-insensitive; "<local>" matches a name without a dot.
bool BypassesProxy(const std::u16string& bypass, const std::string& host);

// The host of an absolute URL ("https://user@Host:8443/x" -> "host"), lower case; empty when
// there is none. An IPv6 literal keeps its brackets.
std::string HostOfUrl(const std::string& url);

// Whether libcurl will take a proxy from the environment for https URLs.
bool ProxyEnvironmentSet();

}  // namespace lwp
