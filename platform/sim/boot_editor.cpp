/*
 * Stands in for bcdedit.exe on the simulated machine: a command line is split into words, the
 * second word picks a command, and the command edits registry keys below the boot store. The
 * commands check their words before they write, and answer one of two exit codes with no text
 * telling why. Identifiers get one lower-case form before they become key names, and drive letters
 * are resolved to partition and disk identifiers through the machine's volumes, drive definitions
 * and disks. Nothing but the registry carries over from one command to the next, so an entry must
 * be created before it can be set or made the default.
 */
#include "platform/sim/boot_editor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/sim/sim_machine.h"
#include "text/guid_text.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The exit codes of the simulated process; a registry write that fails in a setter counts as
// refused too.
constexpr uint32_t kDone = 0;
constexpr uint32_t kRefused = 1;

constexpr char16_t kStore[] = u"BCD00000000";
constexpr char16_t kBootManager[] = u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";

// Element numbers the editor writes, by the names it accepts.
constexpr uint32_t kDescription = 0x12000004;
constexpr uint32_t kApplicationDevice = 0x11000001;
constexpr uint32_t kOsDevice = 0x21000001;
constexpr uint32_t kSystemRoot = 0x22000002;
constexpr uint32_t kDefault = 0x23000003;
constexpr uint32_t kDisplayOrder = 0x24000001;
constexpr uint32_t kBootSequence = 0x24000002;
constexpr uint32_t kTimeout = 0x25000004;
constexpr uint32_t kDetectHal = 0x26000010;
constexpr uint32_t kDisplayBootMenu = 0x26000020;
constexpr uint32_t kWinPe = 0x26000022;
constexpr uint32_t kSdiDevice = 0x31000003;
constexpr uint32_t kSdiPath = 0x32000004;

// Folds A to Z only, which is enough for the hex digits of an identifier and for drive letters.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z')
      c = c - u'A' + u'a';
  return s;
}

bool Is(const std::u16string& word, const char16_t* name) {
  return CompareIgnoreCase(word.c_str(), name) == 0;
}

// The low `bytes` bytes of `value`, least significant first: Le(30, 8) is 1E followed by seven
// zero bytes.
std::vector<uint8_t> Le(uint64_t value, int bytes) {
  std::vector<uint8_t> out(bytes);
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
  return out;
}

// Overwrites four bytes in place, low byte first; `out` must already reach to at + 4, since
// nothing here grows it.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

// A partition as the store names it: identifiers of the partition and its disk, table flag.
struct PartitionName {
  // GPT: the partition's GUID. MBR: the partition's byte offset in the first 8 bytes, the rest
  // zero.
  uint8_t partitionId[16] = {};
  // GPT: the disk's GUID. MBR: the disk signature in the first 4 bytes, the rest zero.
  uint8_t diskId[16] = {};
  // 0 for GPT, 1 for MBR; it tells how the two identifiers above are to be read.
  uint32_t tableFlag = 1;
};

// Carries out one command line. It borrows the machine, which must outlive it, and keeps no other
// state.
class Editor {
 public:
  explicit Editor(SimMachine& machine) : m_(machine) {}

  // words[0] is the program's own name, so a command needs at least two words; what follows the
  // command is passed on as its arguments.
  uint32_t Run(const std::vector<std::u16string>& words) {
    if (words.size() < 2)
      return kRefused;
    if (!m_.RegKeyExists(kStore))
      return kRefused;  // no system store to work on
    const std::u16string& command = words[1];
    std::vector<std::u16string> args(words.begin() + 2, words.end());
    if (Is(command, u"/create"))
      return Create(args);
    if (Is(command, u"/set"))
      return Set(args);
    if (Is(command, u"/displayorder"))
      return ObjectList(args, kDisplayOrder);
    if (Is(command, u"/bootsequence"))
      return ObjectList(args, kBootSequence);
    if (Is(command, u"/timeout"))
      return Timeout(args);
    if (Is(command, u"/default"))
      return Default(args);
    return kRefused;
  }

 private:
  static std::u16string ObjectKey(const std::u16string& id) {
    return std::u16string(kStore) + u"\\Objects\\" + id;
  }
  static std::u16string ElementKey(const std::u16string& id, uint32_t element) {
    // Eight hex digits and the NUL. The timeout element, for example, gets the key name "25000004"
    // below the object's Elements key.
    char name[9];
    std::snprintf(name, sizeof name, "%08x", element);
    return ObjectKey(id) + u"\\Elements\\" + WidenAscii(name);
  }

  // The canonical (lower-case) form of an identifier the editor accepts, or none.
  std::optional<std::u16string> Identifier(const std::u16string& word) const {
    if (Is(word, u"{bootmgr}"))
      return std::u16string(kBootManager);
    if (!ParseGuidText(word.c_str()))
      return std::nullopt;
    // The result becomes part of a key path and is stored in lists, so spellings that differ only
    // in case must come out the same.
    return Lower(word);
  }

  // Like Identifier, but also none when the store has no such object; this keeps settings and new
  // list entries from naming an object that was never created.
  std::optional<std::u16string> ExistingObject(const std::u16string& word) const {
    auto id = Identifier(word);
    if (!id || !m_.RegKeyExists(ObjectKey(*id)))
      return std::nullopt;
    return id;
  }

  // Each element is a key of its own holding one value named "Element". The caller picks the type:
  // REG_SZ for text and the default entry, REG_MULTI_SZ for object lists, REG_BINARY for devices,
  // booleans and the timeout.
  bool PutElement(const std::u16string& id, uint32_t element, uint32_t type,
                  const std::vector<uint8_t>& data) {
    return m_.PutRegValue(ElementKey(id, element), u"Element", type, data);
  }

  uint32_t Create(const std::vector<std::u16string>& args) {
    // /create {id} /device [/d "text"]   or   /create {id} /application OSLOADER [/d "text"]
    if (args.empty())
      return kRefused;
    auto id = Identifier(args[0]);
    // The boot manager can't be created here under its alias or its GUID, and an identifier
    // already in use is refused, so an existing object is not overwritten.
    if (!id || Is(*id, kBootManager) || m_.RegKeyExists(ObjectKey(*id)))
      return kRefused;
    // Stays 0 until /device or /application OSLOADER is read, which is how a command line without
    // a kind is recognised below. If both are given, the later one wins.
    uint32_t type = 0;
    std::optional<std::u16string> description;
    for (size_t i = 1; i < args.size(); ++i) {
      if (Is(args[i], u"/device")) {
        type = 0x30000000;
      } else if (Is(args[i], u"/application") && i + 1 < args.size() &&
                 Is(args[i + 1], u"OSLOADER")) {
        type = 0x10200003;
        ++i;
      } else if (Is(args[i], u"/d") && i + 1 < args.size()) {
        description = args[++i];
      } else {
        // An unknown word, or a switch whose operand is missing, refuses the whole command while
        // nothing has been written yet.
        return kRefused;
      }
    }
    if (!type)
      return kRefused;
    m_.PutRegDword(ObjectKey(*id) + u"\\Description", u"Type", type);
    m_.CreateRegKey(ObjectKey(*id) + u"\\Elements");
    if (description)
      PutElement(*id, kDescription, win::REG_SZ_, Utf16Bytes(*description));
    return kDone;
  }

  uint32_t Set(const std::vector<std::u16string>& args) {
    if (args.size() != 3)
      return kRefused;
    auto id = ExistingObject(args[0]);
    if (!id)
      return kRefused;
    const std::u16string& name = args[1];
    const std::u16string& value = args[2];
    if (Is(name, u"description"))
      return Text(*id, kDescription, value);
    if (Is(name, u"ramdisksdipath"))
      return Text(*id, kSdiPath, value);
    if (Is(name, u"systemroot"))
      return Text(*id, kSystemRoot, value);
    // The form of the value depends on the element: this one takes "partition=X:", while device
    // and osdevice take only the ramdisk form.
    if (Is(name, u"ramdisksdidevice"))
      return PartitionDevice(*id, kSdiDevice, value);
    if (Is(name, u"device"))
      return RamdiskDevice(*id, kApplicationDevice, value);
    if (Is(name, u"osdevice"))
      return RamdiskDevice(*id, kOsDevice, value);
    if (Is(name, u"detecthal"))
      return Boolean(*id, kDetectHal, value);
    if (Is(name, u"winpe"))
      return Boolean(*id, kWinPe, value);
    if (Is(name, u"displaybootmenu"))
      return Boolean(*id, kDisplayBootMenu, value);
    return kRefused;
  }

  uint32_t Text(const std::u16string& id, uint32_t element, const std::u16string& value) {
    return PutElement(id, element, win::REG_SZ_, Utf16Bytes(value)) ? kDone : kRefused;
  }

  uint32_t Boolean(const std::u16string& id, uint32_t element, const std::u16string& value) {
    // Set on both accepting paths below; any other word returns before it is read.
    uint8_t b;
    if (Is(value, u"yes") || Is(value, u"on") || Is(value, u"true") || value == u"1")
      b = 1;
    else if (Is(value, u"no") || Is(value, u"off") || Is(value, u"false") || value == u"0")
      b = 0;
    else
      return kRefused;
    return PutElement(id, element, win::REG_BINARY_, {b}) ? kDone : kRefused;
  }

  // "X:" names the partition of that drive's volume (or of a drive defined onto a partition).
  std::optional<PartitionName> PartitionOfDrive(const std::u16string& drive) const {
    if (drive.size() != 2 || drive[1] != u':')
      return std::nullopt;
    // A letter of 0 means no drive letter and must not match.
    auto sameLetter = [&](char16_t letter) {
      return letter && Lower(std::u16string(1, letter)) == Lower(drive.substr(0, 1));
    };
    std::optional<std::pair<uint32_t, uint32_t>> where;  // disk, partition number
    // A volume spread over several extents has no single partition to name, so it is passed over.
    for (const SimVolume& volume : m_.Volumes())
      if (sameLetter(volume.letter) && volume.extents.size() == 1)
        where = {volume.extents[0].disk, volume.extents[0].partition};
    // Drive definitions are consulted only when no volume matched, so a volume's letter takes
    // precedence. A target of \Device\Harddisk1\Partition2 gives disk 1, partition 2.
    if (!where) {
      for (const auto& [letter, target] : m_.DosDevices()) {
        unsigned disk = 0, partition = 0;
        if (!sameLetter(letter))
          continue;
        if (std::sscanf(ToUtf8(target).c_str(), "\\Device\\Harddisk%u\\Partition%u", &disk,
                        &partition) == 2)
          where = {disk, partition};
      }
    }
    if (!where)
      return std::nullopt;
    for (const SimDisk& disk : m_.Disks()) {
      if (disk.number != where->first)
        continue;
      for (const SimPartition& p : disk.partitions) {
        if (p.number != where->second)
          continue;
        PartitionName name;
        if (disk.style == win::PARTITION_STYLE_GPT_) {
          p.gptId.ToBytes(name.partitionId);
          disk.gptDiskId.ToBytes(name.diskId);
          name.tableFlag = 0;
        } else if (disk.style == win::PARTITION_STYLE_MBR_) {
          // An MBR partition has no GUID and is named by where it starts: an offset of 1048576
          // (0x100000) is stored as 00 00 10 00 00 00 00 00.
          std::vector<uint8_t> offset = Le(uint64_t(p.offset), 8);
          std::memcpy(name.partitionId, offset.data(), 8);
          std::vector<uint8_t> signature = Le(disk.mbrSignature, 4);
          std::memcpy(name.diskId, signature.data(), 4);
          name.tableFlag = 1;
        } else {
          // Without a GPT or MBR table there is no identifier to store, so the device setting that
          // asked is refused.
          return std::nullopt;
        }
        return name;
      }
    }
    return std::nullopt;
  }

  // The 72-byte block naming a partition.
  static void PutLocator(std::vector<uint8_t>& out, size_t at, const PartitionName& name) {
    // Only the fields in use are written, so the caller must pass 72 zeroed bytes from `at`. The
    // identifiers take bytes 16 to 31 and 40 to 55, with the table flag between them at 36.
    Put32(out, at, 6);
    Put32(out, at + 8, 72);
    std::memcpy(out.data() + at + 16, name.partitionId, 16);
    Put32(out, at + 36, name.tableFlag);
    std::memcpy(out.data() + at + 40, name.diskId, 16);
  }

  uint32_t PartitionDevice(const std::u16string& id, uint32_t element,
                           const std::u16string& value) {
    const std::u16string prefix = u"partition=";
    if (value.size() <= prefix.size() || !Is(value.substr(0, prefix.size()), prefix.c_str()))
      return kRefused;
    auto name = PartitionOfDrive(value.substr(prefix.size()));
    if (!name)
      return kRefused;
    // The first 16 bytes stay zero; in a ramdisk device the same place holds the options GUID.
    std::vector<uint8_t> data(16 + 72, 0);
    PutLocator(data, 16, *name);
    return PutElement(id, element, win::REG_BINARY_, data) ? kDone : kRefused;
  }

  // ramdisk=[X:]\path,{options}
  uint32_t RamdiskDevice(const std::u16string& id, uint32_t element, const std::u16string& value) {
    const std::u16string prefix = u"ramdisk=[";
    if (value.size() <= prefix.size() || !Is(value.substr(0, prefix.size()), prefix.c_str()))
      return kRefused;
    // The first ']' ends the drive and the last ',' starts the options, so the path itself may
    // contain commas. Requiring the comma after the bracket also keeps the length computed for
    // `path` from wrapping below zero.
    size_t close = value.find(u']', prefix.size());
    size_t comma = value.rfind(u',');
    if (close == std::u16string::npos || comma == std::u16string::npos || comma < close)
      return kRefused;
    auto name = PartitionOfDrive(value.substr(prefix.size(), close - prefix.size()));
    std::u16string path = value.substr(close + 1, comma - close - 1);
    auto options = ParseGuidText(value.substr(comma + 1).c_str());
    if (!name || !options || path.empty() || path[0] != u'\\')
      return kRefused;

    // The fixed part is 0x8C bytes, then comes the path in UTF-16 with its NUL. For
    // \sources\boot.wim, 17 units, that is 140 + 18 * 2 = 176 bytes.
    const size_t total = 0x8C + (path.size() + 1) * 2;
    std::vector<uint8_t> data(total, 0);
    options->ToBytes(data.data());
    Put32(data, 0x14, 1);
    // The three sizes written here each count from their own start to the end of the data, so they
    // all change with the path's length: for a total of 176 they are 160, 140 and 120.
    Put32(data, 0x18, uint32_t(total - 0x10));
    Put32(data, 0x20, 3);
    Put32(data, 0x2C, uint32_t(total - 0x24));
    Put32(data, 0x34, 5);
    Put32(data, 0x38, 1);
    Put32(data, 0x3C, uint32_t(total - 0x38));
    Put32(data, 0x40, 5);
    // The locator's 72 bytes run from 0x44 up to 0x8C, exactly where the path begins.
    PutLocator(data, 0x44, *name);
    // The path's NUL is not copied; it is the last two bytes of the zero-filled buffer.
    std::memcpy(data.data() + 0x8C, path.data(), path.size() * 2);
    return PutElement(id, element, win::REG_BINARY_, data) ? kDone : kRefused;
  }

  // /displayorder and /bootsequence, as the real editor takes them: "{id} [{id} ...]" sets the
  // list to exactly those entries; "{id} /addfirst" or "{id} /addlast" moves one entry to the
  // front or the end (adding it when missing); "{id} /remove" takes one out, and the list's last
  // entry going takes the element with it.
  uint32_t ObjectList(const std::vector<std::u16string>& args, uint32_t element) {
    if (args.empty() || !m_.RegKeyExists(ObjectKey(kBootManager)))
      return kRefused;
    const std::u16string& last = args.back();
    const bool first = Is(last, u"/addfirst"), append = Is(last, u"/addlast"),
               remove = Is(last, u"/remove");
    const bool edit = first || append || remove;
    // This also refuses a switch standing alone, so named[0] exists whenever the list is edited
    // below.
    if (edit && args.size() != 2)
      return kRefused;  // one identifier with a switch
    std::vector<std::u16string> named;
    for (size_t i = 0; i < args.size() - (edit ? 1 : 0); ++i) {
      // An entry that is gone can still be taken out of a list.
      auto id = remove ? Identifier(args[i]) : ExistingObject(args[i]);
      if (!id)
        return kRefused;
      named.push_back(*id);
    }
    if (!edit)
      return PutList(element, named);
    std::vector<std::u16string> list;
    // A list that was never stored counts as empty, so /addfirst and /addlast also work on a new
    // element.
    if (auto stored = m_.RegValue(ElementKey(kBootManager, element), u"Element"))
      list = MultiStringsOfBytes(stored->data);
    // Taking the entry out first keeps it from appearing twice: with A, B stored, "B /addfirst"
    // gives B, A.
    std::erase_if(list, [&](const std::u16string& s) { return Is(s, named[0].c_str()); });
    if (first)
      list.insert(list.begin(), named[0]);
    else if (append)
      list.push_back(named[0]);
    else if (list.empty())
      return m_.RemoveRegKey(ElementKey(kBootManager, element)) ||
                     !m_.RegKeyExists(ElementKey(kBootManager, element))
                 ? kDone
                 : kRefused;
    return PutList(element, list);
  }

  uint32_t PutList(uint32_t element, const std::vector<std::u16string>& list) {
    return PutElement(kBootManager, element, win::REG_MULTI_SZ_, MultiStringBytes(list)) ? kDone
                                                                                         : kRefused;
  }

  uint32_t Timeout(const std::vector<std::u16string>& args) {
    if (args.size() != 1 || args[0].empty())
      return kRefused;
    uint64_t seconds = 0;
    // Digits only: a sign, a blank or a unit refuses the command.
    for (char16_t c : args[0]) {
      if (c < u'0' || c > u'9')
        return kRefused;
      seconds = seconds * 10 + (c - u'0');
    }
    return PutElement(kBootManager, kTimeout, win::REG_BINARY_, Le(seconds, 8)) ? kDone : kRefused;
  }

  uint32_t Default(const std::vector<std::u16string>& args) {
    if (args.size() != 1)
      return kRefused;
    auto id = ExistingObject(args[0]);
    if (!id)
      return kRefused;
    // The identifier is stored in its canonical form, so an alias given on the command line is
    // written as its GUID.
    return Text(kBootManager, kDefault, *id);
  }

  SimMachine& m_;
};

}  // namespace

// Quotes are dropped and may open or close inside a word; between them blanks do not split. So /d
// "Local PE" gives two words, /d and Local PE. A backslash is an ordinary character and does not
// escape a quote.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> words;
  std::u16string current;
  bool quoted = false, inWord = false;
  for (char16_t c : line) {
    if (c == u'"') {
      quoted = !quoted;
      // Makes "" count as a word, so an empty operand keeps its place among the arguments.
      inWord = true;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (inWord)
        words.push_back(current);
      current.clear();
      inWord = false;
    } else {
      current.push_back(c);
      inWord = true;
    }
  }
  // The last word has no blank after it; an unclosed quote likewise ends with the line.
  if (inWord)
    words.push_back(current);
  return words;
}

uint32_t RunSimBootEditor(SimMachine& machine, const std::u16string& commandLine) {
  return Editor(machine).Run(SplitCommandLine(commandLine));
}

// May be called repeatedly and from several threads: call_once lets a single registration through.
void RegisterSimBootEditor() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterSimProgramByName(u"bcdedit.exe", [](SimMachine& machine, const SimProcessRun& run) {
      return RunSimBootEditor(machine, run.commandLine);
    });
  });
}

}  // namespace lwp
