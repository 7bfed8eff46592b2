#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/sim/sim_description.h"
#include "tests/support/machine.h"
#include "tests/support/result_value.h"
#include "tests/support/test_bytes.h"

namespace lwp {
namespace {

namespace fs = std::filesystem;

const char16_t kEsp[] = u"\\\\?\\Volume{422acab5-9248-4974-bf41-6c30f1f0742a}\\";

// A machine saved and loaded again is the machine as the run left it, as a restart finds it.
TEST(SaveSimMachine, ALoadedCopyHasTheFilesRegistryAndStoresAsTheyWere) {
  const std::string description = ReadText(SourceDir() + "/tests/machines/uefi-win7.json");
  const std::string dir =
      (fs::temp_directory_path() / ("lwp-save-" + std::to_string(getpid()))).string();
  fs::create_directories(dir);
  std::unique_ptr<SimMachine> m = LoadTestMachine("uefi-win7");
  ASSERT_TRUE(m);
  // What a run changes: a folder only administrators may change, files, attributes, the
  // registry, the mounted store; and a letter defined for the run.
  FileSecurity locked{.owner = kSidAdministrators,
                      .protectedList = true,
                      .entries = {{.sid = kSidAdministrators, .mask = 0x1F01FF, .flags = 3}}};
  ASSERT_TRUE(m->files().CreateDirectoryWithSecurity(u"C:\\WINPE", locked));
  ASSERT_TRUE(m->PutFile(u"C:\\WINPE\\WINPE.WIM", std::string("image\0bytes", 11)));
  ASSERT_TRUE(m->PutAttributes(u"C:\\WINPE\\WINPE.WIM", win::FILE_ATTRIBUTE_HIDDEN_));
  // ... and a file without any access list, which must not come back as an empty one.
  ASSERT_TRUE(m->PutFile(u"C:\\WINPE\\open.bin", "x"));
  ASSERT_TRUE(
      m->PutSecurity(u"C:\\WINPE\\open.bin", {.owner = kSimOtherUserSid, .nullList = true}));
  ASSERT_TRUE(m->PutRegString(u"SOFTWARE\\Brackwell", u"Stamp", u"after"));
  ASSERT_TRUE(m->PutRegDword(u"BCD00000000\\Objects\\{new}\\Description", u"Type", 7));
  ASSERT_TRUE(m->storage().DefineDosDevice(0x1, u"Z:", u"\\Device\\Harddisk0\\Partition1"));

  std::string error;
  ASSERT_TRUE(SaveSimMachine(*m, description, dir + "/saved.json", &error)) << error;
  SimDescriptionResult loaded = LoadSimMachineFile(dir + "/saved.json");
  ASSERT_TRUE(loaded.machine) << loaded.error;
  SimMachine& again = *loaded.machine;

  EXPECT_EQ(std::string("image\0bytes", 11), again.FileBytes(u"C:\\WINPE\\WINPE.WIM"));
  EXPECT_EQ(win::FILE_ATTRIBUTE_HIDDEN_,
            ValueOf(again.files().GetFileAttributes(u"C:\\WINPE\\WINPE.WIM")).value_or(0) &
                win::FILE_ATTRIBUTE_HIDDEN_);
  EXPECT_EQ(m->SecurityOf(u"C:\\WINPE"), again.SecurityOf(u"C:\\WINPE"));
  EXPECT_EQ(m->SecurityOf(u"C:\\WINPE\\open.bin"), again.SecurityOf(u"C:\\WINPE\\open.bin"));
  EXPECT_EQ(m->FileBytes(std::u16string(kEsp) + u"EFI\\Boot\\bootx64.efi"),
            again.FileBytes(std::u16string(kEsp) + u"EFI\\Boot\\bootx64.efi"));
  EXPECT_EQ(
      win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_,
      ValueOf(again.files().GetFileAttributes(std::u16string(kEsp) + u"EFI\\Boot\\bootx64.efi"))
              .value_or(0) &
          (win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_));
  // Versions the program reads to know the Windows it runs on.
  EXPECT_EQ(
      ValueOf(m->files().GetFileVersionInfo(u"C:\\Windows\\System32\\ntoskrnl.exe", 4096)),
      ValueOf(again.files().GetFileVersionInfo(u"C:\\Windows\\System32\\ntoskrnl.exe", 4096)));
  EXPECT_EQ(u"after", RegString(again, u"SOFTWARE\\Brackwell", u"Stamp"));
  EXPECT_EQ(u"Windows 7 Professional",
            RegString(again, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName"));
  // The store went into its file and is mounted again at the start, with the run's change.
  EXPECT_EQ(std::vector<std::u16string>{u"BCD00000000"}, again.LoadedHives());
  EXPECT_EQ(7u, RegDword(again, u"BCD00000000\\Objects\\{new}\\Description", u"Type"));
  // A letter defined for the run is gone, as after a restart.
  EXPECT_FALSE(again.files().PathFileExists(u"Z:\\EFI\\Microsoft\\Boot\\BCD"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lwp
