/*
 * Keeps the simulated machine's call log and decides which calls fail. A simulated API call first
 * goes through Record, which logs it and may arm a failure for the current thread, and then
 * through Failing, which takes that failure or looks up a standing one set by FailCall. Log,
 * counters and failure settings are guarded by the machine's lock, while the armed failure is per
 * thread. The file also holds the name and path helpers the other parts share, the set-up and
 * removal of the machine's host folder, and the scope that installs a platform.
 */
#include "platform/sim/sim_machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/sim/sim_internal.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The failure FailNthCall chose, armed by Record for the call this thread is making and taken
// by that call's failure point. Any later record on the thread disarms it, so a call that cannot
// fail never passes it on to the next one.
struct ArmedFailure {
  // Tells machines apart, so a failure armed by one is not taken by another used on the same
  // thread.
  const SimMachine* machine = nullptr;
  WinError error = 0;
};
thread_local ArmedFailure armedFailure;
}  // namespace

// --- small shared helpers ---------------------------------------------------------------------

char16_t FoldUpper(char16_t c) {
  // Upper and lower case lie 0x20 apart in both ranges: 0xE9 becomes 0xC9. 0xF7 is the division
  // sign, and 0xFF stays because its capital lies outside Latin-1.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
    return c - 0x20;
  return c;
}

std::u16string UpperCase(const std::u16string& text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldUpper(c);
  return out;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldUpper(a[i]) != FoldUpper(b[i]))
      return false;
  return true;
}

std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : path) {
    if (c == u'\\') {
      if (!part.empty())
        parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty())
    parts.push_back(part);
  return parts;
}

std::string Utf8(const std::u16string& text) {
  return ToUtf8(text);
}

std::string Hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", value);
  return buf;
}

std::u16string VolumeGuidPath(const Guid& guid) {
  std::u16string text = GuidText(guid);
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z')
      c += 0x20;
  return u"\\\\?\\Volume" + text + u"\\";
}

std::string SimCall::Text() const {
  std::string out = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i)
      out += ", ";
    out += args[i];
  }
  return out + ")";
}

// --- the machine ------------------------------------------------------------------------------

SimMachine::SimMachine() : SimMachine(Options{}) {}

SimMachine::SimMachine(const Options& options) : keepRoot_(options.keepRoot) {
  std::string base = std::filesystem::temp_directory_path().string() + "/lwp-machine-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    std::fprintf(stderr, "sim: cannot make a machine folder under %s\n", base.c_str());
    std::abort();
  }
  root_ = name.data();
  std::random_device seed;
  guidRandom_.seed((uint64_t(seed()) << 32) ^ seed());
  // The token of an elevated administrator: these privileges are held; the three that Windows
  // enables by default are enabled.
  for (const char16_t* name : {u"SeIncreaseQuotaPrivilege",
                               u"SeSecurityPrivilege",
                               u"SeTakeOwnershipPrivilege",
                               u"SeLoadDriverPrivilege",
                               u"SeSystemProfilePrivilege",
                               u"SeSystemtimePrivilege",
                               u"SeProfileSingleProcessPrivilege",
                               u"SeIncreaseBasePriorityPrivilege",
                               u"SeCreatePagefilePrivilege",
                               u"SeBackupPrivilege",
                               u"SeRestorePrivilege",
                               u"SeShutdownPrivilege",
                               u"SeDebugPrivilege",
                               u"SeSystemEnvironmentPrivilege",
                               u"SeRemoteShutdownPrivilege",
                               u"SeUndockPrivilege",
                               u"SeManageVolumePrivilege",
                               u"SeIncreaseWorkingSetPrivilege",
                               u"SeTimeZonePrivilege",
                               u"SeCreateSymbolicLinkPrivilege",
                               u"SeDelegateSessionUserImpersonatePrivilege"})
    privileges_[UpperCase(name)] = false;
  // Names are stored in upper case to make the keys independent of how a caller spells them. False
  // means held but not enabled, which differs from having no entry.
  for (const char16_t* name :
       {u"SeChangeNotifyPrivilege", u"SeImpersonatePrivilege", u"SeCreateGlobalPrivilege"})
    privileges_[UpperCase(name)] = true;
}

SimMachine::~SimMachine() {
  if (!keepRoot_) {
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

void SimMachine::Record(SimCall call) {
  std::lock_guard lock(mu_);
  // Clears what an earlier call on this thread left untaken, before this call can arm its own.
  armedFailure = {};
  // `after` is the number of calls let through, 0 meaning no stop. With 3, the fourth call raises
  // `seen` to 4 and switches the machine off. `onStop` runs once, with the machine's lock held.
  if (stop_.after && !stop_.off && ++stop_.seen > stop_.after) {
    stop_.off = true;
    if (stop_.onStop)
      stop_.onStop();
  }
  // Once off, calls are neither logged nor counted towards the nth failure; each is armed to fail
  // as not ready.
  if (stop_.off) {
    armedFailure = {this, win::ERROR_NOT_READY_};
    return;
  }
  NthFailure& f = nthFailure_;
  // Only matching calls advance `seen`, and an empty name matches every call. With nth 2 the
  // second match is armed; then `seen` equals `nth` and no later call is. The armed call is still
  // logged below.
  if (f.seen < f.nth && (f.name.empty() || f.name == call.name) && ++f.seen == f.nth)
    armedFailure = {this, f.error};
  calls_.push_back(std::move(call));
}

void SimMachine::Record(const char* name, std::initializer_list<std::string> args) {
  SimCall call;
  call.name = name;
  call.args = args;
  Record(std::move(call));
}

// The armed failure wins over a standing one. FailingThisCall takes the lock itself, so it runs
// before the lock here.
WinError SimMachine::Failing(const std::string& name) const {
  if (WinError e = FailingThisCall())
    return e;
  std::lock_guard lock(mu_);
  auto it = failing_.find(name);
  return it == failing_.end() ? 0 : it->second;
}

void SimMachine::FailCall(const std::string& name, WinError error) {
  std::lock_guard lock(mu_);
  // Error 0 removes the standing failure.
  if (error)
    failing_[name] = error;
  else
    failing_.erase(name);
}

void SimMachine::FailNthCall(const std::string& name, uint64_t nth, WinError error) {
  std::lock_guard lock(mu_);
  // Counting starts afresh from here, not from the machine's first call. Error 0 sets `nth` to 0,
  // which Record never reaches, so the failure is switched off.
  nthFailure_ = NthFailure{name, error ? nth : 0, 0, error, false};
}

// True only when the chosen call took its failure; arming it is not enough.
bool SimMachine::NthCallFailed() const {
  std::lock_guard lock(mu_);
  return nthFailure_.delivered;
}

WinError SimMachine::FailingThisCall() const {
  if (armedFailure.machine != this)
    return 0;
  WinError error = armedFailure.error;
  // Taken once: a second check within the same call finds nothing armed.
  armedFailure = {};
  std::lock_guard lock(mu_);
  // Errors of a switched-off machine come the same way but are not the chosen nth failure.
  if (!stop_.off)
    nthFailure_.delivered = true;
  return error;
}

std::vector<SimCall> SimMachine::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<SimCall> SimMachine::CallsNamed(const std::string& name) const {
  std::lock_guard lock(mu_);
  std::vector<SimCall> out;
  for (const SimCall& c : calls_)
    if (c.name == name)
      out.push_back(c);
  return out;
}

size_t SimMachine::CountCalls(const std::string& name) const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const SimCall& c : calls_) n += c.name == name;
  return n;
}

void SimMachine::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

std::vector<SimProcessRun> SimMachine::Processes() const {
  std::lock_guard lock(mu_);
  return processes_;
}

std::vector<SimShutdownRequest> SimMachine::ShutdownRequests() const {
  std::lock_guard lock(mu_);
  return shutdowns_;
}

std::vector<uint32_t> SimMachine::Sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

// --- installing a machine ---------------------------------------------------------------------

namespace {
// The platform the innermost ScopedPlatform replaced: the platform layer has no getter, and
// scopes nest like the tests that make them.
Platform* installedByScope = nullptr;
}  // namespace

// Scopes must end in the reverse order of their making, as each restores what it replaced. The
// outermost one puts back null. The platform is held by pointer and has to outlive the scope.
ScopedPlatform::ScopedPlatform(Platform& platform) : previous_(installedByScope) {
  installedByScope = &platform;
  SetPlatform(&platform);
}

ScopedPlatform::~ScopedPlatform() {
  installedByScope = previous_;
  SetPlatform(previous_);
}

}  // namespace lwp
