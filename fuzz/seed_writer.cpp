// Writes the seed corpora of the fuzz targets from real inputs (run by hand; the seeds are kept
// in fuzz/corpus/):
//   manifest/       both manifests of a package written by the publisher
//   bcd_store/      the shared fixture stores, and the same stores after the program has written
//                   its WinPE entry into them (with an installation record), each on its shape
//   disk/           disk 0 of every common machine shape, as the machine answers for it
//   skin_archive/   the skin archive of the build
//   layout/         the layouts of skin/layouts/
//
//   lwp-fuzz-seeds CORPUS-DIR SKIN.ZIP LAYOUTS-DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/bcd_store.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "fuzz/bcd_records.h"
#include "fuzz/disk_answers.h"
#include "fuzz/fuzz_machines.h"
#include "platform/files.h"
#include "system/system_environment.h"
#include "text/guid_text.h"
#include "tools/publish/package_publisher.h"

namespace fs = std::filesystem;

namespace {

bool WriteSeed(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::printf("seed %s/%s (%zu bytes)\n", folder.filename().c_str(), name.c_str(), bytes.size());
  return bool(out);
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteManifestSeeds(const fs::path& corpus) {
  fs::path work = fs::temp_directory_path() / "lwp-fuzz-seeds-package";
  fs::remove_all(work);
  fs::create_directories(work / "files");
  std::vector<std::string> files;
  for (const char* name : {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi"}) {
    files.push_back((work / "files" / name).string());
    std::ofstream(files.back(), std::ios::binary) << "package file " << name;
  }
  lwp::PublishOptions options;
  options.files = files;
  options.titles = {{"WINPE.WIM", "WinPE映像"}, {"BOOT.SDI", "启动文件"}};
  options.baseUrl = "https://winpe.brackwell.com/Brackwell/winpe/files";
  options.codePage = 936;
  options.outDir = (work / "www").string();
  std::string error;
  if (!lwp::PublishPackage(options, &error)) {
    std::fprintf(stderr, "publishing the seed package failed: %s\n", error.c_str());
    return false;
  }
  bool ok = WriteSeed(corpus / "manifest", "remote-config.xml",
                      FileBytes(work / "www/Brackwell/winpe/config.xml")) &&
            WriteSeed(corpus / "manifest", "local-localwinpe.xml",
                      FileBytes(work / "www/Brackwell/winpe/files/localwinpe.xml"));
  fs::remove_all(work);
  return ok;
}

// The fixture store mounted on a fresh machine of the shape; with `install`, after the program
// has written its entry and an installation record naming the Windows partition.
bool WriteStoreSeed(const fs::path& corpus, uint8_t shapeIndex, const std::string& fixture,
                    bool install) {
  const lwp::fuzz::MachineShape& shape = lwp::fuzz::CommonShapes()[shapeIndex];
  lwp::SimMachine machine;
  lwp::fuzz::BuildShape(machine, shape);
  char16_t windows = lwp::fuzz::WindowsLetter(shape);
  std::u16string store = std::u16string(1, windows) + u":\\seed.BCD";
  machine.PutFile(std::u16string(1, windows) + u":\\WINPE\\WINPE.WIM", "MZ");
  if (!machine.CopyHostFile(store, std::string(LWP_FUZZ_FIXTURES_DIR) + "/bcd/" + fixture) ||
      machine.MountHive(u"BCD00000000", store) != 0) {
    std::fprintf(stderr, "cannot mount %s\n", fixture.c_str());
    return false;
  }
  std::string name = "store-" + shape.name + "-" + fixture;
  if (install) {
    lwp::ScopedPlatform scope(machine);
    lwp::SystemEnvironment env;
    env.firmwareIsUefi = shape.uefi;
    env.windowsDrive = windows;
    std::unique_ptr<lwp::DiskInventory> built = lwp::DiskInventory::Build();
    lwp::DiskInventory& inventory = *built;
    char16_t boot = lwp::SystemDiskBootLetter(inventory);
    // The entry as an install leaves it: the store writer's objects, then the next start.
    std::optional<std::u16string> loader;
    std::u16string written;
    if (lwp::WriteWinPeEntryObjects(env, inventory, boot, windows, written) &&
        lwp::SetBootSequence(env, written))
      loader = lwp::FindWinPeEntry(inventory);
    const lwp::PartitionRecord* partition = inventory.FindPartitionByLetter(windows);
    if (!loader || !partition) {
      std::fprintf(stderr, "the WinPE entry was not written on %s\n", shape.name.c_str());
      return false;
    }
    std::u16string record = u"BCD00000000\\Objects\\" + *loader + u"\\Brackwell";
    int32_t diskNumber = lwp::SystemDiskNumber();
    machine.PutRegDword(record, u"WDNUMBER", uint32_t(diskNumber));
    machine.PutRegString(record, u"WDGUID",
                         lwp::GuidText(lwp::Guid::FromBytes(partition->partitionId.data())));
    built.reset();
    name = "winpe-" + shape.name + "-" + fixture;
  }
  return WriteSeed(corpus / "bcd_store", name, lwp::fuzz::StoreRecords(machine, shapeIndex));
}

bool WriteDiskSeeds(const fs::path& corpus) {
  const auto& shapes = lwp::fuzz::CommonShapes();
  for (size_t i = 0; i < shapes.size(); ++i) {
    lwp::SimMachine machine;
    lwp::fuzz::BuildShape(machine, shapes[i]);
    for (const lwp::SimDisk& disk : shapes[i].disks) {
      std::u16string path =
          u"\\\\.\\PhysicalDrive" + std::u16string(1, char16_t(u'0' + disk.number));
      lwp::Result<std::unique_ptr<lwp::Handle>> opened = machine.files().CreateFile(
          path, lwp::win::GENERIC_READ_, lwp::win::FILE_SHARE_READ_ | lwp::win::FILE_SHARE_WRITE_,
          lwp::win::OPEN_EXISTING_, lwp::win::FILE_ATTRIBUTE_NORMAL_);
      if (!opened)
        continue;
      std::string name = shapes[i].name + "-disk" + std::to_string(disk.number);
      if (!WriteSeed(corpus / "disk", name, lwp::fuzz::DiskAnswerBytes(**opened, uint8_t(i))))
        return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lwp-fuzz-seeds CORPUS-DIR SKIN.ZIP LAYOUTS-DIR\n");
    return 64;
  }
  fs::path corpus = argv[1];
  bool ok = WriteManifestSeeds(corpus);
  ok = ok && WriteStoreSeed(corpus, 0, "uefi-system.BCD", false) &&
       WriteStoreSeed(corpus, 0, "uefi-system.BCD", true) &&
       WriteStoreSeed(corpus, 1, "bios-system.BCD", false) &&
       WriteStoreSeed(corpus, 1, "bios-system.BCD", true) &&
       WriteStoreSeed(corpus, 2, "empty-store.BCD", false);
  ok = ok && WriteDiskSeeds(corpus);
  ok = ok && WriteSeed(corpus / "skin_archive", "skin.zip", FileBytes(argv[2]));
  for (const auto& entry : fs::directory_iterator(argv[3])) {
    if (ok && entry.path().extension() == ".xml")
      ok = WriteSeed(corpus / "layout", entry.path().filename().string(), FileBytes(entry.path()));
  }
  return ok ? 0 : 1;
}
