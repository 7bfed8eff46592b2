/*
 * Builds simulated machines from JSON descriptions, installs them as the platform while an object
 * lives, and reads back what a run left in the registry and the call record. Both loading
 * functions go through one helper, which registers the simulated boot editor before handing the
 * machine out. The registry readers decode the raw little-endian bytes themselves.
 */
#include "tests/support/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sim/boot_editor.h"
#include "platform/sim/sim_description.h"

#include "text/wide.h"

namespace lwp {

std::string SourceDir() {
  const char* dir = std::getenv("LWP_SOURCE_DIR");
  return dir ? dir : ".";
}

std::string FixturesDir() {
  return SourceDir() + "/tests/fixtures";
}

std::string FixturePath(const std::string& relative) {
  return FixturesDir() + "/" + relative;
}

SystemEnvironment StartEnvironment() {
  EnableProgramPrivileges();
  return ReadSystemEnvironment();
}

namespace {
// The result is never null, so a caller can dereference it even after the failure is recorded:
// ADD_FAILURE marks the test as failed but lets it run on.
std::unique_ptr<SimMachine> Loaded(SimDescriptionResult result) {
  RegisterSimBootEditor();
  if (!result.machine) {
    ADD_FAILURE() << result.error;
    return std::make_unique<SimMachine>();
  }
  return std::move(result.machine);
}
}  // namespace

std::unique_ptr<SimMachine> LoadTestMachine(const std::string& name) {
  return Loaded(LoadSimMachineFile(SourceDir() + "/tests/machines/" + name + ".json"));
}

std::unique_ptr<SimMachine> MachineFromJson(const std::string& json) {
  return Loaded(LoadSimMachineText(json, "machine description", SourceDir() + "/tests/machines"));
}

InstalledMachine::InstalledMachine() : InstalledMachine(std::make_unique<SimMachine>()) {}

InstalledMachine::InstalledMachine(const std::string& name)
    : InstalledMachine(LoadTestMachine(name)) {}

// scope_ is made from *machine_, and members are initialised in the order the class declares them,
// so machine_ must stay declared before scope_.
InstalledMachine::InstalledMachine(std::unique_ptr<SimMachine> machine)
    : machine_(std::move(machine)), scope_(std::make_unique<ScopedPlatform>(*machine_)) {}

InstalledMachine::~InstalledMachine() {
  // The scope was made from the machine, so it ends while the machine still exists.
  scope_.reset();
  machine_.reset();
}

namespace {
// Joins bytes in pairs, low byte first: 0x41 0x00 becomes u'A'. An odd byte at the end is dropped.
std::u16string Units(const std::vector<uint8_t>& data) {
  std::u16string out;
  for (size_t i = 0; i + 1 < data.size(); i += 2)
    out.push_back(char16_t(data[i] | data[i + 1] << 8));
  return out;
}
}  // namespace

std::optional<std::u16string> RegString(const SimMachine& m, const std::u16string& path,
                                        const std::u16string& name) {
  auto v = m.RegValue(path, name);
  if (!v || (v->type != win::REG_SZ_ && v->type != win::REG_EXPAND_SZ_))
    return std::nullopt;
  std::u16string text = Units(v->data);
  // Without a terminator find answers npos, and substr then keeps the whole text.
  return text.substr(0, text.find(u'\0'));
}

std::optional<std::vector<std::u16string>> RegMultiString(const SimMachine& m,
                                                          const std::u16string& path,
                                                          const std::u16string& name) {
  auto v = m.RegValue(path, name);
  if (!v || v->type != win::REG_MULTI_SZ_)
    return std::nullopt;
  std::vector<std::u16string> list;
  std::u16string current;
  // A null ends a string and an empty string ends the list: a, 0, b, 0, 0 gives {a, b}.
  for (char16_t c : Units(v->data)) {
    if (c) {
      current.push_back(c);
      continue;
    }
    if (current.empty())
      break;
    list.push_back(current);
    current.clear();
  }
  // Keeps a last string that has no terminator.
  if (!current.empty())
    list.push_back(current);
  return list;
}

std::optional<uint32_t> RegDword(const SimMachine& m, const std::u16string& path,
                                 const std::u16string& name) {
  auto v = m.RegValue(path, name);
  if (!v || v->type != win::REG_DWORD_ || v->data.size() != 4)
    return std::nullopt;
  return uint32_t(v->data[0] | v->data[1] << 8 | v->data[2] << 16 | uint32_t(v->data[3]) << 24);
}

std::vector<SimCall> FindCalls(const SimMachine& m, const std::string& name,
                               const std::vector<std::string>& args) {
  std::vector<SimCall> found;
  for (const SimCall& c : m.CallsNamed(name)) {
    // A call with fewer arguments than the pattern cannot match, which also keeps c.args[i] in
    // range. Further arguments are ignored, so an empty pattern matches each call of that name.
    bool match = c.args.size() >= args.size();
    for (size_t i = 0; match && i < args.size(); ++i)
      match = args[i] == "*" || args[i] == c.args[i];
    if (match)
      found.push_back(c);
  }
  return found;
}

bool WasCalled(const SimMachine& m, const std::string& name, const std::vector<std::string>& args) {
  return !FindCalls(m, name, args).empty();
}

}  // namespace lwp
