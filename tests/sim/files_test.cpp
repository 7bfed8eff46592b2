/*
 * Checks the file side of the simulated machine: how Windows paths are resolved to host files, and
 * what opening, moving, copying and writing then do. Tests set up content with the machine's own
 * calls, such as PutFile, act through m.files() as the program would, and compare the result
 * through FileBytes or HostPath. The two routes differ under WOW64, where only the program's calls
 * are redirected. Volumes are kept as folders below RootDir, C: being volume0.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"
#include "text/wide.h"

namespace lwp {
namespace {

using namespace win;

class SimFiles : public ::testing::Test {
 protected:
  SimFiles() { AddPlainVolumes(m); }

  // By default opens an existing file. The handle closes when the returned Result goes away, so a
  // call whose result is not kept opens and closes the file in one statement.
  Result<std::unique_ptr<Handle>> Open(const std::u16string& path, uint32_t access, uint32_t share,
                                       uint32_t disposition = OPEN_EXISTING_,
                                       uint32_t attributes = 0) {
    return m.files().CreateFile(path, access, share, disposition, attributes);
  }

  SimMachine m;
};

TEST_F(SimFiles, LooksNamesUpIgnoringCaseAndKeepsTheCaseOfNewNames) {
  ASSERT_TRUE(m.PutFile(u"C:\\EFI\\Microsoft\\Boot\\BCD", "store"));
  auto h = Open(u"c:\\efi\\MICROSOFT\\boot\\bcd", GENERIC_READ_, FILE_SHARE_READ_);
  ASSERT_TRUE(h);
  // Asking for more than the file holds is no error; the read returns the five bytes there are.
  EXPECT_EQ(std::vector<uint8_t>({'s', 't', 'o', 'r', 'e'}), ValueOf((*h)->Read(100)));

  EXPECT_EQ(ERROR_ALREADY_EXISTS_, m.files().CreateDirectory(u"C:\\EFI\\MicroSoft\\Boot").error());
  // The parent is spelt MicroSoft here but exists as Microsoft. Fonts has to land in the existing
  // folder, since a second one differing only in case could exist on a case-sensitive host.
  ASSERT_TRUE(m.files().CreateDirectory(u"C:\\EFI\\MicroSoft\\Fonts"));
  ASSERT_TRUE(Open(u"C:\\efi\\MicroSoft\\boot\\New.TXT", GENERIC_WRITE_, 0, CREATE_NEW_));
  // New names land in the folder that already exists, spelt as given.
  EXPECT_EQ(m.RootDir() + "/volume0/EFI/Microsoft/Fonts", m.HostPath(u"C:\\EFI\\MICROSOFT\\FONTS"));
  EXPECT_EQ(m.RootDir() + "/volume0/EFI/Microsoft/Boot/New.TXT",
            m.HostPath(u"C:\\EFI\\Microsoft\\Boot\\new.txt"));
  EXPECT_TRUE(m.files().PathFileExists(u"C:/efi/microsoft/boot/../Boot/./bcd"));
  EXPECT_TRUE(m.files().PathFileExists(u"\\\\?\\C:\\EFI\\Microsoft\\Boot\\BCD"));
}

// Names that lead nowhere on this machine (tests/contract has the errors Windows answers on any).
TEST_F(SimFiles, NamesOffTheMachineAreRefused) {
  // The third path climbs above the root of C: and gets another error than a missing drive or a
  // relative name.
  struct Case {
    const char16_t* path;
    WinError error;
  } cases[] = {
      {u"Q:\\no-such-drive.txt", ERROR_PATH_NOT_FOUND_},
      {u"relative.txt", ERROR_PATH_NOT_FOUND_},
      {u"\\\\?\\C:\\..\\..\\outside.txt", 123},  // never a way out of the machine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    Result<std::unique_ptr<Handle>> h = Open(c.path, GENERIC_READ_, FILE_SHARE_READ_);
    EXPECT_FALSE(h);
    EXPECT_EQ(c.error, h.error());
  }
}

// A file handle knows no disk requests. Wine answers this one for files, so it is no contract
// case.
TEST_F(SimFiles, AFileHandleHasNoDeviceNumber) {
  ASSERT_TRUE(m.PutFile(u"C:\\data.bin", "x"));
  auto r = Open(u"C:\\data.bin", GENERIC_READ_, FILE_SHARE_READ_);
  ASSERT_TRUE(r);
  EXPECT_EQ(ERROR_INVALID_FUNCTION_, (*r)->GetDeviceNumber().error());
}

TEST_F(SimFiles, MovesStayOnTheirVolumeAndCopiesKeepVersionInfo) {
  m.PutFile(u"C:\\b.txt", "b");
  // Another volume needs MOVEFILE_COPY_ALLOWED.
  EXPECT_EQ(17u /* ERROR_NOT_SAME_DEVICE */,
            m.files().MoveFileEx(u"C:\\b.txt", u"D:\\b.txt", 0).error());

  m.PutFile(u"C:\\Windows\\System32\\ntdll.dll", "MZ");
  // The file's content is just MZ, so the version data is attached to it separately. Comparing the
  // sizes on both volumes shows that a copy carries that data along.
  SimVersionInfo v{{10, 0, 19041, 1}, {10, 0, 19041, 1}};
  m.PutVersionInfo(u"C:\\Windows\\System32\\ntdll.dll", v);
  ASSERT_TRUE(m.files().CopyFile(u"C:\\Windows\\System32\\ntdll.dll", u"D:\\ntdll.dll", true));
  EXPECT_EQ(ValueOf(m.files().GetFileVersionInfoSize(u"C:\\Windows\\System32\\ntdll.dll")),
            ValueOf(m.files().GetFileVersionInfoSize(u"D:\\ntdll.dll")));
}

TEST_F(SimFiles, LinkedHostFilesAreReadInPlaceAndNeverOverwritten) {
  std::string host = m.RootDir() + "/outside.bin";
  FILE* out = fopen(host.c_str(), "wb");
  fputs("large file", out);
  fclose(out);
  ASSERT_TRUE(m.LinkHostFile(u"C:\\WINPE\\WINPE.WIM", host));
  auto h = Open(u"C:\\winpe\\winpe.wim", GENERIC_READ_, FILE_SHARE_READ_);
  EXPECT_EQ(10u, ValueOf((*h)->Size()));
  // The handle has to be closed first: the next open shares nothing and would collide with it.
  h->reset();
  // CREATE_ALWAYS empties the simulated file. The link must give way to a file of the machine's
  // own, so the host file read back below still has its ten bytes.
  ASSERT_TRUE(Open(u"C:\\WINPE\\WINPE.WIM", GENERIC_WRITE_, 0, CREATE_ALWAYS_));
  EXPECT_EQ("", m.FileBytes(u"C:\\WINPE\\WINPE.WIM"));
  FILE* f = fopen(host.c_str(), "rb");
  char buf[32] = {};
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_STREQ("large file", buf);
}

// Under WOW64 only the program's calls are redirected: its System32 is SysWOW64 and Sysnative
// the real System32, while the machine's own calls see the files where they lie.
TEST_F(SimFiles, Wow64RedirectsTheProgramsViewOfSystem32Only) {
  m.SetNativeMachine(IMAGE_FILE_MACHINE_AMD64_);
  ASSERT_TRUE(m.PutFile(u"C:\\Windows\\System32\\bcdedit.exe", "64-bit"));
  ASSERT_TRUE(m.MakeFolders(u"C:\\Windows\\SysWOW64"));
  EXPECT_EQ("64-bit", m.FileBytes(u"C:\\Windows\\System32\\bcdedit.exe"));
  // The program's path leads to SysWOW64, which has no bcdedit.exe, although the machine's own
  // call just above finds the file in System32.
  EXPECT_FALSE(m.files().PathFileExists(u"C:\\Windows\\system32\\bcdedit.exe"));
  EXPECT_TRUE(m.files().PathFileExists(u"C:\\Windows\\Sysnative\\bcdedit.exe"));
  // The reverse check: a file the program creates in System32 must lie in SysWOW64 when looked up
  // without redirection.
  ASSERT_TRUE(Open(u"C:\\Windows\\System32\\new.txt", GENERIC_WRITE_, 0, CREATE_NEW_));
  EXPECT_TRUE(m.FileBytes(u"C:\\Windows\\SysWOW64\\new.txt"));

  m.SetNativeMachine(IMAGE_FILE_MACHINE_I386_);  // 32-bit Windows: nothing is redirected
  EXPECT_TRUE(m.files().PathFileExists(u"C:\\Windows\\System32\\bcdedit.exe"));
  EXPECT_FALSE(m.files().PathFileExists(u"C:\\Windows\\Sysnative\\bcdedit.exe"));
}

TEST_F(SimFiles, HandlesOnSeveralThreadsWriteTheirOwnFiles) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // Each thread has its own path, C:\t0.bin to C:\t3.bin, and its own handle, but all share
      // one machine, so opening and writing must work concurrently. The number t is captured by
      // value because the loop goes on changing it.
      std::u16string path = u"C:\\t" + std::u16string(1, char16_t(u'0' + t)) + u".bin";
      auto h = m.files().CreateFile(path, GENERIC_WRITE_, FILE_SHARE_WRITE_, OPEN_ALWAYS_, 0);
      uint8_t block[4096] = {};
      for (int i = 0; i < 200; ++i) static_cast<void>((*h)->Write(block, sizeof block));
    });
  // The sizes are read after all threads have ended and their handles are closed. Each file must
  // hold 200 * 4096 = 819200 bytes.
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(200u * 4096,
              m.FileBytes(u"C:\\t" + std::u16string(1, char16_t(u'0' + t)) + u".bin")->size());
}

}  // namespace
}  // namespace lwp
