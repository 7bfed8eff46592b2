/*
 * Runs a throwaway set of loopback servers as child processes: nginx, configured from text built
 * here, and three Python helpers. Launch makes a temporary folder, creates a certificate authority
 * and two server certificates in it, starts the children and waits for nginx to accept
 * connections. Settings then maps the port numbers used in URLs to the ports really in use, so it
 * is of use only after a successful start. The children write their logs into the same folder, and
 * the log readers parse those files afresh on each call.
 */
#include "tests/support/package_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "download/manifest_refresh.h"

#ifndef LWP_SERVER_SCRIPT_DIR
#error "LWP_SERVER_SCRIPT_DIR must name tests/server"
#endif

namespace lwp {

namespace fs = std::filesystem;

namespace {

// A port nobody listens on right now (the kernel's choice for a socket bound to port 0).
uint16_t FreePort() {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  // The port in the zeroed address is 0, which leaves the choice to the kernel. getsockname then
  // overwrites the address with the bound one, whose port is in network byte order. If either call
  // fails the answer stays 0.
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(sock);
  return port;
}

// Opens a TCP connection to loopback and drops it at once. Nothing is sent, so success shows that
// something listens there, not that TLS or HTTP works.
bool Accepts(uint16_t port) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return ok;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// A file that is missing gives an empty string, so error messages can append a log that may never
// have been written.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command with its output appended to `log`; true when it exits with 0.
bool Run(const std::string& command, const std::string& log) {
  // The log path is put between single quotes for the shell, so it must not contain one itself.
  // Appending keeps the output of the earlier commands for the error message.
  std::string line = command + " >>'" + log + "' 2>&1";
  return std::system(line.c_str()) == 0;
}

// Starts a program with its output in `log` (or, with `out`, standard output into a pipe).
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int* out = nullptr) {
  int pipeEnds[2] = {-1, -1};
  if (out && pipe(pipeEnds) != 0)
    return -1;
  // A failed fork gives -1, which is returned to the caller once the pipe ends are closed below.
  pid_t child = fork();
  if (child == 0) {
    // The child starts with no signal blocked, whatever the caller blocks for itself.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (logFd >= 0) {
      dup2(logFd, STDERR_FILENO);
      // With a pipe, only standard error reaches the log, and standard output is left for what the
      // parent wants to read.
      dup2(out ? pipeEnds[1] : logFd, STDOUT_FILENO);
    }
    int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd >= 0)
      dup2(nullFd, STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the buffered output that
    // the child copied from the test program, which would otherwise run or appear twice. 127 is
    // the code a shell gives for a command it cannot find.
    _exit(127);
  }
  if (out) {
    // The parent must give up its copy of the write end: while it stays open, a read from the pipe
    // never sees end of file, and a child that dies without printing would leave ReadPorts waiting
    // for ever. On a failed fork the read end is closed too and *out keeps the caller's value.
    close(pipeEnds[1]);
    if (child < 0) {
      close(pipeEnds[0]);
    } else {
      *out = pipeEnds[0];
    }
  }
  return child;
}

// Asks with SIGTERM, then polls 500 times at 10 ms, about five seconds, before it turns to
// SIGKILL. The check for child <= 0 matters because kill(-1, ...) would signal every process the
// user may signal. Setting child to -1 makes a second call do nothing.
void Stop(pid_t& child) {
  if (child <= 0)
    return;
  kill(child, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      child = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait may block. It also reaps the child, which
  // would otherwise remain as a zombie.
  waitpid(child, nullptr, 0);
  child = -1;
}

// The lines of a log file, empty ones left out.
std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(ReadText(path));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty())
      lines.push_back(line);
  }
  return lines;
}

// The ports a helper server prints on its first line, `count` of them; fewer when it printed
// nothing whole (it did not start). Closes the pipe.
std::vector<uint16_t> ReadPorts(pid_t child, int pipeEnd, size_t count) {
  // read hands over whatever has arrived, so pieces are joined until a newline shows up. End of
  // file or an error ends the loop as well, with the line possibly incomplete. This blocks until
  // the child prints or exits, so it doubles as the wait for a helper's start.
  std::string line;
  if (child > 0) {
    char text[64];
    for (ssize_t n;
         line.find('\n') == std::string::npos && (n = read(pipeEnd, text, sizeof text)) > 0;)
      line.append(text, size_t(n));
  }
  if (pipeEnd >= 0)
    close(pipeEnd);
  std::vector<uint16_t> ports;
  std::istringstream words(line);
  for (int port; ports.size() < count && words >> port;) ports.push_back(uint16_t(port));
  // All or nothing: with a count of 2, a line holding only "4431" gives an empty list, so the
  // caller has just the size to check.
  return ports.size() == count ? ports : std::vector<uint16_t>{};
}

// A key and a certificate for `name`, signed by the test authority in `dir`.
// `alsoLoopback` adds 127.0.0.1 to the names, so tools that cannot route a host name (the
// benchmark's aria2c) reach the server by address with verification on.
bool MakeServerCertificate(const std::string& dir, const std::string& stem, const std::string& name,
                           const std::string& log, bool alsoLoopback = false) {
  // The names and usages go into a file because openssl x509 -req does not by default carry over
  // extensions from the request. The signing command below reads them through -extfile.
  std::string ext = dir + "/" + stem + ".ext";
  if (!WriteText(ext, "subjectAltName=DNS:" + name + (alsoLoopback ? ",IP:127.0.0.1" : "") +
                          "\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,"
                          "digitalSignature\nextendedKeyUsage=serverAuth\n")) {
    return false;
  }
  // The opening quote is part of base and each use adds the closing one: base + ".key'" gives
  // '<dir>/<stem>.key'. A suffix added without its quote would break the command.
  std::string base = "'" + dir + "/" + stem;
  // The signing step needs the .csr file from the first command, so it runs only when that one
  // succeeds.
  return Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                 base + ".key' -out " + base + ".csr' -subj '/CN=" + name + "'",
             log) &&
         Run("openssl x509 -req -in " + base + ".csr' -CA '" + dir + "/ca.crt' -CAkey '" + dir +
                 "/ca.key' -CAcreateserial -days 3 -out " + base + ".crt' -extfile '" + ext + "'",
             log);
}

}  // namespace

std::unique_ptr<PackageServer> PackageServer::Start(std::string* error,
                                                    const std::string& documentRoot) {
  // The constructor is private, which std::make_unique cannot reach. When Launch fails, the
  // destructor still runs on return, stopping the children already started and removing the
  // folder. The reason therefore carries the text of the logs and not their paths alone.
  std::unique_ptr<PackageServer> server(new PackageServer());
  std::string reason;
  if (!server->Launch(documentRoot, &reason)) {
    if (error)
      *error = reason;
    return nullptr;
  }
  return server;
}

bool PackageServer::Launch(const std::string& documentRoot, std::string* error) {
  host_ = PackageServerHost();
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/lwp-server-XXXXXX";
  if (!mkdtemp(pattern)) {
    *error = "cannot make a temporary folder";
    return false;
  }
  dir_ = pattern;
  // A caller's own folder is used as it is. Only dir_ is removed at the end, so the default root
  // goes with it.
  root_ = documentRoot.empty() ? dir_ + "/www" : documentRoot;
  const std::string log = dir_ + "/setup.log";
  std::error_code ignored;
  fs::create_directories(root_, ignored);
  // Parent of the temporary paths named in the configuration below, which keep nginx out of system
  // folders that an ordinary user cannot write to.
  fs::create_directories(dir_ + "/temp", ignored);

  // The test authority, then one certificate for the package host and one for another name.
  caFile_ = dir_ + "/ca.crt";
  // The authority comes first because both certificates are signed with its key. The || chain
  // stops at the first failure, so the log ends with the command that failed.
  if (!Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
               dir_ + "/ca.key' -out '" + caFile_ +
               "' -days 3 -subj '/CN=localwinpe test authority' -addext "
               "'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign'",
           log) ||
      !MakeServerCertificate(dir_, "server", host_, log, true) ||
      !MakeServerCertificate(dir_, "other", "other-host.invalid", log)) {
    *error = "openssl failed: " + ReadText(log);
    return false;
  }

  // nginx needs its ports written in the configuration, so they are chosen beforehand. closedPort_
  // is found in the same way but is never given to a server. The Python helpers report their own
  // ports instead.
  httpsPort_ = FreePort();
  wrongCertPort_ = FreePort();
  httpPort_ = FreePort();
  slowPort_ = FreePort();
  closedPort_ = FreePort();
  const std::string d = dir_;
  // Some effects below come from side effects of nginx settings. Server-side includes make the
  // final length unknown in advance, so /chunked/ loses its Content-Length, and max_ranges 0 turns
  // byte ranges off. $host carries no port, so /to-http/ leads to port 80, which Settings routes
  // to httpPort_. A rate of 0 means no limit.
  std::ostringstream conf;
  // With daemon and master_process off, nginx stays a single foreground process, so the pid from
  // Spawn is the one to signal and to reap.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
       << "events { worker_connections 128; }\n"
       << "http {\n"
       << "  log_format tests '$scheme $request_method $request_uri $status $http_range';\n"
       << "  access_log " << d << "/access.log tests;\n"
       << "  client_body_temp_path " << d << "/temp/body;\n"
       << "  proxy_temp_path " << d << "/temp/proxy;\n"
       << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
       << "  scgi_temp_path " << d << "/temp/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n  tcp_nopush on;\n"
       // Relative redirects: the client resolves them against the URL it asked for, so they
       // stay on the package host and its route.
       << "  absolute_redirect off;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << httpsPort_ << " ssl;\n"
       << "    server_name " << host_ << ";\n"
       << "    ssl_certificate " << d << "/server.crt;\n"
       << "    ssl_certificate_key " << d << "/server.key;\n"
       << "    root " << root_ << ";\n"
       << "    location /chunked/ { alias " << root_ << "/; ssi on; ssi_types *; }\n"
       << "    location /norange/ { alias " << root_ << "/; max_ranges 0; }\n"
       << "    location ~ ^/hop1/(.*)$ { return 302 /hop2/$1; }\n"
       << "    location ~ ^/hop2/(.*)$ { return 301 /$1; }\n"
       << "    location /expired/ { return 403; }\n"
       << "    location = /loop/a { return 302 /loop/b; }\n"
       << "    location = /loop/b { return 302 /loop/a; }\n"
       << "    location ~ ^/to-http/(.*)$ { return 302 http://$host/$1; }\n"
       << "    location /trickle/ { alias " << root_
       << "/; limit_rate 200; }\n"
       // As package servers and CDNs commonly do: each connection at most 16 MB/s.
       << "    location /throttled/ { alias " << root_ << "/; limit_rate 16m; }\n"
       << "  }\n"
       // A slow line for a whole download that is stopped and resumed: a request without a
       // range trickles after its first 512 KiB, a resumed one arrives at full speed.
       << "  map $http_range $lwp_first_rate { \"\" 4k; default 0; }\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << slowPort_ << " ssl;\n"
       << "    server_name " << host_ << ";\n"
       << "    ssl_certificate " << d << "/server.crt;\n"
       << "    ssl_certificate_key " << d << "/server.key;\n"
       << "    root " << root_ << ";\n"
       << "    limit_rate_after 512k;\n"
       << "    limit_rate $lwp_first_rate;\n"
       << "  }\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << wrongCertPort_ << " ssl;\n"
       << "    ssl_certificate " << d << "/other.crt;\n"
       << "    ssl_certificate_key " << d << "/other.key;\n"
       << "    root " << root_ << ";\n"
       << "  }\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << httpPort_ << ";\n"
       << "    root " << root_ << ";\n"
       << "  }\n"
       << "}\n";
  const std::string confPath = dir_ + "/nginx.conf";
  if (!WriteText(confPath, conf.str())) {
    *error = "cannot write " + confPath;
    return false;
  }
  // The error log is named on the command line as well, so nginx never opens its packaged one.
  // Debian installs nginx in /usr/sbin, which an ordinary user's PATH may lack.
  const std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
  nginx_ = Spawn({nginx, "-p", dir_ + "/", "-c", confPath, "-e", dir_ + "/error.log"},
                 dir_ + "/nginx.out");

  int portPipe = -1;
  // The script prints its port on standard output, which arrives through portPipe. Its errors go
  // to the log quoted below if it does not start.
  cutServer_ = Spawn({"python3", std::string(LWP_SERVER_SCRIPT_DIR) + "/cut_server.py",
                      dir_ + "/server.crt", dir_ + "/server.key"},
                     dir_ + "/cut_server.log", &portPipe);
  std::vector<uint16_t> ports = ReadPorts(cutServer_, portPipe, 1);
  cutPort_ = ports.empty() ? 0 : ports[0];
  // ReadPorts has closed this descriptor. Without the reset, a Spawn that fails would leave the
  // old number here and it would be closed a second time, perhaps after being reused.
  portPipe = -1;
  rangeServer_ =
      Spawn({"python3", std::string(LWP_SERVER_SCRIPT_DIR) + "/range_server.py",
             dir_ + "/server.crt", dir_ + "/server.key", root_, dir_ + "/range_requests.log"},
            dir_ + "/range_server.log", &portPipe);
  ports = ReadPorts(rangeServer_, portPipe, 1);
  rangePort_ = ports.empty() ? 0 : ports[0];
  portPipe = -1;
  proxy_ = Spawn({"python3", std::string(LWP_SERVER_SCRIPT_DIR) + "/connect_proxy.py",
                  dir_ + "/proxy_requests.log"},
                 dir_ + "/proxy.log", &portPipe);
  ports = ReadPorts(proxy_, portPipe, 2);
  // The first port tunnels and the second refuses. Unless both were read, both stay 0, so the
  // check of proxyPort_ below covers the pair.
  if (ports.size() == 2) {
    proxyPort_ = ports[0];
    refusingProxyPort_ = ports[1];
  }

  // Up to 1000 rounds with a pause of 10 ms, so about ten seconds, ending early once all four
  // nginx ports answer.
  for (int i = 0; i < 1000; ++i) {
    if (Accepts(httpsPort_) && Accepts(wrongCertPort_) && Accepts(httpPort_) && Accepts(slowPort_))
      break;
    // waitpid with WNOHANG notices an nginx that has already exited, for instance over a bad
    // configuration, and reaps it. From then on the system may reuse the pid, so it is forgotten
    // here to keep Stop from signalling a stranger.
    if (nginx_ <= 0 || waitpid(nginx_, nullptr, WNOHANG) == nginx_) {
      nginx_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (nginx_ <= 0 || !Accepts(httpsPort_)) {
    *error =
        "nginx did not start: " + ReadText(dir_ + "/error.log") + ReadText(dir_ + "/nginx.out");
    return false;
  }
  // Port 0 marks a helper that printed no port. These checks come after the one for nginx, so its
  // failure is the one reported when several fail.
  if (cutPort_ == 0) {
    *error = "the cutting server did not start: " + ReadText(dir_ + "/cut_server.log");
    return false;
  }
  if (rangePort_ == 0) {
    *error = "the range server did not start: " + ReadText(dir_ + "/range_server.log");
    return false;
  }
  if (proxyPort_ == 0) {
    *error = "the proxy did not start: " + ReadText(dir_ + "/proxy.log");
    return false;
  }
  return true;
}

// The children go first because they write into dir_. Stop skips those that never started, so this
// also works after a Launch that failed halfway. dir_ is empty when no folder was made, and
// setting LWP_KEEP_SERVER to any value leaves the folder for inspection.
PackageServer::~PackageServer() {
  Stop(nginx_);
  Stop(cutServer_);
  Stop(proxy_);
  Stop(rangeServer_);
  if (!dir_.empty() && !std::getenv("LWP_KEEP_SERVER")) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

std::string PackageServer::Url(const std::string& path) const {
  // No separator is added, so path must begin with a slash. No port is named either, which means
  // 443, the one Settings routes to httpsPort_.
  return "https://" + host_ + path;
}

std::string PackageServer::PutFile(const std::string& relativePath,
                                   const std::string& bytes) const {
  // relativePath must not begin with a slash: joining an absolute path with / drops root_ and
  // would write outside the served folder.
  fs::path path = fs::path(root_) / relativePath;
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  WriteText(path.string(), bytes);
  return path.string();
}

TransferSettings PackageServer::Settings() const {
  TransferSettings settings;
  settings.caFile = caFile_;
  const std::string loopback = "127.0.0.1";
  // Each entry gives the host and port as the URL names them, then the address and port really
  // used. A URL with :9443, for example, connects to cutPort_ on loopback while the host name
  // stays the one the certificate is checked for.
  settings.routes = {{host_, 443, loopback, httpsPort_}, {host_, 8443, loopback, wrongCertPort_},
                     {host_, 9443, loopback, cutPort_},  {host_, 1443, loopback, closedPort_},
                     {host_, 80, loopback, httpPort_},   {host_, 6443, loopback, rangePort_}};
  return settings;
}

std::vector<std::string> PackageServer::AccessLog() const {
  return LinesOf(dir_ + "/access.log");
}

std::vector<std::string> PackageServer::RangeLog() const {
  return LinesOf(dir_ + "/range_requests.log");
}

std::vector<std::string> PackageServer::ProxyLog() const {
  return LinesOf(dir_ + "/proxy_requests.log");
}

std::optional<TransferSettings> PackageServerSettingsFromEnvironment() {
  const char* port = std::getenv("LWP_PACKAGE_SERVER_PORT");
  const char* ca = std::getenv("LWP_PACKAGE_SERVER_CA");
  // Both variables are needed. atoi gives 0 for text that is not a number, so that is refused
  // together with zero and negative values. The upper limit keeps the cast below from wrapping:
  // 70000 would turn into port 4464.
  if (!port || !ca || std::atoi(port) <= 0 || std::atoi(port) > 65535)
    return std::nullopt;
  TransferSettings settings;
  settings.caFile = ca;
  settings.routes = {{PackageServerHost(), 443, "127.0.0.1", uint16_t(std::atoi(port))}};
  return settings;
}

}  // namespace lwp
