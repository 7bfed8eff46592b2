/*
 * Checks what the simulated machine still holds after its power is cut: files and names on an NTFS
 * and a FAT32 volume, and values in a loaded registry hive. The table tests first lay down durable
 * state, then make changes that are saved or left unsaved, cut the power and read back what
 * survived. Other tests pin down which handles may flush, and how a machine told to stop after a
 * number of calls refuses further ones until PowerCut() brings it back. Each table case builds its
 * own machine, so nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"

namespace lwp {
namespace {

using namespace win;

// N: (NTFS, journaled names) and F: (FAT32, names cached like data).
struct TwoVolumes {
  // The volumes need distinct GUIDs as well as letters. Only F: sets its file system; N: keeps
  // SimVolume's default.
  TwoVolumes() {
    SimVolume n;
    n.guid.data1 = 0x4E;
    n.letter = u'N';
    n.freeBytes = 1 << 30;
    m.AddVolume(n);
    SimVolume f;
    f.guid.data1 = 0xF;
    f.letter = u'F';
    f.fileSystem = u"FAT32";
    f.freeBytes = 1 << 30;
    m.AddVolume(f);
  }

  // Without flush the handle is closed with the data still unsaved, which is the state most cases
  // need. OPEN_EXISTING_ writes over the old bytes from the start without truncating, so such a
  // case uses texts of equal length ("old", "new").
  bool Write(const std::u16string& path, const std::string& bytes, bool flush,
             uint32_t disposition = CREATE_ALWAYS_) {
    Result<std::unique_ptr<Handle>> h =
        m.files().CreateFile(path, GENERIC_WRITE_, 0, disposition, 0);
    if (!h || !(*h)->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      return false;
    return !flush || (*h)->Flush();
  }

  bool FlushVolume(char16_t letter) {
    std::u16string device = u"\\\\.\\?:";
    // Index 4 is the '?' of \\.\?: so u'F' gives \\.\F:, the volume itself and not its root
    // folder.
    device[4] = letter;
    Result<std::unique_ptr<Handle>> h =
        m.files().CreateFile(device, GENERIC_READ_ | GENERIC_WRITE_,
                             FILE_SHARE_READ_ | FILE_SHARE_WRITE_, OPEN_EXISTING_, 0);
    return h && (*h)->Flush();
  }

  SimMachine m;
};

TEST(PowerCut, KeepsWhatWasFlushedOrWrittenThroughAndLosesTheRest) {
  struct Case {
    const char* name;
    std::function<void(TwoVolumes&)> before;  // the machine's durable state
    std::function<void(TwoVolumes&)> change;  // then, unsaved or saved
    std::u16string path;
    // An empty string means the name survived with no data; nullopt means the name itself is gone.
    // The cases depend on this difference.
    std::optional<std::string> after;  // what the path holds after the cut
    // Left empty when a case has no second path to check.
    std::u16string otherPath = u"";
    std::optional<std::string> otherAfter = std::nullopt;
  };
  // PutFile() makes durable state: what it writes is there after a cut with no flush, so it serves
  // for the "before" step.
  auto put = [](const char16_t* path, const char* bytes) {
    return [=](TwoVolumes& t) { ASSERT_TRUE(t.m.PutFile(path, bytes)); };
  };
  auto nothing = [](TwoVolumes&) {};
  const Case cases[] = {
      {"NTFS keeps a new file's name, not its unflushed data", nothing,
       [](TwoVolumes& t) { ASSERT_TRUE(t.Write(u"N:\\new", "data", false)); }, u"N:\\new", ""},
      {"NTFS keeps a flushed new file", nothing,
       [](TwoVolumes& t) { ASSERT_TRUE(t.Write(u"N:\\new", "data", true)); }, u"N:\\new", "data"},
      {"an unflushed overwrite goes back to the old data", put(u"N:\\f", "old"),
       [](TwoVolumes& t) { ASSERT_TRUE(t.Write(u"N:\\f", "new", false, OPEN_EXISTING_)); },
       u"N:\\f", "old"},
      {"FAT loses a new file never flushed", nothing,
       [](TwoVolumes& t) { ASSERT_TRUE(t.Write(u"F:\\new", "data", false)); }, u"F:\\new",
       std::nullopt},
      {"FAT keeps a new file flushed", nothing,
       [](TwoVolumes& t) { ASSERT_TRUE(t.Write(u"F:\\new", "data", true)); }, u"F:\\new", "data"},
      {"FAT undoes a replace not written through", put(u"F:\\t", "old"),
       [](TwoVolumes& t) {
         ASSERT_TRUE(t.Write(u"F:\\s", "new", true));
         // From here the rename is the only unsaved change, so the cut must bring back both names,
         // F:\t with "old" and F:\s with "new".
         ASSERT_TRUE(t.FlushVolume(u'F'));
         ASSERT_TRUE(t.m.files().MoveFileEx(u"F:\\s", u"F:\\t", MOVEFILE_REPLACE_EXISTING_));
       },
       u"F:\\t", "old", u"F:\\s", "new"},
      {"FAT keeps a replace written through", put(u"F:\\t", "old"),
       [](TwoVolumes& t) {
         ASSERT_TRUE(t.Write(u"F:\\s", "new", true));
         // Write-through saves the rename at once, and the data was flushed before it: F:\t holds
         // "new" and F:\s is gone.
         ASSERT_TRUE(t.m.files().MoveFileEx(u"F:\\s", u"F:\\t",
                                            MOVEFILE_REPLACE_EXISTING_ | MOVEFILE_WRITE_THROUGH_));
       },
       u"F:\\t", "new", u"F:\\s", std::nullopt},
      // The hazard of a swap: the name is saved, the data it names is not.
      {"a written-through replace of unflushed data names an empty file", put(u"F:\\t", "old"),
       [](TwoVolumes& t) {
         // Not flushed, unlike the case above. The rename then drops "old" for good while "new" is
         // lost, so F:\t ends up with neither.
         ASSERT_TRUE(t.Write(u"F:\\s", "new", false));
         ASSERT_TRUE(t.m.files().MoveFileEx(u"F:\\s", u"F:\\t",
                                            MOVEFILE_REPLACE_EXISTING_ | MOVEFILE_WRITE_THROUGH_));
       },
       u"F:\\t", ""},
      {"NTFS keeps a rename, and the moved file's data follows it", put(u"N:\\t", "old"),
       [](TwoVolumes& t) {
         ASSERT_TRUE(t.Write(u"N:\\s", "new", false));
         // No write-through flag is needed for the name on NTFS, but journaling does not cover the
         // data: N:\t now names the file whose "new" was never flushed, and reads empty.
         ASSERT_TRUE(t.m.files().MoveFileEx(u"N:\\s", u"N:\\t", MOVEFILE_REPLACE_EXISTING_));
       },
       u"N:\\t", "", u"N:\\s", std::nullopt},
      {"FAT undoes a delete and a copy not flushed", put(u"F:\\a", "a"),
       [](TwoVolumes& t) {
         ASSERT_TRUE(t.m.files().CopyFile(u"F:\\a", u"F:\\b", true));
         // Neither the copy's new name nor this removal reaches the disk, so the cut brings F:\a
         // back and F:\b disappears.
         ASSERT_TRUE(t.m.files().DeleteFile(u"F:\\a"));
       },
       u"F:\\a", "a", u"F:\\b", std::nullopt},
      {"a volume flush saves every name and all data", put(u"F:\\a", "a"),
       [](TwoVolumes& t) {
         ASSERT_TRUE(t.m.files().CopyFile(u"F:\\a", u"F:\\b", true));
         ASSERT_TRUE(t.m.files().DeleteFile(u"F:\\a"));
         // The same copy and delete as in the case before, with the outcome reversed by this one
         // call.
         ASSERT_TRUE(t.FlushVolume(u'F'));
       },
       u"F:\\a", std::nullopt, u"F:\\b", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoVolumes t;
    c.before(t);
    c.change(t);
    t.m.PowerCut();
    EXPECT_EQ(c.after, t.m.FileBytes(c.path));
    if (!c.otherPath.empty())
      EXPECT_EQ(c.otherAfter, t.m.FileBytes(c.otherPath));
  }
}

// Flushing takes write access for a file and for a whole volume alike; this is why Write() and
// FlushVolume() open their handles with GENERIC_WRITE_.
TEST(PowerCut, FlushesNeedAHandleOpenForWriting) {
  TwoVolumes t;
  SimMachine& m = t.m;
  ASSERT_TRUE(m.PutFile(u"N:\\f", "x"));
  Result<std::unique_ptr<Handle>> file =
      m.files().CreateFile(u"N:\\f", GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_, 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(ERROR_ACCESS_DENIED_, (*file)->Flush().error());
  Result<std::unique_ptr<Handle>> volume = m.files().CreateFile(
      u"\\\\.\\N:", GENERIC_READ_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, OPEN_EXISTING_, 0);
  ASSERT_TRUE(volume);
  EXPECT_EQ(ERROR_ACCESS_DENIED_, (*volume)->Flush().error());
}

TEST(PowerCut, AStoppedMachineChangesNothingUntilThePowerComesBack) {
  TwoVolumes t;
  SimMachine& m = t.m;
  ASSERT_TRUE(m.PutFile(u"N:\\keep", "kept"));
  bool stopped = false;
  // Two calls are let through. The callback fires when a third is attempted, not when the second
  // returns, hence the EXPECT_FALSE below.
  m.StopAfterCall(2, [&] { stopped = true; });
  EXPECT_TRUE(m.files().PathFileExists(u"N:\\keep"));
  EXPECT_TRUE(m.files().PathFileExists(u"N:\\keep"));
  EXPECT_FALSE(stopped);
  // The third call: it runs the callback, is refused and must leave the file alone, as the check
  // after the cut confirms.
  EXPECT_EQ(ERROR_NOT_READY_, m.files().DeleteFile(u"N:\\keep").error());
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(m.files().CreateFile(u"N:\\new", GENERIC_WRITE_, 0, CREATE_NEW_, 0));
  EXPECT_TRUE(m.Stopped());
  EXPECT_EQ(2u, m.Calls().size());  // a dead program makes no calls

  // Serves as the restart too: it clears the stopped state, and calls work again.
  m.PowerCut();
  EXPECT_FALSE(m.Stopped());
  EXPECT_EQ("kept", m.FileBytes(u"N:\\keep"));
  EXPECT_FALSE(m.FileBytes(u"N:\\new"));
  EXPECT_TRUE(m.files().DeleteFile(u"N:\\keep"));
}

// A loaded hive is written lazily: a cut keeps of it only what a RegFlushKey or an unload put in
// its file, and takes back what came after.
TEST(PowerCut, KeepsOfALoadedHiveOnlyWhatWasFlushedOrUnloaded) {
  // Closing the key at the end does not save the value; it stays in the loaded hive only.
  auto set = [](SimMachine& m, const char16_t* value) {
    auto key = m.registry().RegCreateKeyEx(u"BCD00000000\\Objects", 0, KEY_ALL_ACCESS_);
    const uint8_t one[4] = {1};
    ASSERT_TRUE(key);
    ASSERT_EQ(ERROR_SUCCESS_, (*key)->SetValue(value, REG_DWORD_, one, 4).error());
  };
  auto flush = [](SimMachine& m) {
    // Query access is enough to flush a key, unlike a file, which needs a handle open for writing.
    auto key = m.registry().RegOpenKeyEx(u"BCD00000000\\Objects", 0, KEY_QUERY_VALUE_);
    ASSERT_TRUE(key);
    ASSERT_EQ(ERROR_SUCCESS_, (*key)->Flush().error());
  };
  struct Case {
    const char* name;
    std::function<void(SimMachine&)> change;
    // Whether the values "Flushed" and "Later" are expected after the cut.
    bool flushedKept, laterKept;
  } cases[] = {
      {"nothing flushed",
       [&](SimMachine& m) {
         set(m, u"Flushed");
         set(m, u"Later");
       },
       false, false},
      {"a flush, then a write",
       [&](SimMachine& m) {
         set(m, u"Flushed");
         // Comes between the two writes, so only the first of them is in the hive's file.
         flush(m);
         set(m, u"Later");
       },
       true, false},
      {"unloaded and loaded again",
       [&](SimMachine& m) {
         set(m, u"Flushed");
         set(m, u"Later");
         // Unloading writes the hive out, so both values are kept without any flush.
         ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegUnLoadKey(u"BCD00000000").error());
         ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegLoadKey(u"BCD00000000", u"N:\\BCD").error());
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoVolumes t;
    SimMachine& m = t.m;
    // Loading and unloading a hive requires both privileges to be enabled.
    m.SetPrivilegeEnabled(u"SeBackupPrivilege", true);
    m.SetPrivilegeEnabled(u"SeRestorePrivilege", true);
    ASSERT_TRUE(m.CopyHostFile(u"N:\\BCD", FixturePath("bcd/empty-store.BCD")));
    ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegLoadKey(u"BCD00000000", u"N:\\BCD").error());
    ASSERT_TRUE(m.RegKeyExists(u"BCD00000000\\Objects"));
    c.change(m);
    m.PowerCut();
    // Still loaded, holding what its file holds.
    EXPECT_TRUE(m.RegKeyExists(u"BCD00000000\\Objects"));
    // Only presence is compared: the fixture store is loaded afresh for each case, so a value
    // found here was written by change().
    EXPECT_EQ(c.flushedKept, m.RegValue(u"BCD00000000\\Objects", u"Flushed").has_value());
    EXPECT_EQ(c.laterKept, m.RegValue(u"BCD00000000\\Objects", u"Later").has_value());
  }
}

}  // namespace
}  // namespace lwp
