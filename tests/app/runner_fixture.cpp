#include "tests/app/runner_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/machine.h"
#include "tests/support/pe_image_bytes.h"
#include "tools/publish/package_publisher.h"

#ifndef LWP_RUNNER
#error "LWP_RUNNER must name the localwinpe-sim program"
#endif

namespace lwp {

namespace fs = std::filesystem;

std::unique_ptr<PackageServer> RunnerTest::server_;

namespace {

constexpr auto kRunLimit = std::chrono::seconds(90);

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Bytes that differ from position to position, so a wrong offset or a cut transfer shows.
std::string Pattern(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return bytes;
}

std::string MachineFile(const std::string& base) {
  for (const char* folder : {"/tests/app/machines/", "/tests/machines/"}) {
    std::string path = SourceDir() + folder + base + ".json";
    if (fs::exists(path))
      return path;
  }
  return "";
}

// Runs the program with its output in a pipe; kills it when it runs past the limit.
RunResult Spawn(const std::vector<std::string>& argv) {
  RunResult result;
  int ends[2];
  if (pipe(ends) != 0)
    return result;
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(ends[1]);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  std::string output;
  int status = 0;
  bool ended = false;
  while (!ended) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0) output.append(chunk, size_t(n));
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      while ((n = read(ends[0], chunk, sizeof chunk)) > 0) output.append(chunk, size_t(n));
    } else if (std::chrono::steady_clock::now() - start > kRunLimit) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      output += "\n(killed: the run took too long)\n";
      ended = true;
    } else {
      usleep(2000);
    }
  }
  close(ends[0]);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  return result;
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string StoreLines(const std::string& hostFile) {
  const char* source = std::getenv("LWP_SOURCE_DIR");
  std::string command = "/usr/bin/python3 '" + std::string(source ? source : ".") +
                        "/tests/support/hive_lines.py' '" + hostFile + "' | LC_ALL=C sort";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    pclose(pipe);
  }
  return output;
}

std::string PackageFolderOp() {
  return R"({"op": "add", "path": "/volumes/1/files/-", "value":
      {"path": "\\WINPE", "folder": true, "owner": "Administrators", "protected": true,
       "access": [{"account": "SYSTEM", "rights": "full", "inherit": ["files", "folders"]},
                  {"account": "Administrators", "rights": "full", "inherit": ["files", "folders"]},
                  {"account": "Users", "rights": "read", "inherit": ["files", "folders"]}]}})";
}

std::string Base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size())
      n |= uint8_t(bytes[i + 2]);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

std::string RunResult::Text() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void RunnerTest::SetUpTestSuite() {
  std::string error;
  server_ = PackageServer::Start(&error);
  ASSERT_TRUE(server_) << error;

  // The package: the WinPE image, its RAM disk boot file and the EFI boot manager files.
  fs::path files = fs::temp_directory_path() / ("lwp-app-package-" + std::to_string(getpid()));
  fs::create_directories(files);
  PublishOptions publish;
  const std::pair<const char*, size_t> package[] = {{"WINPE.WIM", 3 << 20},
                                                    {"BOOT.SDI", 256 << 10},
                                                    {"bootmgr.efi", 64 << 10},
                                                    {"bootmgfw.efi", 64 << 10}};
  uint32_t seed = 1;
  for (const auto& [name, size] : package) {
    std::string bytes = Pattern(size, seed++);
    // The EFI files are used only as images for the machines' x64 firmware.
    if (std::string_view(name).ends_with(".efi"))
      bytes = PeImageBytes(kPeMachineAmd64, bytes);
    WriteFile((files / name).string(), bytes);
    publish.files.push_back((files / name).string());
  }
  publish.titles["WINPE.WIM"] = "WinPE 系统镜像";
  publish.baseUrl = server_->Url("/Brackwell/winpe/files");
  publish.outDir = server_->DocumentRoot();
  bool published = PublishPackage(publish, &error);
  fs::remove_all(files);
  ASSERT_TRUE(published) << error;
}

void RunnerTest::TearDownTestSuite() {
  server_.reset();
}

RunnerTest::~RunnerTest() {
  if (!dir_.empty() && !HasFailure()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

std::string RunnerTest::TestDir() {
  if (dir_.empty()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path path = fs::temp_directory_path() /
                    ("lwp-app-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    dir_ = path.string();
  }
  return dir_;
}

std::string RunnerTest::PublishedLocalManifest() {
  return ReadFile(server_->DocumentRoot() + "/Brackwell/winpe/files/localwinpe.xml");
}

RunResult RunnerTest::Run(const MachineSpec& machine, const std::string& user,
                          const RunOptions& options) {
  const std::string dir = TestDir();
  const std::string tag = std::to_string(++runs_);

  std::string base = MachineFile(machine.base);
  if (base.empty()) {
    ADD_FAILURE() << "no machine description " << machine.base << " (is LWP_SOURCE_DIR set?)";
    return {};
  }
  nlohmann::json description = nlohmann::json::parse(ReadFile(base));
  description = description.patch(nlohmann::json::parse(machine.patch));
  // Fixture files come from the repository's tests/fixtures/, whatever folder the description is
  // in.
  std::string machineFile = dir + "/machine" + tag + ".json";
  WriteFile(machineFile, description.dump(2));
  std::string userFile = dir + "/user" + tag + ".txt";
  WriteFile(userFile, user);

  std::vector<std::string> argv = {LWP_RUNNER, "--machine",       machineFile, "--user",
                                   userFile,   "--stall-seconds", "15"};
  if (options.server == Server::Reachable) {
    TransferSettings settings = server_->Settings();
    argv.insert(argv.end(), {"--ca-file", settings.caFile});
    for (const HostRoute& r : settings.routes) {
      if (r.port == 443)
        argv.insert(argv.end(),
                    {"--route", r.host + ":443=" + r.address + ":" + std::to_string(r.toPort)});
    }
  }
  argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
  RunResult result = Spawn(argv);
  WriteFile(dir + "/transcript" + tag + ".txt", result.Text());
  return result;
}

::testing::AssertionResult InOrder(const RunResult& run, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& text : expected) {
    bool found = false;
    for (; at < run.lines.size(); ++at) {
      if (run.lines[at].find(text) != std::string::npos) {
        found = true;
        ++at;
        break;
      }
    }
    if (!found)
      return ::testing::AssertionFailure()
             << "missing (in this order): " << text << "\ntranscript:\n"
             << run.Text();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Absent(const RunResult& run, const std::string& text) {
  for (const std::string& line : run.lines) {
    if (line.find(text) != std::string::npos)
      return ::testing::AssertionFailure() << "unexpected line: " << line << "\ntranscript:\n"
                                           << run.Text();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lwp
