#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim_machine.h"
#include "tests/sim/sim_test_machine.h"
#include "text/wide.h"

namespace lwp {
namespace {

using namespace win;

class SimFiles : public ::testing::Test {
 protected:
  SimFiles() { AddPlainVolumes(m); }

  Opened<Handle> Open(const std::u16string& path, uint32_t access, uint32_t share,
                      uint32_t disposition = OPEN_EXISTING_, uint32_t attributes = 0) {
    return m.CreateFile(path, access, share, disposition, attributes);
  }

  SimMachine m;
};

TEST_F(SimFiles, LooksNamesUpIgnoringCaseAndKeepsTheCaseOfNewNames) {
  ASSERT_TRUE(m.PutFile(u"C:\\EFI\\Microsoft\\Boot\\BCD", "store"));
  auto h = Open(u"c:\\efi\\MICROSOFT\\boot\\bcd", GENERIC_READ_, FILE_SHARE_READ_);
  ASSERT_TRUE(h);
  EXPECT_EQ(std::vector<uint8_t>({'s', 't', 'o', 'r', 'e'}), *h.object->Read(100));

  EXPECT_FALSE(m.CreateDirectory(u"C:\\EFI\\MicroSoft\\Boot"));
  EXPECT_EQ(ERROR_ALREADY_EXISTS_, m.LastError());
  ASSERT_TRUE(m.CreateDirectory(u"C:\\EFI\\MicroSoft\\Fonts"));
  ASSERT_TRUE(Open(u"C:\\efi\\MicroSoft\\boot\\New.TXT", GENERIC_WRITE_, 0, CREATE_NEW_));
  // New names land in the folder that already exists, spelt as given.
  EXPECT_EQ(m.RootDir() + "/volume0/EFI/Microsoft/Fonts", m.HostPath(u"C:\\EFI\\MICROSOFT\\FONTS"));
  EXPECT_EQ(m.RootDir() + "/volume0/EFI/Microsoft/Boot/New.TXT",
            m.HostPath(u"C:\\EFI\\Microsoft\\Boot\\new.txt"));
  EXPECT_TRUE(m.PathFileExists(u"C:/efi/microsoft/boot/../Boot/./bcd"));
  EXPECT_TRUE(m.PathFileExists(u"\\\\?\\C:\\EFI\\Microsoft\\Boot\\BCD"));
}

TEST_F(SimFiles, MissingFolderAndMissingFileAreDifferentErrors) {
  struct Case {
    const char16_t* path;
    WinError error;
  } cases[] = {
      {u"C:\\absent.txt", ERROR_FILE_NOT_FOUND_},
      {u"C:\\no\\such\\folder.txt", ERROR_PATH_NOT_FOUND_},
      {u"Q:\\no-such-drive.txt", ERROR_PATH_NOT_FOUND_},
      {u"relative.txt", ERROR_PATH_NOT_FOUND_},
      {u"C:\\bad|name.txt", 123 /* ERROR_INVALID_NAME */},
      {u"\\\\?\\C:\\..\\..\\outside.txt", 123},  // never a way out of the machine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    Opened<Handle> h = Open(c.path, GENERIC_READ_, FILE_SHARE_READ_);
    EXPECT_FALSE(h);
    EXPECT_EQ(c.error, h.error);
    EXPECT_EQ(c.error, m.LastError());
  }
  EXPECT_FALSE(m.CreateDirectory(u"C:\\a\\b"));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND_, m.LastError());
}

TEST_F(SimFiles, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
  struct Case {
    bool exists;
    uint32_t disposition;
    WinError error;      // 0: opens
    WinError lastError;  // after a successful open
    size_t sizeAfter;
  } cases[] = {
      {.exists = false, .disposition = CREATE_NEW_, .error = 0, .lastError = 0, .sizeAfter = 0},
      {.exists = true,
       .disposition = CREATE_NEW_,
       .error = ERROR_FILE_EXISTS_,
       .lastError = 0,
       .sizeAfter = 5},
      {.exists = false, .disposition = CREATE_ALWAYS_, .error = 0, .lastError = 0, .sizeAfter = 0},
      {.exists = true,
       .disposition = CREATE_ALWAYS_,
       .error = 0,
       .lastError = ERROR_ALREADY_EXISTS_,
       .sizeAfter = 0},
      {.exists = false,
       .disposition = OPEN_EXISTING_,
       .error = ERROR_FILE_NOT_FOUND_,
       .lastError = 0,
       .sizeAfter = 0},
      {.exists = true, .disposition = OPEN_EXISTING_, .error = 0, .lastError = 0, .sizeAfter = 5},
      {.exists = false, .disposition = OPEN_ALWAYS_, .error = 0, .lastError = 0, .sizeAfter = 0},
      {.exists = true,
       .disposition = OPEN_ALWAYS_,
       .error = 0,
       .lastError = ERROR_ALREADY_EXISTS_,
       .sizeAfter = 5},
      {.exists = false,
       .disposition = TRUNCATE_EXISTING_,
       .error = ERROR_FILE_NOT_FOUND_,
       .lastError = 0,
       .sizeAfter = 0},
      {.exists = true,
       .disposition = TRUNCATE_EXISTING_,
       .error = 0,
       .lastError = 0,
       .sizeAfter = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exists " << c.exists << " disposition " << c.disposition);
    m.DeleteFile(u"C:\\f.bin");
    if (c.exists)
      m.PutFile(u"C:\\f.bin", "12345");
    Opened<Handle> h = Open(u"C:\\f.bin", GENERIC_READ_ | GENERIC_WRITE_, 0, c.disposition);
    EXPECT_EQ(c.error, h.error);
    if (!c.error) {
      EXPECT_EQ(c.lastError, m.LastError());
    }
    h.object.reset();
    auto bytes = m.FileBytes(u"C:\\f.bin");
    EXPECT_EQ(c.sizeAfter, bytes ? bytes->size() : 0);
  }
  // TRUNCATE_EXISTING needs the right to write.
  m.PutFile(u"C:\\f.bin", "12345");
  EXPECT_EQ(ERROR_INVALID_PARAMETER_,
            Open(u"C:\\f.bin", GENERIC_READ_, 0, TRUNCATE_EXISTING_).error);
}

TEST_F(SimFiles, ShareModesOfOpenHandlesAreHonoured) {
  const uint32_t R = GENERIC_READ_, W = GENERIC_WRITE_, RW = R | W;
  const uint32_t SR = FILE_SHARE_READ_, SW = FILE_SHARE_WRITE_, SD = FILE_SHARE_DELETE_;
  struct Case {
    uint32_t access1, share1, access2, share2;
    bool second;
  } cases[] = {
      {.access1 = R, .share1 = SR, .access2 = R, .share2 = SR, .second = true},
      // First does not share writing.
      {.access1 = R, .share1 = SR, .access2 = W, .share2 = SR | SW, .second = false},
      {.access1 = R, .share1 = SR | SW, .access2 = W, .share2 = SR | SW, .second = true},
      // Second must share writing.
      {.access1 = RW, .share1 = SR, .access2 = R, .share2 = SR, .second = false},
      {.access1 = RW, .share1 = 0, .access2 = R, .share2 = SR | SW | SD, .second = false},
      // No data access: no conflict.
      {.access1 = 0, .share1 = 0, .access2 = RW, .share2 = 0, .second = true},
      {.access1 = R, .share1 = SR, .access2 = 0, .share2 = 0, .second = true},
      {.access1 = W, .share1 = SW, .access2 = W, .share2 = SW, .second = true},
      {.access1 = RW, .share1 = SR | SW, .access2 = RW, .share2 = SR | SW, .second = true},
  };
  m.PutFile(u"C:\\shared.log", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then "
                                    << c.access2 << "/" << c.share2);
    auto first = Open(u"C:\\shared.log", c.access1, c.share1);
    ASSERT_TRUE(first);
    {
      // A handle reopened from the first is held to the same share modes.
      Opened<Handle> reopened = first.object->Reopen(c.access2, c.share2);
      EXPECT_EQ(c.second, bool(reopened)) << "reopened";
    }
    auto second = Open(u"C:\\SHARED.LOG", c.access2, c.share2);
    EXPECT_EQ(c.second, bool(second));
    if (!c.second) {
      EXPECT_EQ(ERROR_SHARING_VIOLATION_, second.error);
    }
  }
  // Closing the handle ends the conflict; deleting needs the holders to share deletion.
  {
    auto held = Open(u"C:\\shared.log", R, SR);
    EXPECT_FALSE(m.DeleteFile(u"C:\\shared.log"));
    EXPECT_EQ(ERROR_SHARING_VIOLATION_, m.LastError());
    EXPECT_FALSE(m.MoveFileEx(u"C:\\shared.log", u"C:\\moved.log", 0));
  }
  {
    auto held = Open(u"C:\\shared.log", R, SR | SD);
    EXPECT_TRUE(m.MoveFileEx(u"C:\\shared.log", u"C:\\moved.log", 0));
  }
  EXPECT_TRUE(m.DeleteFile(u"C:\\moved.log"));
}

TEST_F(SimFiles, ReadOnlyAndHiddenFilesRefuseWhatWindowsRefuses) {
  m.PutFile(u"C:\\EFI\\Boot\\bootx64.efi", "old");
  m.PutFile(u"C:\\new.efi", "new");
  ASSERT_TRUE(m.SetFileAttributes(u"C:\\EFI\\Boot\\bootx64.efi",
                                  FILE_ATTRIBUTE_READONLY_ | FILE_ATTRIBUTE_HIDDEN_));
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY_ | FILE_ATTRIBUTE_HIDDEN_,
            m.GetFileAttributes(u"c:\\efi\\boot\\BOOTX64.EFI"));
  EXPECT_EQ(ERROR_ACCESS_DENIED_, Open(u"C:\\EFI\\Boot\\bootx64.efi", GENERIC_WRITE_, 0).error);
  EXPECT_TRUE(Open(u"C:\\EFI\\Boot\\bootx64.efi", GENERIC_READ_, FILE_SHARE_READ_));
  EXPECT_FALSE(m.DeleteFile(u"C:\\EFI\\Boot\\bootx64.efi"));
  EXPECT_EQ(ERROR_ACCESS_DENIED_, m.LastError());
  EXPECT_FALSE(m.CopyFile(u"C:\\new.efi", u"C:\\EFI\\Boot\\bootx64.efi", false));
  EXPECT_EQ(ERROR_ACCESS_DENIED_, m.LastError());
  // Hidden alone still refuses a copy over it.
  m.SetFileAttributes(u"C:\\EFI\\Boot\\bootx64.efi", FILE_ATTRIBUTE_HIDDEN_);
  EXPECT_FALSE(m.CopyFile(u"C:\\new.efi", u"C:\\EFI\\Boot\\bootx64.efi", false));
  EXPECT_EQ(ERROR_ACCESS_DENIED_, m.LastError());
  // With plain attributes the copy replaces it.
  m.SetFileAttributes(u"C:\\EFI\\Boot\\bootx64.efi", FILE_ATTRIBUTE_NORMAL_);
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL_, m.GetFileAttributes(u"C:\\EFI\\Boot\\bootx64.efi"));
  EXPECT_TRUE(m.CopyFile(u"C:\\new.efi", u"C:\\EFI\\Boot\\bootx64.efi", false));
  EXPECT_EQ("new", m.FileBytes(u"C:\\EFI\\Boot\\bootx64.efi"));
  EXPECT_FALSE(m.CopyFile(u"C:\\new.efi", u"C:\\EFI\\Boot\\bootx64.efi", true));
  EXPECT_EQ(ERROR_FILE_EXISTS_, m.LastError());
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY_, m.GetFileAttributes(u"C:\\EFI"));
}

TEST_F(SimFiles, HandlesReadWriteSeekAndSizeRealBytes) {
  auto w = Open(u"C:\\data.bin", GENERIC_READ_ | GENERIC_WRITE_, 0, CREATE_ALWAYS_);
  ASSERT_TRUE(w);
  std::vector<uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  EXPECT_EQ(bytes.size(), w.object->Write(bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(bytes.size(), w.object->Size());
  ASSERT_TRUE(w.object->SeekFromStart(99990));
  uint8_t tail[64];
  EXPECT_EQ(10u, w.object->ReadInto(tail, 64));
  EXPECT_EQ(bytes[99995], tail[5]);
  EXPECT_EQ(0u, w.object->Read(10)->size());  // at the end
  EXPECT_FALSE(w.object->SeekFromStart(-1));
  ASSERT_TRUE(w.object->SeekToEnd());
  w.object->Write(bytes.data(), 3);
  EXPECT_EQ(100003u, w.object->Size());
  // A handle opened for reading cannot write, and a file handle knows no disk requests.
  w.object.reset();
  auto r = Open(u"C:\\data.bin", GENERIC_READ_, FILE_SHARE_READ_);
  EXPECT_FALSE(r.object->Write(bytes.data(), 1));
  EXPECT_EQ(ERROR_ACCESS_DENIED_, m.LastError());
  EXPECT_FALSE(r.object->GetDeviceNumber());
  EXPECT_EQ(ERROR_INVALID_FUNCTION_, m.LastError());
}

TEST_F(SimFiles, MoveReplacesOnlyWhenAskedAndCopyKeepsVersionInfo) {
  m.PutFile(u"C:\\a.txt", "a");
  m.PutFile(u"C:\\b.txt", "b");
  EXPECT_FALSE(m.MoveFileEx(u"C:\\a.txt", u"C:\\b.txt", 0));
  EXPECT_EQ(ERROR_ALREADY_EXISTS_, m.LastError());
  EXPECT_TRUE(m.MoveFileEx(u"C:\\a.txt", u"C:\\B.TXT", MOVEFILE_REPLACE_EXISTING_));
  EXPECT_EQ("a", m.FileBytes(u"C:\\b.txt"));
  EXPECT_FALSE(m.PathFileExists(u"C:\\a.txt"));
  // Another volume needs MOVEFILE_COPY_ALLOWED.
  EXPECT_FALSE(m.MoveFileEx(u"C:\\b.txt", u"D:\\b.txt", 0));
  EXPECT_EQ(17u /* ERROR_NOT_SAME_DEVICE */, m.LastError());

  m.PutFile(u"C:\\Windows\\System32\\ntdll.dll", "MZ");
  SimVersionInfo v{{10, 0, 19041, 1}, {10, 0, 19041, 1}};
  m.PutVersionInfo(u"C:\\Windows\\System32\\ntdll.dll", v);
  ASSERT_TRUE(m.CopyFile(u"C:\\Windows\\System32\\ntdll.dll", u"D:\\ntdll.dll", true));
  EXPECT_EQ(m.GetFileVersionInfoSize(u"C:\\Windows\\System32\\ntdll.dll"),
            m.GetFileVersionInfoSize(u"D:\\ntdll.dll"));
}

TEST_F(SimFiles, LinkedHostFilesAreReadInPlaceAndNeverOverwritten) {
  std::string host = m.RootDir() + "/outside.bin";
  FILE* out = fopen(host.c_str(), "wb");
  fputs("large file", out);
  fclose(out);
  ASSERT_TRUE(m.LinkHostFile(u"C:\\WINPE\\WINPE.WIM", host));
  auto h = Open(u"C:\\winpe\\winpe.wim", GENERIC_READ_, FILE_SHARE_READ_);
  EXPECT_EQ(10u, h.object->Size());
  h.object.reset();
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
  EXPECT_FALSE(m.PathFileExists(u"C:\\Windows\\system32\\bcdedit.exe"));
  EXPECT_TRUE(m.PathFileExists(u"C:\\Windows\\Sysnative\\bcdedit.exe"));
  ASSERT_TRUE(Open(u"C:\\Windows\\System32\\new.txt", GENERIC_WRITE_, 0, CREATE_NEW_));
  EXPECT_TRUE(m.FileBytes(u"C:\\Windows\\SysWOW64\\new.txt"));

  m.SetNativeMachine(IMAGE_FILE_MACHINE_I386_);  // 32-bit Windows: nothing is redirected
  EXPECT_TRUE(m.PathFileExists(u"C:\\Windows\\System32\\bcdedit.exe"));
  EXPECT_FALSE(m.PathFileExists(u"C:\\Windows\\Sysnative\\bcdedit.exe"));
}

TEST_F(SimFiles, HandlesOnSeveralThreadsWriteTheirOwnFiles) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      std::u16string path = u"C:\\t" + std::u16string(1, char16_t(u'0' + t)) + u".bin";
      auto h = m.CreateFile(path, GENERIC_WRITE_, FILE_SHARE_WRITE_, OPEN_ALWAYS_, 0);
      uint8_t block[4096] = {};
      for (int i = 0; i < 200; ++i) h.object->Write(block, sizeof block);
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(200u * 4096,
              m.FileBytes(u"C:\\t" + std::u16string(1, char16_t(u'0' + t)) + u".bin")->size());
}

}  // namespace
}  // namespace lwp
