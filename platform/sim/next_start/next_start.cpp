#include "platform/sim/next_start/next_start.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sim/next_start/store_view.h"
#include "platform/sim/sim_load_option.h"
#include "platform/sim/sim_machine.h"
#include "text/ascii.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp::nextstart {

namespace {

constexpr char kBootManagerFile[] = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr char kFallbackFile[] = "\\EFI\\Boot\\bootx64.efi";
constexpr char kUefiStore[] = "\\EFI\\Microsoft\\Boot\\BCD";
constexpr char kBiosBootManager[] = "\\bootmgr";
constexpr char kBiosStore[] = "\\Boot\\BCD";

// The EFI system partition's type, C12A7328-F81F-11D2-BA4B-00A0C93EC93B.
const Guid kEspType{0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

// Elements of the store read here.
constexpr char kDevice[] = "11000001";
constexpr char kPath[] = "12000002";
constexpr char kOsDevice[] = "21000001";
constexpr char kSystemRoot[] = "22000002";
constexpr char kDefault[] = "23000003";
constexpr char kDisplayOrder[] = "24000001";
constexpr char kBootSequence[] = "24000002";
constexpr char kWinPeMode[] = "26000022";
constexpr char kSdiDevice[] = "31000003";
constexpr char kSdiPath[] = "32000004";

// Device element layouts, as stores made by Windows hold them: 16 bytes of options object, then
// the device. A partition names itself by a 72-byte locator (kind 6); a "locate" device (kind 8)
// is the first partition that holds the file another element names; a RAM disk (kind 3 in its
// inner header) names its image by a locator at 0x44 and the path after it.
constexpr size_t kDeviceAt = 0x10;
constexpr uint32_t kLocatorKindPartition = 6;
constexpr uint32_t kDeviceKindLocate = 8;
constexpr uint32_t kDeviceKindRamdisk = 3;
constexpr size_t kLocatorBytes = 72;
constexpr size_t kRamdiskKindAt = 0x20;
constexpr size_t kRamdiskLocatorAt = 0x44;
constexpr size_t kRamdiskPathAt = 0x8C;
constexpr size_t kLocateElementAt = 0x24;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size())
    return 0xFFFFFFFF;
  return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | uint32_t(b[at + 3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool Equal16(const uint8_t* bytes, const Guid& guid) {
  uint8_t mine[16];
  guid.ToBytes(mine);
  return std::memcmp(bytes, mine, 16) == 0;
}

std::string Utf16At(const std::vector<uint8_t>& b, size_t at) {
  std::string out;
  for (; at + 1 < b.size(); at += 2) {
    const uint16_t unit = uint16_t(b[at] | b[at + 1] << 8);
    if (!unit)
      break;
    out += unit < 0x80 ? char(unit) : '?';
  }
  return out;
}

std::string IdOf(const uint8_t* bytes) {
  return AsciiLower(ToUtf8(GuidText(Guid::FromBytes(bytes))));
}

std::string VersionText(const SimVersionInfo& v) {
  return std::to_string(v.fileVersion[0]) + "." + std::to_string(v.fileVersion[1]) + "." +
         std::to_string(v.fileVersion[2]) + "." + std::to_string(v.fileVersion[3]);
}

// The machine's disks as the firmware and the boot manager see them.
class Disks {
 public:
  explicit Disks(const SimMachine& m) : m_(m), disks_(m.Disks()), volumes_(m.Volumes()) {}

  // The volume on partition `number` of `disk`; -1 for none.
  int VolumeOn(uint32_t disk, uint32_t number) const {
    for (size_t v = 0; v < volumes_.size(); ++v)
      for (const SimExtentRef& e : volumes_[v].extents)
        if (e.disk == disk && e.partition == number)
          return int(v);
    return -1;
  }

  // The volume a 72-byte partition locator names; -1 when no partition matches.
  int Resolve(const std::vector<uint8_t>& b, size_t at) const {
    if (at + kLocatorBytes > b.size() || Le32(b, at) != kLocatorKindPartition)
      return -1;
    const uint8_t* partitionId = b.data() + at + 16;
    const uint32_t tableFlag = Le32(b, at + 36);
    const uint8_t* diskId = b.data() + at + 40;
    for (const SimDisk& d : disks_) {
      const bool gpt = d.style == win::PARTITION_STYLE_GPT_;
      if (tableFlag == 0 && gpt && Equal16(diskId, d.gptDiskId)) {
        for (const SimPartition& p : d.partitions)
          if (p.number && Equal16(partitionId, p.gptId))
            return VolumeOn(d.number, p.number);
      } else if (tableFlag == 1 && !gpt && d.style == win::PARTITION_STYLE_MBR_ &&
                 Le32(b, at + 40) == d.mbrSignature) {
        for (const SimPartition& p : d.partitions)
          if (p.number && uint64_t(p.offset) == Le64(partitionId))
            return VolumeOn(d.number, p.number);
      }
    }
    return -1;
  }

  // The volumes that lie on a disk, in the disks' order: where a "locate" device looks.
  std::vector<int> DiskVolumes() const {
    std::vector<int> out;
    for (const SimDisk& d : disks_)
      for (const SimPartition& p : d.partitions)
        if (int v = p.number ? VolumeOn(d.number, p.number) : -1; v >= 0)
          out.push_back(v);
    return out;
  }

  // The partition the firmware starts from: the first EFI system partition (UEFI), or the active
  // partition of the first disk (BIOS).
  int BootVolume(bool uefi) const {
    for (const SimDisk& d : disks_) {
      for (const SimPartition& p : d.partitions) {
        if (!p.number)
          continue;
        if (uefi ? (d.style == win::PARTITION_STYLE_GPT_ && p.gptType == kEspType) : p.active)
          return VolumeOn(d.number, p.number);
      }
      if (!uefi)
        return -1;  // the BIOS starts the first disk only
    }
    return -1;
  }

  std::u16string Root(int v) const {
    return u"\\\\?\\Volume" + FromUtf8(AsciiLower(ToUtf8(GuidText(volumes_[v].guid))));
  }
  std::optional<std::string> Bytes(int v, const std::string& path) const {
    return m_.FileBytes(Root(v) + FromUtf8(path));
  }
  std::optional<std::string> Host(int v, const std::string& path) const {
    return m_.HostPath(Root(v) + FromUtf8(path));
  }
  std::optional<SimVersionInfo> Version(int v, const std::string& path) const {
    const std::u16string wanted = FromUtf8(AsciiLower(path));
    for (const SimMachine::FileState& f : m_.VolumeFiles(size_t(v)))
      if (FromUtf8(AsciiLower(ToUtf8(f.path))) == wanted)
        return f.version;
    return std::nullopt;
  }
  // Whether a start finds the key of volume `v` in the clear, after a start of Windows from the
  // volume `startedFrom` (-1: none), which lowers that volume's suspension count; at 0
  // protection is back on.
  bool KeyReleasedInClear(int v, int startedFrom) const {
    const uint32_t windowsStarts = v == startedFrom ? 1 : 0;
    const std::optional<SimBitLocker>& b = volumes_[v].bitLocker;
    if (!b || b->protection == SimBitLocker::Protection::Off)
      return true;
    if (b->protection == SimBitLocker::Protection::On)
      return false;
    return b->suspendCount == 0 || b->suspendCount > windowsStarts;
  }

  // "C:\WINPE\WINPE.WIM", or the volume's own name when it has no letter.
  std::string Where(int v, const std::string& path) const {
    if (char16_t letter = volumes_[v].letter)
      return std::string(1, char(letter)) + ":" + path;
    return ToUtf8(Root(v)) + path;
  }

 private:
  const SimMachine& m_;
  std::vector<SimDisk> disks_;
  std::vector<SimVolume> volumes_;
};

Start Fails(std::string why) {
  Start s;
  s.kind = Start::Kind::Fails;
  s.detail = std::move(why);
  return s;
}

// What the boot manager found on the boot partition.
struct BootManager {
  bool uefi = false;
  std::optional<SimVersionInfo> version;  // of the file the firmware started
  std::string file;
};

// A RAM disk WinPE entry: the boot manager mounts the image named by the device as a RAM disk,
// with the SDI file its options object names, and starts WinPE from it.
Start WinPeStart(const Disks& disks, const StoreView& store, const BootManager& manager,
                 const std::string& id, const StoreObjectView& loader,
                 const std::vector<uint8_t>& device, const KnownPackage* package, int startedFrom) {
  auto fail = [&](const std::string& why) { return Fails(id + ": " + why); };
  // Windows 7's UEFI boot manager (6.1) starts no RAM disk of a WinPE newer than itself: the
  // package's WinPE needs a boot manager of Windows 8 (6.2) or later.
  if (manager.uefi && manager.version &&
      (manager.version->fileVersion[0] < 6 ||
       (manager.version->fileVersion[0] == 6 && manager.version->fileVersion[1] < 2)))
    return fail("the boot manager " + VersionText(*manager.version) + " (" + manager.file +
                ") cannot start this RAM disk WinPE");
  const std::vector<uint8_t>* osDevice = loader.Element(kOsDevice);
  if (!osDevice)
    return fail("no system device");
  if (*osDevice != device)
    return fail("its system device is not its RAM disk");
  const std::vector<uint8_t>* mode = loader.Element(kWinPeMode);
  if (!mode || mode->empty() || (*mode)[0] != 1)
    return fail("not in WinPE mode: the RAM disk's system does not start as a full Windows");
  if (!loader.Text(kSystemRoot))
    return fail("no system root");

  const std::string options = IdOf(device.data());
  const StoreObjectView* ramdisk = store.Object(options);
  if (!ramdisk)
    return fail("its RAM disk options " + options + " are missing");
  if (ramdisk->type != kDeviceOptionsType)
    return fail("its RAM disk options " + options + " are not device options");
  const std::vector<uint8_t>* sdiDevice = ramdisk->Element(kSdiDevice);
  const std::optional<std::string> sdiPath = ramdisk->Text(kSdiPath);
  if (!sdiDevice || !sdiPath)
    return fail("its RAM disk options name no SDI file");
  const int sdiVolume = disks.Resolve(*sdiDevice, kDeviceAt);
  if (sdiVolume < 0)
    return fail("the SDI file's partition is not on this PC");
  const std::optional<std::string> sdi = disks.Bytes(sdiVolume, *sdiPath);
  if (!sdi)
    return fail("the SDI file " + disks.Where(sdiVolume, *sdiPath) + " is missing");

  const int imageVolume = disks.Resolve(device, kRamdiskLocatorAt);
  if (imageVolume < 0)
    return fail("the image's partition is not on this PC");
  const std::string imagePath = Utf16At(device, kRamdiskPathAt);
  const std::optional<std::string> image = disks.Bytes(imageVolume, imagePath);
  if (!image)
    return fail("the image " + disks.Where(imageVolume, imagePath) + " is missing");
  if (package && *image != package->image)
    return fail("the image " + disks.Where(imageVolume, imagePath) + " is not the package's");
  if (package && *sdi != package->sdi)
    return fail("the SDI file " + disks.Where(sdiVolume, *sdiPath) + " is not the package's");
  // The boot manager reads the image through BitLocker: the TPM releases the key only to the
  // boot it was sealed for, and a RAM disk WinPE entry differs from it in every setting BitLocker
  // checks, so the PC asks for the recovery key. A suspended volume's key lies in the clear.
  for (int v : {imageVolume, sdiVolume})
    if (!disks.KeyReleasedInClear(v, startedFrom))
      return fail("BitLocker recovery: " + disks.Where(v, "") +
                  " is protected and the TPM does not release its key to this entry");

  Start s;
  s.kind = Start::Kind::WinPe;
  s.entry = id;
  s.volume = imageVolume;
  s.where = disks.Where(imageVolume, imagePath);
  s.detail =
      package ? "the package's image" : "an image of " + std::to_string(image->size()) + " bytes";
  return s;
}

// A Windows loader on a partition: the boot manager finds the partition, then the loader file.
Start WindowsStart(const Disks& disks, const std::string& id, const StoreObjectView& loader,
                   const std::vector<uint8_t>& device) {
  const std::optional<std::string> path = loader.Text(kPath);
  if (!path)
    return Fails(id + ": no loader path");
  int volume = -1;
  if (Le32(device, kDeviceAt) == kLocatorKindPartition) {
    volume = disks.Resolve(device, kDeviceAt);
  } else {
    // Locate: the first partition that holds the file the named element gives.
    const uint32_t element = Le32(device, kLocateElementAt);
    char number[12];
    std::snprintf(number, sizeof number, "%08x", element);
    const std::optional<std::string> wanted = loader.Text(number);
    for (int v : disks.DiskVolumes())
      if (wanted && disks.Bytes(v, *wanted)) {
        volume = v;
        break;
      }
  }
  if (volume < 0)
    return Fails(id + ": its partition is not on this PC");
  if (!disks.Bytes(volume, *path))
    return Fails(id + ": the loader " + disks.Where(volume, *path) + " is missing");
  Start s;
  s.kind = Start::Kind::Windows;
  s.entry = id;
  s.volume = volume;
  s.where = disks.Where(volume, *path);
  return s;
}

Start EntryStart(const Disks& disks, const StoreView& store, const BootManager& manager,
                 const std::string& id, const KnownPackage* package, int startedFrom) {
  const StoreObjectView* object = store.Object(id);
  if (!object)
    return Fails(id + ": named, but not in the store");
  if (object->type != kWindowsLoaderType) {
    Start s;
    s.kind = Start::Kind::Other;
    s.entry = id;
    return s;
  }
  const std::vector<uint8_t>* device = object->Element(kDevice);
  if (!device || device->size() < kDeviceAt + 16)
    return Fails(id + ": no device");
  const uint32_t kind = Le32(*device, kDeviceAt);
  if (kind == 0 && Le32(*device, kRamdiskKindAt) == kDeviceKindRamdisk &&
      device->size() > kRamdiskPathAt)
    return WinPeStart(disks, store, manager, id, *object, *device, package, startedFrom);
  if (kind == kLocatorKindPartition || kind == kDeviceKindLocate)
    return WindowsStart(disks, id, *object, *device);
  return Fails(id + ": a device of kind " + std::to_string(kind) + " the model does not know");
}

// The entry the boot manager starts without a one-time sequence: its default, or, with none, the
// first entry of its menu once the timeout runs out.
std::optional<std::string> DefaultEntry(const StoreObjectView& manager) {
  if (std::vector<std::string> d = manager.Ids(kDefault); !d.empty())
    return d.front();
  if (std::vector<std::string> menu = manager.Ids(kDisplayOrder); !menu.empty())
    return menu.front();
  return std::nullopt;
}

}  // namespace

std::string Start::Text() const {
  switch (kind) {
    case Kind::WinPe:
      return "WinPE " + entry + " from " + where + " (" + detail + ")";
    case Kind::Windows:
      return "Windows " + entry + " from " + where;
    case Kind::Other:
      return "other " + entry;
    case Kind::Fails:
      break;
  }
  return "fails: " + detail;
}

namespace {

// What the Windows boot manager of the first EFI system partition (BIOS: the active partition)
// starts next and after, once the firmware has started it.
Starts BootManagerStarts(const SimMachine& machine, const KnownPackage* package) {
  Disks disks(machine);
  BootManager manager;
  manager.uefi = machine.FirmwareIsUefi();
  const int boot = disks.BootVolume(manager.uefi);
  if (boot < 0) {
    Start s = Fails(manager.uefi ? "no EFI system partition" : "no active partition");
    return {s, s};
  }
  // The firmware starts the Windows boot manager's file, and when it is not there or not an
  // image, the removable-media path of the same partition.
  std::string storePath = kBiosStore;
  if (manager.uefi) {
    storePath = kUefiStore;
    for (const char* file : {kBootManagerFile, kFallbackFile}) {
      std::optional<std::string> bytes = disks.Bytes(boot, file);
      if (bytes && bytes->starts_with("MZ")) {
        manager.file = file;
        break;
      }
    }
  } else if (disks.Bytes(boot, kBiosBootManager)) {
    manager.file = kBiosBootManager;
  }
  if (manager.file.empty()) {
    Start s = Fails("no boot manager on the boot partition");
    return {s, s};
  }
  manager.version = disks.Version(boot, manager.file);

  const std::optional<std::string> storeFile = disks.Host(boot, storePath);
  const std::optional<StoreView> store = storeFile ? ReadStoreView(*storeFile) : std::nullopt;
  if (!store) {
    Start s = Fails("the boot manager reads no store at " + disks.Where(boot, storePath));
    return {s, s};
  }
  const StoreObjectView* bootManager = store->Object(kBootManagerId);
  if (!bootManager) {
    Start s = Fails("the store has no boot manager object");
    return {s, s};
  }

  auto start = [&](const std::optional<std::string>& id, int startedFrom) {
    return id ? EntryStart(disks, *store, manager, *id, package, startedFrom)
              : Fails("the boot manager has no entry to start");
  };
  const Start usual = start(DefaultEntry(*bootManager), -1);
  // The one-time sequence is used for the next start only, and gone after it. A Windows start
  // lowers a BitLocker suspension's count of its volume before the start after it.
  auto after = [&](const Start& first) {
    return first.kind == Start::Kind::Windows ? start(DefaultEntry(*bootManager), first.volume)
                                              : usual;
  };
  if (std::vector<std::string> once = bootManager->Ids(kBootSequence); !once.empty()) {
    const Start next = start(once.front(), -1);
    return {next, after(next)};
  }
  return {usual, after(usual)};
}

std::optional<Guid> FirstEspId(const SimMachine& machine) {
  for (const SimDisk& d : machine.Disks())
    if (d.style == win::PARTITION_STYLE_GPT_)
      for (const SimPartition& p : d.partitions)
        if (p.number && p.gptType == kEspType)
          return p.gptId;
  return std::nullopt;
}

// The option the firmware starts: BootNext when it is set and names an option that is there
// (used once), else the first active option of BootOrder. None: no BootOrder at all, and the
// firmware falls back to the Windows boot manager's default path.
std::optional<std::optional<uint16_t>> FirmwareOption(
    const SimMachine::FirmwareVariableMap& variables, bool withBootNext) {
  auto option = [&](uint16_t number) -> std::optional<simfw::SimLoadOption> {
    auto it = variables.find(FromUtf8(simfw::BootVariableName(number)));
    return it == variables.end() ? std::nullopt : simfw::ParseLoadOption(it->second);
  };
  if (auto next = variables.find(u"BootNext"); withBootNext && next != variables.end()) {
    std::optional<std::vector<uint16_t>> value = simfw::ReadUint16List(next->second);
    if (value && value->size() == 1 && option(value->front()))
      return std::optional<uint16_t>(value->front());
  }
  auto order = variables.find(u"BootOrder");
  if (order == variables.end())
    return std::nullopt;
  if (std::optional<std::vector<uint16_t>> list = simfw::ReadUint16List(order->second))
    for (uint16_t number : *list)
      if (std::optional<simfw::SimLoadOption> o = option(number);
          o && (o->attributes & simfw::kLoadOptionActive))
        return std::optional<uint16_t>(number);
  return std::optional<uint16_t>();
}

// What the firmware starts when it is not the Windows boot manager of `esp`; none when it is.
std::optional<Start> FirmwareStart(const SimMachine::FirmwareVariableMap& variables,
                                   const std::optional<Guid>& esp, bool withBootNext) {
  const std::optional<std::optional<uint16_t>> chosen = FirmwareOption(variables, withBootNext);
  if (!chosen)
    return std::nullopt;
  if (!*chosen)
    return Fails("the firmware has no active boot option");
  const std::string name = simfw::BootVariableName(**chosen);
  const simfw::SimLoadOption option = *simfw::ParseLoadOption(variables.at(FromUtf8(name)));
  if (esp && option.hasPartition && option.partition == *esp &&
      AsciiLower(option.path) == AsciiLower(kBootManagerFile))
    return std::nullopt;
  Start s;
  s.kind = Start::Kind::Other;
  s.entry = name + " (" + option.description + ")";
  return s;
}

}  // namespace

Starts PredictStarts(const SimMachine& machine, const KnownPackage* package) {
  const Starts windows = BootManagerStarts(machine, package);
  if (!machine.FirmwareIsUefi())
    return windows;
  const SimMachine::FirmwareVariableMap variables = machine.FirmwareVariables();
  if (variables.empty())
    return windows;
  const std::optional<Guid> esp = FirstEspId(machine);
  const std::optional<Start> first = FirmwareStart(variables, esp, true);
  const std::optional<Start> then = FirmwareStart(variables, esp, false);
  // The boot manager's one-time sequence is used only by a start that reaches the boot manager.
  Starts out;
  out.next = first ? *first : windows.next;
  out.after = then ? *then : first ? windows.next : windows.after;
  return out;
}

}  // namespace lwp::nextstart
