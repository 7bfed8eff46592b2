// The JSON description of a machine: read, checked and applied to a new SimMachine. Problems are
// reported by field path; the half-made machine is dropped, so nothing runs on it.
#include "platform/sim/sim_description.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/sim/sim_internal.h"
#include "text/guid_text.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Thrown by Refuse and caught in LoadSimMachineText. It does not derive from std::exception, so it
// needs its own handler there. An empty field stands for the description as a whole.
struct Refusal {
  std::string field;
  std::string message;
};

// [[noreturn]] lets value-returning functions such as Named and Account end on a refusal without a
// return. The throw leaves every nested check and callback at once, so code after a refused
// condition can rely on the opposite.
[[noreturn]] void Refuse(const std::string& field, const std::string& message) {
  throw Refusal{field, message};
}

// An empty parent is the root, which gives "disks" rather than ".disks"; deeper paths grow one
// name at a time, as in "system.proxy.fixed".
std::string Field(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}
std::string Index(const std::string& parent, size_t i) {
  return parent + "[" + std::to_string(i) + "]";
}

// Every object is checked for keys the format does not know, which are most often misspellings.
void OnlyKeys(const json& j, const std::string& field, std::initializer_list<const char*> keys) {
  // The object test matters to the callers: they go on to read members with Get, which would find
  // nothing in a string or a list and make a wrong value look like an empty object. A "comment"
  // key passes where the caller lists it, and its value is not read.
  if (!j.is_object())
    Refuse(field, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known |= it.key() == k;
    if (!known)
      Refuse(Field(field, it.key()), "unknown field");
  }
}

// Null means the key is absent. A key whose value is JSON null is present and gives a pointer,
// which is how Security tells "access": null from no access list. The pointer leads into the
// parsed document and lives as long as that does.
const json* Get(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string Text(const json& j, const std::string& field) {
  if (!j.is_string())
    Refuse(field, "expected a string");
  return j.get<std::string>();
}

std::u16string Wide(const json& j, const std::string& field) {
  return FromUtf8(Text(j, field));
}

// Only the JSON literals pass; 0, 1 and "true" are refused.
bool Bool(const json& j, const std::string& field) {
  if (!j.is_boolean())
    Refuse(field, "expected true or false");
  return j.get<bool>();
}

// A non-negative integer: a JSON number, or a string in hexadecimal ("0x1B8") or with a binary
// unit ("100 MiB", "1 GiB").
uint64_t Number(const json& j, const std::string& field) {
  // The parser stores a non-negative integer as unsigned, so written counts and sizes end here.
  // The signed case below is left for negative numbers, which are refused, and a fraction such as
  // 1.5 is neither an integer nor a string and is refused further down.
  if (j.is_number_unsigned())
    return j.get<uint64_t>();
  if (j.is_number_integer()) {
    if (j.get<int64_t>() < 0)
      Refuse(field, "must not be negative");
    return uint64_t(j.get<int64_t>());
  }
  if (!j.is_string())
    Refuse(field, "expected a number");
  std::string s = j.get<std::string>();
  std::string digits = s, unit;
  size_t pos = 0;
  int base = 10;
  // The size test needs a digit after the prefix: a bare "0x" stays decimal, reads as 0 with the
  // unit "x", and is refused for its unit.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    pos = 2;
  }
  size_t end = pos;
  // Takes the longest run of digits of the base, so in "0x1B" the B is a digit and the value is
  // 27, not 1 byte. The cast to uint8_t keeps bytes above 0x7F from reaching the character tests
  // as negative values, which is undefined.
  while (end < s.size() && (base == 16 ? isxdigit(uint8_t(s[end])) : isdigit(uint8_t(s[end]))))
    ++end;
  if (end == pos)
    Refuse(field, "expected a number, got \"" + s + "\"");
  // Splits number from unit: "100 MiB" gives "100" and "MiB", hence 100 * 1048576 = 104857600.
  // Spaces between the two are optional. Units are matched with their letter case, so "mib" is
  // refused.
  digits = s.substr(pos, end - pos);
  while (end < s.size() && s[end] == ' ') ++end;
  unit = s.substr(end);
  // Digits that exceed 64 bits make std::stoull throw std::out_of_range, which LoadSimMachineText
  // reports through its general handler.
  uint64_t value = std::stoull(digits, nullptr, base);
  uint64_t scale = 1;
  if (unit.empty() || unit == "B")
    scale = 1;
  else if (unit == "KiB")
    scale = 1ull << 10;
  else if (unit == "MiB")
    scale = 1ull << 20;
  else if (unit == "GiB")
    scale = 1ull << 30;
  else if (unit == "TiB")
    scale = 1ull << 40;
  else
    Refuse(field, "unknown unit \"" + unit + "\" (B, KiB, MiB, GiB, TiB)");
  // Divides instead of multiplying, so the test itself cannot overflow: 16777215 TiB still fits,
  // 16777216 TiB would be 2 to the 64th and is refused.
  if (scale > 1 && value > UINT64_MAX / scale)
    Refuse(field, "too large");
  return value * scale;
}

uint32_t Number32(const json& j, const std::string& field) {
  uint64_t v = Number(j, field);
  if (v > 0xFFFFFFFFull)
    Refuse(field, "does not fit in 32 bits");
  return uint32_t(v);
}

Guid GuidOf(const json& j, const std::string& field) {
  std::u16string text = Wide(j, field);
  std::optional<Guid> g = ParseGuidText(text.c_str());
  if (!g)
    Refuse(field, "expected a GUID in braces, {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
  return *g;
}

// Keeps the letter's case as written; ClaimLetter folds it when it looks for clashes.
char16_t Letter(const json& j, const std::string& field) {
  std::u16string text = Wide(j, field);
  if (text.size() != 1 ||
      !((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')))
    Refuse(field, "expected one drive letter, A-Z or a-z");
  return text[0];
}

// Collects 6 bits per character and writes a byte whenever 8 are there. "TWFu" starts with 19 and
// 22: 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 = 77 is the first byte, 'M', with 4 bits
// kept for the next. Bits left at the end are the filler before "=" and are dropped.
std::vector<uint8_t> Base64(const std::string& text, const std::string& field) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=' || c == '\n' || c == ' ')
      continue;
    size_t v = alphabet.find(c);
    if (v == std::string::npos)
      Refuse(field, "not base64");
    bits = bits << 6 | uint32_t(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(uint8_t(bits >> count));
    }
  }
  return out;
}

// Spaces are dropped first, so "55 AA" and "55AA" give the same two bytes, and the odd-length test
// counts digits alone. An empty text gives no bytes.
std::vector<uint8_t> Hex(const std::string& text, const std::string& field) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ')
      digits.push_back(c);
  if (digits.size() % 2)
    Refuse(field, "odd number of hexadecimal digits");
  for (size_t i = 0; i < digits.size(); i += 2) {
    // Both characters are tested before std::stoul, which would take a sign or stop at the first
    // bad character.
    if (!isxdigit(uint8_t(digits[i])) || !isxdigit(uint8_t(digits[i + 1])))
      Refuse(field, "not hexadecimal");
    out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Turns a name into its number, or takes the number itself in the forms Number32 reads, so a value
// that has no name can still be described. A number is not checked against the list. In DriveType
// "fixed" and 3 both give 3.
uint32_t Named(const json& j, const std::string& field,
               std::initializer_list<std::pair<const char*, uint32_t>> names) {
  if (!j.is_string() || (j.get<std::string>().rfind("0x", 0) == 0) ||
      isdigit(uint8_t(j.get<std::string>()[0])))
    return Number32(j, field);
  std::string s = j.get<std::string>();
  std::string known;
  for (const auto& [name, value] : names) {
    if (s == name)
      return value;
    known += (known.empty() ? "" : ", ") + std::string(name);
  }
  Refuse(field, "unknown value \"" + s + "\" (" + known + ")");
}

// The numbers are those of Windows' STORAGE_BUS_TYPE.
uint32_t BusType(const json& j, const std::string& field) {
  return Named(j, field,
               {{"unknown", 0},
                {"scsi", 1},
                {"atapi", 2},
                {"ata", 3},
                {"1394", 4},
                {"ssa", 5},
                {"fibre", 6},
                {"usb", 7},
                {"raid", 8},
                {"iscsi", 9},
                {"sas", 10},
                {"sata", 11},
                {"sd", 12},
                {"mmc", 13},
                {"virtual", 14},
                {"filebackedvirtual", 15},
                {"spaces", 16},
                {"nvme", 17}});
}

// The numbers are those GetDriveType returns.
uint32_t DriveType(const json& j, const std::string& field) {
  return Named(j, field,
               {{"unknown", 0},
                {"noroot", 1},
                {"removable", 2},
                {"fixed", 3},
                {"remote", 4},
                {"cdrom", 5},
                {"ramdisk", 6}});
}

// A text that neither matches a name nor opens with a brace is refused here, so that the message
// can list the names; anything else, a number included, goes to GuidOf for its check.
Guid GptType(const json& j, const std::string& field) {
  static const std::pair<const char*, const char16_t*> names[] = {
      {"esp", u"{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}"},
      {"msr", u"{E3C9E316-0B5C-4DB8-817D-F92DF00215AE}"},
      {"basic", u"{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}"},
      {"recovery", u"{DE94BBA4-06D1-4D40-A16A-BFD50179D6AC}"},
      {"ldm-metadata", u"{5808C8AA-7E8F-42E0-85D2-E1E90434CFB3}"},
      {"ldm-data", u"{AF9B60A0-1431-4F62-BC68-3311714A69AD}"},
  };
  if (j.is_string())
    for (const auto& [name, guid] : names)
      if (j.get<std::string>() == name)
        return *ParseGuidText(guid);
  if (j.is_string() && j.get<std::string>().rfind("{", 0) != 0)
    Refuse(field, "expected a GUID or one of esp, msr, basic, recovery, ldm-metadata, ldm-data");
  return GuidOf(j, field);
}

// Shared by the machine, its disks and its volumes. The call names are kept as written, without a
// check against a list. Code 0 is refused because it means success and would make the entry ask
// for no failure.
std::map<std::string, WinError> Failing(const json& j, const std::string& field) {
  if (!j.is_object())
    Refuse(field, "expected an object of call names and error codes");
  std::map<std::string, WinError> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    WinError e = Number32(it.value(), Field(field, it.key()));
    if (!e)
      Refuse(Field(field, it.key()), "an error code is not 0");
    out[it.key()] = e;
  }
  return out;
}

// Writes only the parts that are given: "6.1" sets out[0] and out[1] and leaves the other two as
// the caller had them. At most four parts of up to 65535 each pass.
void ParseVersion(const std::string& text, uint16_t out[4], const std::string& field) {
  std::istringstream in(text);
  std::string part;
  int i = 0;
  while (std::getline(in, part, '.')) {
    // The count is tested first, so a fifth part is refused before it could be written past
    // out[3]. The digits test runs before std::stoul, which would accept a sign.
    if (i == 4 || part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(part) > 0xFFFF)
      Refuse(field, "expected a version a.b.c.d");
    out[i++] = uint16_t(std::stoul(part));
  }
  if (i == 0)
    Refuse(field, "expected a version a.b.c.d");
}

// Applies a parsed description to a SimMachine, section by section, and keeps its own copies of
// the disks, volumes and letters so that later sections can be checked against earlier ones. One
// Loader serves one Load, since its lists are not cleared. The order is fixed in Load and does not
// depend on the order of the keys in the JSON.
class Loader {
 public:
  Loader(SimMachine& m, std::string baseDir) : m_(m), baseDir_(std::move(baseDir)) {}

  void Load(const json& root) {
    OnlyKeys(root, "",
             {"comment", "system", "failing", "disks", "volumes", "letters", "registry", "hives"});
    if (const json* s = Get(root, "system"))
      System(*s, "system");
    if (const json* f = Get(root, "failing"))
      for (const auto& [name, error] : Failing(*f, "failing")) m_.FailCall(name, error);
    // Disks go before volumes because Extent looks each volume's partition up in disks_; a volume
    // can only lie on a disk that is already loaded.
    if (const json* d = Get(root, "disks"))
      Array(*d, "disks", [&](const auto& j, const auto& f) { Disk(j, f); });
    if (const json* v = Get(root, "volumes"))
      Array(*v, "volumes", [&](const auto& j, const auto& f) { Volume(j, f); });
    if (const json* l = Get(root, "letters"))
      Array(*l, "letters", [&](const auto& j, const auto& f) { ExtraLetter(j, f); });
    CheckMountPoints();
    // Files go in once every volume and mount point is known.
    // Plain variables, not a structured binding: clang 14 cannot capture one in a lambda.
    for (const auto& pending : pendingFiles_) {
      const size_t volume = std::get<1>(pending);
      Array(*std::get<2>(pending), std::get<0>(pending),
            [&](const auto& j, const auto& f) { File(volume, j, f); });
    }
    // After the files, since a hive's file may be one that the description has just put on a
    // volume.
    if (const json* h = Get(root, "hives"))
      Array(*h, "hives", [&](const auto& j, const auto& f) { Hive(j, f); });
    // After the hives: a key under a loaded hive's root changes that hive (a test's element in a
    // real store).
    if (const json* r = Get(root, "registry"))
      Array(*r, "registry", [&](const auto& j, const auto& f) { Key(j, f); });
    // Last: the description's hives are loaded from where it says, not where WOW64 would
    // redirect the program.
    m_.SetNativeMachine(NativeMachine());
  }

 private:
  // The facts that decide the machine Windows runs on, as given (empty: not given).
  std::optional<uint16_t> machine_;
  std::optional<bool> wow64_;
  // A copy of the firmware kind for NativeMachine; true when the description does not say.
  bool uefi_ = true;

  // Without a machine or "wow64", UEFI firmware means 64-bit x86 Windows, as on nearly every PC
  // sold with UEFI, and BIOS means 32-bit Windows.
  uint16_t NativeMachine() const {
    if (machine_)
      return *machine_;
    if (wow64_)
      return *wow64_ ? win::IMAGE_FILE_MACHINE_AMD64_ : win::IMAGE_FILE_MACHINE_I386_;
    return uefi_ ? win::IMAGE_FILE_MACHINE_AMD64_ : win::IMAGE_FILE_MACHINE_I386_;
  }

  // Reads the three keys that have to agree. "machine": "arm64" with "wow64": false is refused, as
  // is "x86" with true; either key alone passes.
  void Machine(const json& j, const std::string& field) {
    if (const json* v = Get(j, "machine")) {
      const std::string name = Text(*v, Field(field, "machine"));
      if (name == "x86")
        machine_ = win::IMAGE_FILE_MACHINE_I386_;
      else if (name == "x64")
        machine_ = win::IMAGE_FILE_MACHINE_AMD64_;
      else if (name == "arm64")
        machine_ = win::IMAGE_FILE_MACHINE_ARM64_;
      else
        Refuse(Field(field, "machine"), "expected \"x86\", \"x64\" or \"arm64\"");
    }
    if (const json* v = Get(j, "wow64"))
      wow64_ = Bool(*v, Field(field, "wow64"));
    // The 32-bit program is WOW64 exactly on 64-bit Windows.
    if (machine_ && wow64_ && *wow64_ != (*machine_ != win::IMAGE_FILE_MACHINE_I386_))
      Refuse(Field(field, "wow64"), *wow64_ ? "the program is never WOW64 on x86 Windows"
                                            : "the program is always WOW64 on 64-bit Windows");
    // Tested against the machine that results, not only the one given: "longMode": false with UEFI
    // and nothing else is refused because NativeMachine answers AMD64, while with "firmware":
    // "bios" it answers I386 and the setting passes.
    if (const json* v = Get(j, "longMode")) {
      const bool longMode = Bool(*v, Field(field, "longMode"));
      if (!longMode && NativeMachine() == win::IMAGE_FILE_MACHINE_AMD64_)
        Refuse(Field(field, "longMode"), "x64 Windows runs only on a processor with 64-bit mode");
      m_.SetLongMode(longMode);
    }
  }

  // Calls `each` with every element and that element's own path, so a refusal deep inside names
  // the exact entry. An empty list passes and calls nothing.
  template <typename F>
  void Array(const json& j, const std::string& field, F each) {
    if (!j.is_array())
      Refuse(field, "expected a list");
    for (size_t i = 0; i < j.size(); ++i) each(j[i], Index(field, i));
  }

  void System(const json& j, const std::string& field) {
    OnlyKeys(
        j, field,
        {"systemRoot", "windowsDirectory", "version", "firmware", "firmwareProbeError", "codePage",
         "privileges", "enabledPrivileges", "guidSeed", "wow64", "machine", "longMode", "proxy",
         "defaultOwner", "firmwareVariables", "firmwareIgnoresBootNext", "bitLockerNamespace"});
    if (const json* v = Get(j, "bitLockerNamespace"))
      m_.SetBitLockerNamespace(Bool(*v, Field(field, "bitLockerNamespace")));
    if (const json* v = Get(j, "defaultOwner")) {
      const std::string owner = Text(*v, Field(field, "defaultOwner"));
      if (owner != "Administrators" && owner != "creator")
        Refuse(Field(field, "defaultOwner"), "expected \"Administrators\" or \"creator\"");
      m_.SetDefaultOwner(owner == "creator" ? kSimProgramUserSid : kSidAdministrators);
    }
    if (const json* v = Get(j, "systemRoot"))
      m_.SetSystemRoot(Wide(*v, Field(field, "systemRoot")));
    if (const json* v = Get(j, "windowsDirectory"))
      m_.SetWindowsDirectory(Wide(*v, Field(field, "windowsDirectory")));
    if (const json* v = Get(j, "version")) {
      // Zeroed because ParseVersion leaves missing parts alone. "10.0.19045.1" passes 10, 0 and
      // 19045 on; the fourth part is checked but not used.
      uint16_t parts[4] = {};
      ParseVersion(Text(*v, Field(field, "version")), parts, Field(field, "version"));
      m_.SetVersion(parts[0], parts[1], parts[2]);
    }
    if (const json* v = Get(j, "firmware")) {
      std::string f = Text(*v, Field(field, "firmware"));
      if (f != "uefi" && f != "bios")
        Refuse(Field(field, "firmware"), "expected \"uefi\" or \"bios\"");
      uefi_ = f == "uefi";
      m_.SetFirmwareUefi(uefi_);
    }
    if (const json* v = Get(j, "firmwareProbeError"))
      m_.SetFirmwareProbeAnswer(Number32(*v, Field(field, "firmwareProbeError")));
    // Each value is hexadecimal text: "BootNext": "03 00" becomes the bytes 03 and 00. The map is
    // filled completely before the machine gets it.
    if (const json* v = Get(j, "firmwareVariables")) {
      const std::string f = Field(field, "firmwareVariables");
      if (!v->is_object())
        Refuse(f, "expected an object of names and hexadecimal bytes");
      SimMachine::FirmwareVariableMap variables;
      for (const auto& [name, bytes] : v->items())
        variables[FromUtf8(name)] = Hex(Text(bytes, Field(f, name)), Field(f, name));
      m_.SetFirmwareVariables(std::move(variables));
    }
    if (const json* v = Get(j, "firmwareIgnoresBootNext")) {
      if (!v->is_boolean())
        Refuse(Field(field, "firmwareIgnoresBootNext"), "expected true or false");
      m_.SetFirmwareIgnoresBootNext(v->get<bool>());
    }
    // Has to follow "firmware": the check of "longMode" asks NativeMachine, which falls back on
    // uefi_.
    Machine(j, field);
    if (const json* v = Get(j, "codePage"))
      m_.SetAnsiCodePage(Number32(*v, Field(field, "codePage")));
    if (const json* v = Get(j, "privileges")) {
      std::vector<std::u16string> names;
      Array(*v, Field(field, "privileges"),
            [&](const auto& p, const auto& f) { names.push_back(Wide(p, f)); });
      m_.SetPrivilegesHeld(names);
    }
    if (const json* v = Get(j, "enabledPrivileges"))
      Array(*v, Field(field, "enabledPrivileges"),
            [&](const auto& p, const auto& f) { m_.SetPrivilegeEnabled(Wide(p, f), true); });
    if (const json* v = Get(j, "guidSeed"))
      m_.SeedGuids(Number(*v, Field(field, "guidSeed")));
    if (const json* v = Get(j, "proxy"))
      Proxy(*v, Field(field, "proxy"));
  }

  ProxySetting ProxyList(const json& j, const std::string& field) {
    OnlyKeys(j, field, {"comment", "proxy", "bypass"});
    ProxySetting setting;
    if (const json* v = Get(j, "proxy"))
      setting.proxy = Wide(*v, Field(field, "proxy"));
    if (const json* v = Get(j, "bypass"))
      setting.bypass = Wide(*v, Field(field, "bypass"));
    return setting;
  }

  void Proxy(const json& j, const std::string& field) {
    OnlyKeys(j, field,
             {"comment", "autoDetect", "script", "fixed", "automatic", "asksLogon", "machine",
              "localSystem"});
    // Starts from the model's defaults, so keys that are not given keep them; the machine gets the
    // whole model once at the end.
    SimMachine::ProxyModel model;
    if (const json* v = Get(j, "autoDetect"))
      model.user.autoDetect = Bool(*v, Field(field, "autoDetect"));
    if (const json* v = Get(j, "script"))
      model.user.scriptUrl = Wide(*v, Field(field, "script"));
    if (const json* v = Get(j, "fixed"))
      model.user.fixed = ProxyList(*v, Field(field, "fixed"));
    if (const json* v = Get(j, "automatic"))
      model.automatic = ProxyList(*v, Field(field, "automatic"));
    if (const json* v = Get(j, "asksLogon")) {
      const std::string asks = Text(*v, Field(field, "asksLogon"));
      using Logon = SimMachine::ProxyModel::Logon;
      if (asks == "detected")
        model.asksLogon = Logon::Detected;
      else if (asks == "configured")
        model.asksLogon = Logon::Configured;
      else if (asks != "none")
        Refuse(Field(field, "asksLogon"), "expected \"none\", \"detected\" or \"configured\"");
    }
    if (const json* v = Get(j, "machine"))
      model.machine = ProxyList(*v, Field(field, "machine"));
    if (const json* v = Get(j, "localSystem"))
      model.localSystem = Bool(*v, Field(field, "localSystem"));
    m_.SetProxyModel(model);
  }

  void Disk(const json& j, const std::string& field) {
    OnlyKeys(j, field, {"comment",    "number",          "bus",           "removableMedia",
                        "deviceType", "commandQueueing", "vendor",        "product",
                        "revision",   "serial",          "size",          "bytesPerSector",
                        "fsDevice",   "openError",       "style",         "signature",
                        "diskId",     "gptRevision",     "gptHeaderSize", "gptMaxPartitionCount",
                        "partitions", "bytes",           "failing"});
    // Filled locally and added to disks_ and the machine only at the end, so neither sees a disk
    // that failed a check. Number and size are required: volumes refer to a disk by the first, and
    // partitions and raw bytes are checked against the second.
    SimDisk d;
    const json* number = Get(j, "number");
    if (!number)
      Refuse(Field(field, "number"), "missing");
    d.number = Number32(*number, Field(field, "number"));
    for (const SimDisk& other : disks_)
      if (other.number == d.number)
        Refuse(Field(field, "number"), "a second disk with this number");
    const json* size = Get(j, "size");
    if (!size)
      Refuse(Field(field, "size"), "missing");
    d.size = Number(*size, Field(field, "size"));
    if (const json* v = Get(j, "bus"))
      d.busType = BusType(*v, Field(field, "bus"));
    if (const json* v = Get(j, "removableMedia"))
      d.removableMedia = Bool(*v, Field(field, "removableMedia"));
    if (const json* v = Get(j, "deviceType"))
      d.scsiDeviceType = uint8_t(Number32(*v, Field(field, "deviceType")));
    if (const json* v = Get(j, "commandQueueing"))
      d.commandQueueing = Bool(*v, Field(field, "commandQueueing"));
    if (const json* v = Get(j, "vendor"))
      d.vendor = Text(*v, Field(field, "vendor"));
    if (const json* v = Get(j, "product"))
      d.product = Text(*v, Field(field, "product"));
    if (const json* v = Get(j, "revision"))
      d.revision = Text(*v, Field(field, "revision"));
    if (const json* v = Get(j, "serial"))
      d.serial = Text(*v, Field(field, "serial"));
    // Has to be known before the partitions, whose offsets are checked against it.
    if (const json* v = Get(j, "bytesPerSector")) {
      d.bytesPerSector = Number32(*v, Field(field, "bytesPerSector"));
      if (d.bytesPerSector != 512 && d.bytesPerSector != 4096)
        Refuse(Field(field, "bytesPerSector"), "expected 512 or 4096");
    }
    if (const json* v = Get(j, "fsDevice")) {
      std::string f = Field(field, "fsDevice");
      // Two forms: the text "fails", or an object with the type and characteristics. Any other
      // text falls through to OnlyKeys, which refuses it as not an object.
      if (v->is_string() && v->get<std::string>() == "fails") {
        d.fsDeviceFails = true;
      } else {
        OnlyKeys(*v, f, {"type", "characteristics"});
        if (const json* t = Get(*v, "type"))
          d.fsDeviceType = Number32(*t, Field(f, "type"));
        if (const json* c = Get(*v, "characteristics"))
          d.fsCharacteristics = Number32(*c, Field(f, "characteristics"));
      }
    }
    if (const json* v = Get(j, "openError"))
      d.openError = Number32(*v, Field(field, "openError"));
    // Read before the partitions because the style decides whether a partition's type is an MBR
    // byte or a GPT GUID, and which of its keys are allowed.
    if (const json* v = Get(j, "style")) {
      std::string s = Text(*v, Field(field, "style"));
      if (s == "mbr")
        d.style = win::PARTITION_STYLE_MBR_;
      else if (s == "gpt")
        d.style = win::PARTITION_STYLE_GPT_;
      else if (s == "raw")
        d.style = win::PARTITION_STYLE_RAW_;
      else
        Refuse(Field(field, "style"), "expected \"mbr\", \"gpt\" or \"raw\"");
    }
    if (const json* v = Get(j, "signature"))
      d.mbrSignature = Number32(*v, Field(field, "signature"));
    if (const json* v = Get(j, "diskId"))
      d.gptDiskId = GuidOf(*v, Field(field, "diskId"));
    if (const json* v = Get(j, "gptRevision"))
      d.gptRevision = Number32(*v, Field(field, "gptRevision"));
    if (const json* v = Get(j, "gptHeaderSize"))
      d.gptHeaderSize = Number32(*v, Field(field, "gptHeaderSize"));
    if (const json* v = Get(j, "gptMaxPartitionCount"))
      d.gptMaxPartitionCount = Number32(*v, Field(field, "gptMaxPartitionCount"));
    if (const json* v = Get(j, "partitions")) {
      if (d.style == win::PARTITION_STYLE_RAW_)
        Refuse(Field(field, "partitions"), "a disk of style \"raw\" has no partitions");
      Array(*v, Field(field, "partitions"),
            [&](const auto& p, const auto& f) { d.partitions.push_back(Partition(p, f, d)); });
    }
    if (const json* v = Get(j, "bytes"))
      Array(*v, Field(field, "bytes"), [&](const auto& b, const auto& f) {
        OnlyKeys(b, f, {"offset", "hex", "base64", "text"});
        SimDiskBytes bytes;
        const json* offset = Get(b, "offset");
        if (!offset)
          Refuse(Field(f, "offset"), "missing");
        bytes.offset = Number(*offset, Field(f, "offset"));
        bytes.bytes = Content(b, f);
        // Bytes may end exactly at the disk's end: on a disk of 1048576 bytes, one byte at offset
        // 1048575 fits and two are refused.
        if (bytes.offset + bytes.bytes.size() > d.size)
          Refuse(Field(f, "offset"), "beyond the disk's end");
        d.bytes.push_back(bytes);
      });
    if (const json* v = Get(j, "failing"))
      d.failing = Failing(*v, Field(field, "failing"));
    disks_.push_back(d);
    m_.AddDisk(d);
  }

  SimPartition Partition(const json& j, const std::string& field, const SimDisk& disk) {
    OnlyKeys(j, field,
             {"comment", "number", "offset", "length", "type", "active", "recognized", "id", "name",
              "attributes", "fileSystem", "oem"});
    // Disk has already refused partitions on a raw disk, so whatever is not MBR is treated as GPT
    // here.
    bool mbr = disk.style == win::PARTITION_STYLE_MBR_;
    SimPartition p;
    if (const json* v = Get(j, "number"))
      p.number = Number32(*v, Field(field, "number"));
    if (const json* v = Get(j, "offset"))
      p.offset = int64_t(Number(*v, Field(field, "offset")));
    if (const json* v = Get(j, "length"))
      p.length = int64_t(Number(*v, Field(field, "length")));
    // The disk's own sector size counts: 32256 is 63 sectors of 512 bytes and passes there, but is
    // no multiple of 4096.
    if (p.offset % disk.bytesPerSector)
      Refuse(Field(field, "offset"), "not on a sector boundary");
    if (uint64_t(p.offset) + uint64_t(p.length) > disk.size)
      Refuse(Field(field, "length"),
             "the partition ends beyond the disk's end (" + std::to_string(disk.size) + " bytes)");
    // The first sector holds the MBR, or the protective MBR of a GPT disk. Entries of length 0
    // occupy nothing and may keep offset 0.
    if (p.length > 0 && p.offset < int64_t(disk.bytesPerSector))
      Refuse(Field(field, "offset"), "a partition cannot start in the disk's first sector");
    // Number 0 is exempt and may occur more than once; FindPartition never matches it, so no
    // volume can lie on such an entry.
    if (p.number)
      for (const SimPartition& other : disk.partitions)
        if (other.number == p.number)
          Refuse(Field(field, "number"), "a second partition with this number");
    if (const json* v = Get(j, "type")) {
      if (mbr)
        p.mbrType = uint8_t(Named(*v, Field(field, "type"),
                                  {{"ntfs", 0x07},
                                   {"fat32", 0x0C},
                                   {"extended", 0x0F},
                                   {"recovery", 0x27},
                                   {"empty", 0x00}}));
      else
        p.gptType = GptType(*v, Field(field, "type"));
    }
    // The key itself is refused on a GPT disk, even with the value false.
    if (const json* v = Get(j, "active")) {
      if (!mbr)
        Refuse(Field(field, "active"), "only MBR entries have a boot indicator");
      p.active = Bool(*v, Field(field, "active"));
    }
    if (const json* v = Get(j, "recognized"))
      p.recognized = Bool(*v, Field(field, "recognized"));
    if (const json* v = Get(j, "id")) {
      if (mbr)
        Refuse(Field(field, "id"), "only GPT entries have an id");
      p.gptId = GuidOf(*v, Field(field, "id"));
    }
    if (const json* v = Get(j, "name"))
      p.gptName = Wide(*v, Field(field, "name"));
    if (const json* v = Get(j, "attributes"))
      p.gptAttributes = Number(*v, Field(field, "attributes"));
    if (const json* v = Get(j, "fileSystem"))
      p.fileSystem = Text(*v, Field(field, "fileSystem"));
    if (const json* v = Get(j, "oem")) {
      p.oemName = Text(*v, Field(field, "oem"));
      // The OEM name field of a boot sector is 8 bytes long; the size counts UTF-8 bytes, and
      // BitLocker's "-FVE-FS-" fills it exactly.
      if (p.oemName.empty() || p.oemName.size() > 8)
        Refuse(Field(field, "oem"), "1 to 8 characters");
    }
    return p;
  }

  void Volume(const json& j, const std::string& field) {
    OnlyKeys(j, field,
             {"comment", "guid", "disk", "partition", "extents", "letter", "mountPoints", "label",
              "fileSystem", "serial", "freeBytes", "driveType", "listed", "failing", "files",
              "bitLocker"});
    SimVolume v;
    const json* guid = Get(j, "guid");
    if (!guid)
      Refuse(Field(field, "guid"), "missing");
    v.guid = GuidOf(*guid, Field(field, "guid"));
    for (const SimVolume& other : volumes_)
      if (other.guid == v.guid)
        Refuse(Field(field, "guid"), "a second volume with this GUID");
    // Either key alone also leads to Extent, which then names the one that is missing. This short
    // form is for a volume on one partition; "extents" can list several. A volume with neither
    // lies on no disk.
    if (Get(j, "disk") || Get(j, "partition")) {
      if (Get(j, "extents"))
        Refuse(Field(field, "extents"), "give either disk and partition, or extents");
      v.extents.push_back(Extent(j, field));
    }
    if (const json* e = Get(j, "extents"))
      Array(*e, Field(field, "extents"), [&](const auto& x, const auto& f) {
        OnlyKeys(x, f, {"disk", "partition"});
        v.extents.push_back(Extent(x, f));
      });
    if (const json* l = Get(j, "letter")) {
      v.letter = Letter(*l, Field(field, "letter"));
      ClaimLetter(v.letter, Field(field, "letter"));
    }
    if (const json* mps = Get(j, "mountPoints"))
      Array(*mps, Field(field, "mountPoints"), [&](const auto& p, const auto& f) {
        std::u16string mp = Wide(p, f);
        // At least one character must follow the drive's root, so "D:\" is refused and "D:\mnt\"
        // passes.
        if (mp.size() < 4 || mp[1] != u':' || mp[2] != u'\\' || mp.back() != u'\\')
          Refuse(f,
                 "expected a folder path with a drive letter and a final backslash, e.g. "
                 "D:\\mnt\\data\\");
        for (const std::u16string& part : SplitPath(mp.substr(3)))
          if (part == u"." || part == u".." ||
              part.find_first_of(u"/:*?\"<>|") != std::u16string::npos)
            Refuse(f, "a folder name may not be . or .. nor hold / : * ? \" < > |");
        v.mountPoints.push_back(mp);
        // Only noted here: the letter's volume may come later in the list, so CheckMountPoints
        // looks at it when all are known.
        mountPoints_.emplace_back(mp, f);
      });
    if (const json* x = Get(j, "label"))
      v.label = Wide(*x, Field(field, "label"));
    if (const json* x = Get(j, "fileSystem"))
      v.fileSystem = Wide(*x, Field(field, "fileSystem"));
    if (const json* x = Get(j, "serial"))
      v.serial = Number32(*x, Field(field, "serial"));
    if (const json* x = Get(j, "freeBytes"))
      v.freeBytes = Number(*x, Field(field, "freeBytes"));
    if (const json* x = Get(j, "driveType"))
      v.driveType = DriveType(*x, Field(field, "driveType"));
    if (const json* x = Get(j, "listed"))
      v.listed = Bool(*x, Field(field, "listed"));
    if (const json* x = Get(j, "failing"))
      v.failing = Failing(*x, Field(field, "failing"));
    // After the extents, because BitLocker checks the mark on the partition they name.
    if (const json* x = Get(j, "bitLocker"))
      v.bitLocker = BitLocker(*x, Field(field, "bitLocker"), v);
    // The size is the sum of the extents: partitions of 100 MiB and 200 MiB allow up to 300 MiB
    // free. FindPartition cannot give null here, as Extent has refused every pair it does not
    // find. A volume without extents has no size to compare with.
    uint64_t total = 0;
    for (const SimExtentRef& e : v.extents) total += uint64_t(FindPartition(e)->length);
    if (!v.extents.empty() && v.freeBytes > total)
      Refuse(Field(field, "freeBytes"), "more free space than the volume's size");
    // File uses the index from AddVolume for volumes_ as well, so both lists must grow together
    // and in the same order. The files wait in pendingFiles_ until all volumes are in.
    volumes_.push_back(v);
    size_t index = m_.AddVolume(v);
    if (const json* files = Get(j, "files"))
      pendingFiles_.emplace_back(Field(field, "files"), index, files);
  }

  // {"protection": "on" | "suspended" | "off", "protectors": ["tpm", "numericalPassword"],
  // "suspendCount": 1}. The volume's partition must carry BitLocker's mark, as every encrypted
  // volume's does.
  SimBitLocker BitLocker(const json& j, const std::string& field, const SimVolume& v) {
    OnlyKeys(j, field, {"comment", "protection", "protectors", "suspendCount"});
    // Exactly one extent is required; the test of the count also guards the access to extents[0].
    if (v.extents.size() != 1 || FindPartition(v.extents[0])->oemName != "-FVE-FS-")
      Refuse(field,
             "the volume's partition does not carry BitLocker's mark (\"oem\": \"-FVE-FS-\")");
    SimBitLocker b;
    if (const json* x = Get(j, "protection")) {
      const std::string p = Text(*x, Field(field, "protection"));
      if (p == "on")
        b.protection = SimBitLocker::Protection::On;
      else if (p == "suspended")
        b.protection = SimBitLocker::Protection::Suspended;
      else if (p == "off")
        b.protection = SimBitLocker::Protection::Off;
      else
        Refuse(Field(field, "protection"), "expected \"on\", \"suspended\" or \"off\"");
    }
    // The numbers are the key protector types of Win32_EncryptableVolume.
    static const std::pair<const char*, uint32_t> kTypes[] = {
        {"tpm", 1},           {"externalKey", 2},      {"numericalPassword", 3}, {"tpmPin", 4},
        {"tpmStartupKey", 5}, {"tpmPinStartupKey", 6}, {"publicKey", 7},         {"passphrase", 8}};
    if (const json* x = Get(j, "protectors"))
      Array(*x, Field(field, "protectors"), [&](const auto& p, const auto& f) {
        // A plain number is taken as it is, for a type without a name here. The returns leave only
        // this callback, so the next entry is still read.
        if (p.is_number_unsigned()) {
          b.protectors.push_back(Number32(p, f));
          return;
        }
        const std::string name = Text(p, f);
        for (const auto& [known, type] : kTypes)
          if (name == known) {
            b.protectors.push_back(type);
            return;
          }
        Refuse(f, "unknown protector type");
      });
    // Checked after both keys are read. A volume with protection off may still list protectors;
    // QueryVolumeProtection does not show them then.
    if (b.protection != SimBitLocker::Protection::Off && b.protectors.empty())
      Refuse(Field(field, "protectors"), "protection on or suspended needs a protector");
    // The number of Windows starts left. 0 leaves the volume suspended until it is resumed, since
    // WindowsStarted counts down only from above 0.
    if (const json* x = Get(j, "suspendCount")) {
      if (b.protection != SimBitLocker::Protection::Suspended)
        Refuse(Field(field, "suspendCount"), "only a suspended volume has a count");
      b.suspendCount = Number32(*x, Field(field, "suspendCount"));
    }
    return b;
  }

  // Resolves a disk and partition pair against the disks already loaded. An unknown disk and an
  // unknown partition get separate messages, though FindPartition alone would reject both.
  SimExtentRef Extent(const json& j, const std::string& field) {
    SimExtentRef e;
    const json* disk = Get(j, "disk");
    const json* partition = Get(j, "partition");
    if (!disk)
      Refuse(Field(field, "disk"), "missing");
    if (!partition)
      Refuse(Field(field, "partition"), "missing");
    e.disk = Number32(*disk, Field(field, "disk"));
    e.partition = Number32(*partition, Field(field, "partition"));
    bool diskFound = false;
    for (const SimDisk& d : disks_) diskFound |= d.number == e.disk;
    if (!diskFound)
      Refuse(Field(field, "disk"), "no disk " + std::to_string(e.disk));
    if (!FindPartition(e))
      Refuse(Field(field, "partition"),
             "disk " + std::to_string(e.disk) + " has no partition " + std::to_string(e.partition));
    // One partition can hold one volume. volumes_ has the volumes before this one, so the later of
    // two claims is refused.
    for (const SimVolume& other : volumes_)
      for (const SimExtentRef& o : other.extents)
        if (o.disk == e.disk && o.partition == e.partition)
          Refuse(Field(field, "partition"), "already holds another volume");
    return e;
  }

  // Numbers of 0 and entries of length 0 are not partitions a volume can lie on, so they are not
  // found. The pointer leads into disks_, which no longer grows once the volumes are being read.
  const SimPartition* FindPartition(const SimExtentRef& e) const {
    for (const SimDisk& d : disks_)
      if (d.number == e.disk)
        for (const SimPartition& p : d.partitions)
          if (p.number == e.partition && p.number != 0 && p.length > 0)
            return &p;
    return nullptr;
  }

  // Letters are unique across volumes and extra letters, whatever their case: "d" clashes with
  // "D". The stored path appears in the refusal and tells CheckMountPoints what kind of entry
  // holds the letter.
  void ClaimLetter(char16_t letter, const std::string& field) {
    char16_t upper = FoldUpper(letter);
    if (letters_.count(upper))
      Refuse(field, "the letter " + Utf8(std::u16string(1, letter)) + " is already used by " +
                        letters_[upper]);
    letters_[upper] = field;
  }

  void ExtraLetter(const json& j, const std::string& field) {
    OnlyKeys(j, field, {"comment", "letter", "driveType"});
    SimDriveLetter l;
    const json* letter = Get(j, "letter");
    if (!letter)
      Refuse(Field(field, "letter"), "missing");
    l.letter = Letter(*letter, Field(field, "letter"));
    ClaimLetter(l.letter, Field(field, "letter"));
    if (const json* t = Get(j, "driveType"))
      l.driveType = DriveType(*t, Field(field, "driveType"));
    m_.AddDriveLetter(l);
  }

  void CheckMountPoints() {
    for (const auto& [mp, field] : mountPoints_) {
      // The path stored with the letter has to begin with "volumes": "volumes[1].letter" passes,
      // while "letters[0].letter" is an extra letter and has no volume to hold the folder.
      auto it = letters_.find(FoldUpper(mp[0]));
      if (it == letters_.end() || it->second.rfind("volumes", 0) != 0)
        Refuse(field, "no volume has the letter " + Utf8(mp.substr(0, 1)));
    }
  }

  // The repository's own fixtures, wherever the description sits: the tests write theirs into
  // temporary folders, and a clone must not depend on anything beside it.
  static std::string FixturesDir() { return LWP_FIXTURES_DIR; }

  // Used for files and for a disk's raw bytes. No form at all is allowed and gives empty content;
  // two or more are refused, so which one was assigned last never matters.
  std::vector<uint8_t> Content(const json& j, const std::string& field) {
    int forms = 0;
    std::vector<uint8_t> bytes;
    if (const json* t = Get(j, "text")) {
      std::string s = Text(*t, Field(field, "text"));
      bytes.assign(s.begin(), s.end());
      ++forms;
    }
    if (const json* b = Get(j, "base64")) {
      bytes = Base64(Text(*b, Field(field, "base64")), Field(field, "base64"));
      ++forms;
    }
    if (const json* h = Get(j, "hex")) {
      bytes = Hex(Text(*h, Field(field, "hex")), Field(field, "hex"));
      ++forms;
    }
    if (forms > 1)
      Refuse(field, "give one of text, base64 or hex");
    return bytes;
  }

  // Makes one entry on a volume: a link, a second name, a folder, or a file copied from this
  // computer or given in the description. The first matching key in that order picks the branch,
  // and each branch refuses keys that would contradict it. Version, attributes and security follow
  // once the entry exists.
  void File(size_t volume, const json& j, const std::string& field) {
    OnlyKeys(j, field,
             {"comment", "path", "text", "base64", "hex", "fixture", "hostFile", "folder",
              "version", "attributes", "link", "hardLink", "owner", "access", "protected"});
    const json* p = Get(j, "path");
    if (!p)
      Refuse(Field(field, "path"), "missing");
    std::u16string rel = Wide(*p, Field(field, "path"));
    if (rel.empty() || rel[0] != u'\\' || rel.size() < 2)
      Refuse(Field(field, "path"),
             "expected a path from the volume's root, e.g. \\Windows\\System32\\ntdll.dll");
    // Goes by the volume's GUID path, so a volume without a letter can get files too.
    std::u16string path = VolumeGuidPath(volumes_[volume].guid) + rel.substr(1);
    bool folder = false;
    if (const json* f = Get(j, "folder"))
      folder = Bool(*f, Field(field, "folder"));
    if (const json* l = Get(j, "link")) {
      if (Get(j, "fixture") || Get(j, "text") || Get(j, "base64") || Get(j, "hex") ||
          Get(j, "version"))
        Refuse(field, "a link has no content or version of its own");
      if (!m_.PutLink(path, Wide(*l, Field(field, "link")), folder))
        Refuse(Field(field, "path"), "cannot be made (is something of that name in the way?)");
    } else if (const json* h = Get(j, "hardLink")) {
      // Both names lead to one file, so content, attributes and security set here would change the
      // first name's too. The file has to be listed earlier.
      if (folder || Get(j, "fixture") || Get(j, "text") || Get(j, "base64") || Get(j, "hex") ||
          Get(j, "version") || Get(j, "attributes") || Get(j, "owner") || Get(j, "access") ||
          Get(j, "protected"))
        Refuse(field, "a second name has the content, attributes and security of its file");
      if (!m_.PutHardLink(path, Wide(*h, Field(field, "hardLink"))))
        Refuse(Field(field, "hardLink"),
               "cannot be made (a file listed before, on the same volume, with this name free?)");
    } else if (folder) {
      if (Get(j, "fixture") || Get(j, "text") || Get(j, "base64") || Get(j, "hex") ||
          Get(j, "version"))
        Refuse(field, "a folder has no content or version");
      if (!m_.MakeFolders(path))
        Refuse(Field(field, "path"), "cannot be made");
    } else if (const json* hf = Get(j, "hostFile")) {
      // A file of this computer by its path, as a saved machine refers to its files.
      if (Get(j, "fixture") || Get(j, "text") || Get(j, "base64") || Get(j, "hex"))
        Refuse(field, "give a host file or content, not both");
      // Taken as written, without the fixtures folder in front; a relative path counts from the
      // program's working folder.
      std::string host = Text(*hf, Field(field, "hostFile"));
      if (!fs::is_regular_file(host))
        Refuse(Field(field, "hostFile"), "no such file: " + host);
      if (!m_.CopyHostFile(path, host))
        Refuse(Field(field, "path"), "cannot be made");
    } else if (const json* fx = Get(j, "fixture")) {
      if (Get(j, "text") || Get(j, "base64") || Get(j, "hex"))
        Refuse(field, "give a fixture or content, not both");
      std::string host = FixturesDir() + "/" + Text(*fx, Field(field, "fixture"));
      if (!fs::is_regular_file(host))
        Refuse(Field(field, "fixture"), "no such fixture file: " + host);
      if (!m_.CopyHostFile(path, host))
        Refuse(Field(field, "path"), "cannot be made");
    } else {
      std::vector<uint8_t> bytes = Content(j, field);
      if (!m_.PutFile(path, std::string(bytes.begin(), bytes.end())))
        Refuse(Field(field, "path"), "cannot be made (is a folder of that name in the way?)");
    }
    if (const json* v = Get(j, "version")) {
      std::string f = Field(field, "version");
      SimVersionInfo info;
      // A plain text sets file and product version alike: "6.1.7601.17514" fills both. The object
      // form sets them separately, and a part left out keeps SimVersionInfo's default.
      if (v->is_string()) {
        ParseVersion(v->get<std::string>(), info.fileVersion, f);
        std::copy(info.fileVersion, info.fileVersion + 4, info.productVersion);
      } else {
        OnlyKeys(*v, f, {"file", "product", "signature", "type"});
        if (const json* x = Get(*v, "file"))
          ParseVersion(Text(*x, Field(f, "file")), info.fileVersion, Field(f, "file"));
        if (const json* x = Get(*v, "product"))
          ParseVersion(Text(*x, Field(f, "product")), info.productVersion, Field(f, "product"));
        if (const json* x = Get(*v, "signature"))
          info.signature = Number32(*x, Field(f, "signature"));
        if (const json* x = Get(*v, "type"))
          info.fileType = Number32(*x, Field(f, "type"));
      }
      m_.PutVersionInfo(path, info);
    }
    if (const json* a = Get(j, "attributes")) {
      // Names are combined: ["readonly", "hidden"] gives 0x3. An empty list sets 0, whereas a
      // missing key does not touch the attributes.
      uint32_t attributes = 0;
      Array(*a, Field(field, "attributes"), [&](const auto& x, const auto& f) {
        attributes |=
            Named(x, f, {{"readonly", 0x1}, {"hidden", 0x2}, {"system", 0x4}, {"archive", 0x20}});
      });
      m_.PutAttributes(path, attributes);
    }
    if (Get(j, "owner") || Get(j, "access") || Get(j, "protected"))
      Security(path, j, field);
  }

  // An account by its name as Windows shows it, "user" for another signed-in user of the
  // machine, or a security identifier "S-1-...".
  std::u16string Account(const json& j, const std::string& field) {
    std::string name = Text(j, field);
    static const std::pair<const char*, const char16_t*> known[] = {
        {"SYSTEM", kSidSystem},     {"Administrators", kSidAdministrators},
        {"Users", kSidUsers},       {"Authenticated Users", kSidAuthenticatedUsers},
        {"Everyone", kSidEveryone}, {"CREATOR OWNER", kSidCreatorOwner},
        {"user", kSimOtherUserSid}, {"program", kSimProgramUserSid}};
    for (const auto& [n, sid] : known)
      if (name == n)
        return sid;
    if (name.rfind("S-1-", 0) == 0)
      return Wide(j, field);
    Refuse(field,
           "unknown account (SYSTEM, Administrators, Users, Authenticated Users, "
           "Everyone, CREATOR OWNER, user, program, or S-1-...)");
  }

  void Security(const std::u16string& path, const json& j, const std::string& field) {
    FileSecurity security;
    if (const json* o = Get(j, "owner"))
      security.owner = Account(*o, Field(field, "owner"));
    if (const json* p = Get(j, "protected"))
      security.protectedList = Bool(*p, Field(field, "protected"));
    if (const json* a = Get(j, "access"); a && a->is_null())
      security.nullList = true;  // a NULL DACL: everyone may do everything
    else if (a)
      Array(*a, Field(field, "access"), [&](const auto& x, const auto& f) {
        OnlyKeys(x, f, {"comment", "account", "rights", "deny", "inherit"});
        AccessEntry e;
        const json* who = Get(x, "account");
        if (!who)
          Refuse(Field(f, "account"), "missing");
        e.sid = Account(*who, Field(f, "account"));
        const json* rights = Get(x, "rights");
        if (!rights)
          Refuse(Field(f, "rights"), "missing");
        e.mask = rights->is_string() && Text(*rights, Field(f, "rights")).rfind("0x", 0) != 0
                     ? Named(*rights, Field(f, "rights"),
                             {{"full", win::FILE_ALL_ACCESS_},
                              {"modify", 0x001301BF},
                              {"read", win::FILE_GENERIC_READ_EXECUTE_},
                              {"write", 0x00120116}})
                     : Number32(*rights, Field(f, "rights"));
        if (const json* d = Get(x, "deny"))
          e.allow = !Bool(*d, Field(f, "deny"));
        if (const json* in = Get(x, "inherit"))
          Array(*in, Field(f, "inherit"), [&](const auto& y, const auto& g) {
            // Flags add up: ["files", "folders"] sets both the object and the container flag, so
            // the entry reaches files and subfolders below.
            e.flags |= uint8_t(Named(y, g,
                                     {{"files", win::OBJECT_INHERIT_ACE_},
                                      {"folders", win::CONTAINER_INHERIT_ACE_},
                                      {"only", win::INHERIT_ONLY_ACE_}}));
          });
        // Entries keep the order of the description. Windows reads a list from the front, so a
        // denial only counts over a grant that stands after it.
        security.entries.push_back(e);
      });
    if (!m_.PutSecurity(path, security))
      Refuse(Field(field, "path"), "cannot take an access list");
  }

  // Paths are under HKEY_LOCAL_MACHINE without naming it. The key is created even when it has no
  // values, so an empty key can be described.
  void Key(const json& j, const std::string& field) {
    OnlyKeys(j, field, {"comment", "key", "values", "denyOpen"});
    const json* k = Get(j, "key");
    if (!k)
      Refuse(Field(field, "key"), "missing");
    std::u16string key = Wide(*k, Field(field, "key"));
    if (key.empty() || key[0] == u'\\')
      Refuse(Field(field, "key"), "expected a path under HKEY_LOCAL_MACHINE, e.g. SOFTWARE\\...");
    m_.CreateRegKey(key);
    if (const json* values = Get(j, "values"))
      Array(*values, Field(field, "values"),
            [&](const auto& v, const auto& f) { Value(key, v, f); });
    if (const json* d = Get(j, "denyOpen"))
      m_.SetRegDenyOpen(key, Bool(*d, Field(field, "denyOpen")));
  }

  // Reads the data in exactly one form, which also gives the type to use when "type" is absent. An
  // explicit type wins and is not checked against the form: "string" with "REG_EXPAND_SZ" stores
  // the same bytes under the other type, and "hex" can give a REG_DWORD of any length.
  void Value(const std::u16string& key, const json& j, const std::string& field) {
    OnlyKeys(j, field, {"name", "type", "string", "strings", "dword", "qword", "hex", "base64"});
    const json* n = Get(j, "name");
    if (!n)
      Refuse(Field(field, "name"), "missing (\"\" names the default value)");
    std::u16string name = Wide(*n, Field(field, "name"));
    std::optional<uint32_t> type;
    if (const json* t = Get(j, "type"))
      type = Named(*t, Field(field, "type"),
                   {{"REG_NONE", 0},
                    {"REG_SZ", 1},
                    {"REG_EXPAND_SZ", 2},
                    {"REG_BINARY", 3},
                    {"REG_DWORD", 4},
                    {"REG_MULTI_SZ", 7},
                    {"REG_QWORD", 11}});
    std::vector<uint8_t> data;
    uint32_t natural = 0;
    int forms = 0;
    if (const json* s = Get(j, "string")) {
      data = Utf16Bytes(Wide(*s, Field(field, "string")));
      natural = win::REG_SZ_;
      ++forms;
    }
    if (const json* s = Get(j, "strings")) {
      std::vector<std::u16string> strings;
      Array(*s, Field(field, "strings"),
            [&](const auto& x, const auto& f) { strings.push_back(Wide(x, f)); });
      data = MultiStringBytes(strings);
      natural = win::REG_MULTI_SZ_;
      ++forms;
    }
    if (const json* d = Get(j, "dword")) {
      uint32_t v = Number32(*d, Field(field, "dword"));
      // Registry numbers are little-endian: 0x12345678 gives 78 56 34 12.
      for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
      natural = win::REG_DWORD_;
      ++forms;
    }
    if (const json* q = Get(j, "qword")) {
      uint64_t v = Number(*q, Field(field, "qword"));
      for (int i = 0; i < 8; ++i) data.push_back(uint8_t(v >> (8 * i)));
      natural = win::REG_QWORD_;
      ++forms;
    }
    if (const json* h = Get(j, "hex")) {
      data = Hex(Text(*h, Field(field, "hex")), Field(field, "hex"));
      natural = win::REG_BINARY_;
      ++forms;
    }
    if (const json* b = Get(j, "base64")) {
      data = Base64(Text(*b, Field(field, "base64")), Field(field, "base64"));
      natural = win::REG_BINARY_;
      ++forms;
    }
    // Counts the forms, not the bytes, so an empty string or an empty "hex" is still a given
    // value. None is refused as well as two.
    if (forms != 1)
      Refuse(field, "give exactly one of string, strings, dword, qword, hex, base64");
    m_.PutRegValue(key, name, type ? *type : natural, data);
  }

  // Loads a hive file under a key. The file is named by its Windows path, or by a volume and a
  // path from its root, which works for a volume without a letter.
  void Hive(const json& j, const std::string& field) {
    OnlyKeys(j, field, {"comment", "key", "file", "volume", "path"});
    const json* k = Get(j, "key");
    if (!k)
      Refuse(Field(field, "key"), "missing");
    std::u16string key = Wide(*k, Field(field, "key"));
    std::u16string file;
    if (const json* f = Get(j, "file")) {
      if (Get(j, "volume") || Get(j, "path"))
        Refuse(field, "give either file, or volume and path");
      file = Wide(*f, Field(field, "file"));
    } else {
      const json* v = Get(j, "volume");
      const json* p = Get(j, "path");
      if (!v || !p)
        Refuse(field, "give file, or volume (its position or GUID) and path");
      size_t index;
      if (v->is_string()) {
        Guid g = GuidOf(*v, Field(field, "volume"));
        // The size means not found, so an unknown GUID and a position beyond the list fail the
        // same test below. Positions count from 0.
        index = volumes_.size();
        for (size_t i = 0; i < volumes_.size(); ++i)
          if (volumes_[i].guid == g)
            index = i;
      } else {
        index = Number(*v, Field(field, "volume"));
      }
      if (index >= volumes_.size())
        Refuse(Field(field, "volume"), "no such volume");
      std::u16string rel = Wide(*p, Field(field, "path"));
      if (rel.empty() || rel[0] != u'\\')
        Refuse(Field(field, "path"), "expected a path from the volume's root");
      file = VolumeGuidPath(volumes_[index].guid) + rel.substr(1);
    }
    // The codes with a likely cause are put in words, any other by number. The refusal points at
    // the key the description used, "file" or "path".
    if (WinError e = m_.MountHive(key, file)) {
      std::string why = e == win::ERROR_BADDB_            ? "the file is not a registry hive"
                        : e == win::ERROR_FILE_NOT_FOUND_ ? "no such file"
                        : e == win::ERROR_PATH_NOT_FOUND_ ? "no such folder"
                        : e == win::ERROR_ALREADY_EXISTS_ ? "the key already exists"
                        : e == win::ERROR_SHARING_VIOLATION_
                            ? "the file is already loaded"
                            : "cannot be loaded (error " + std::to_string(e) + ")";
      Refuse(Field(field, Get(j, "file") ? "file" : "path"), why);
    }
  }

  SimMachine& m_;
  std::string baseDir_;
  // What has been loaded so far, for the checks of later entries. disks_ must not grow while a
  // pointer from FindPartition is in use.
  std::vector<SimDisk> disks_;
  std::vector<SimVolume> volumes_;
  std::map<char16_t, std::string> letters_;  // upper-case letter -> the field that has it
  std::vector<std::pair<std::u16string, std::string>> mountPoints_;
  // Field path, volume index and file list. The pointers lead into the document passed to Load,
  // which outlives it.
  std::vector<std::tuple<std::string, size_t, const json*>> pendingFiles_;
};

}  // namespace

// Gives either a machine or an error, not both. `name` heads the message: a clash in a file
// pc.json reads "pc.json: disks[1].number: a second disk with this number".
SimDescriptionResult LoadSimMachineText(const std::string& text, const std::string& name,
                                        const std::string& baseDir,
                                        const SimMachine::Options& options) {
  SimDescriptionResult result;
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    result.error = name + ": not valid JSON: " + e.what();
    return result;
  }
  auto machine = std::make_unique<SimMachine>(options);
  try {
    // Refusal carries a field path and is reported with it. The second handler takes what the
    // libraries throw, such as std::out_of_range from std::stoull, and can give only the text of
    // the exception.
    Loader(*machine, baseDir).Load(root);
  } catch (const Refusal& r) {
    result.error = name + ": " + (r.field.empty() ? "" : r.field + ": ") + r.message;
    return result;
  } catch (const std::exception& e) {
    result.error = name + ": " + e.what();
    return result;
  }
  result.machine = std::move(machine);
  return result;
}

// Reads the bytes unchanged, so positions in a JSON parse error match the file. The path serves as
// the name in messages. A file that cannot be opened is an error without a machine.
SimDescriptionResult LoadSimMachineFile(const std::string& path,
                                        const SimMachine::Options& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return SimDescriptionResult{nullptr, path + ": cannot be read"};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadSimMachineText(text, path, fs::path(path).parent_path().string(), options);
}

}  // namespace lwp
