// A removal stopped by a failing call, then run again: the first leaves a store that starts (every
// list names only whole entries) and that still shows what is ours; the second gives the store
// back key for key. And a record written again is whole at every moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>

#include "boot/bcd_store.h"
#include "boot/install_record.h"
#include "boot/our_objects.h"
#include "boot/recorded_install.h"
#include "boot/remove.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/machine.h"
#include "tests/support/store_reader.h"
#include "text/wide.h"

namespace lwp {
namespace {

// What an install left: our two objects.
struct Installed {
  std::u16string loader, options;
};

std::optional<Installed> Install(BootMachine& machine) {
  if (!InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'))
    return std::nullopt;
  std::optional<std::u16string> loader = FindWinPeEntry(machine.inventory());
  if (!loader)
    return std::nullopt;
  std::optional<std::u16string> options = RamdiskOptionsOf(*loader);
  if (!options)
    return std::nullopt;
  return Installed{*loader, *options};
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower8(const std::u16string& text) {
  return Lower(ToUtf8(text));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The element keys of every object by its lower-case GUID, to tell a whole entry from one a
// removal began on.
std::map<std::string, std::vector<std::u16string>> ElementsOfObjects() {
  std::map<std::string, std::vector<std::u16string>> all;
  for (const std::u16string& object : HklmSubKeyNames(ObjectsPath()))
    all[Lower8(object)] = HklmSubKeyNames(ElementsPath(object));
  return all;
}

std::vector<std::u16string> Listed() {
  std::vector<std::u16string> named;
  for (const char16_t* list : {element::kDisplayOrder, element::kBootSequence,
                               element::kToolsDisplayOrder, element::kDefaultObject})
    if (auto value = HklmReadElement(ElementPath(kBootManagerObject, list))) {
      if (std::u16string(list) == element::kDefaultObject) {
        named.push_back(value->text());
      } else {
        for (const std::u16string& entry : value->Strings()) named.push_back(entry);
      }
    }
  return named;
}

bool Names(const std::vector<std::u16string>& list, const std::u16string& object) {
  for (const std::u16string& entry : list)
    if (EqualsIgnoreCase(entry, object))
      return true;
  return false;
}

struct StopCase {
  const char* what;
  const char* call;
  // Which of the remove's calls of that name fails: its first argument (a key path, lower case)
  // ends so, or the value it names is this.
  std::function<bool(const SimCall&, const Installed&)> matches;
  bool listsClean;   // our GUIDs are out of every list after the stopped run
  bool loaderWhole;  // the loader still has every element it had
};

bool PathIs(const SimCall& call, const std::u16string& path) {
  return !call.args.empty() && EndsWith(Lower(call.args[0]), Lower8(path));
}

TEST(InterruptedRemove, LeavesAStoreThatStartsAndASecondRunFinishes) {
  const std::vector<StopCase> cases = {
      {"the timeout cannot be put back", "RegSetValueEx",
       [](const SimCall& c, const Installed&) {
         return PathIs(c, ElementPath(kBootManagerObject, element::kTimeout));
       },
       true, true},
      {"the display order cannot be written", "RegSetValueEx",
       [](const SimCall& c, const Installed&) {
         return PathIs(c, ElementPath(kBootManagerObject, element::kDisplayOrder));
       },
       false, true},
      {"the boot sequence cannot be deleted", "NtDeleteKey",
       [](const SimCall& c, const Installed&) {
         return PathIs(c, ElementPath(kBootManagerObject, element::kBootSequence));
       },
       false, true},
      {"an element of the options object", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) {
         return Lower(c.args[0]).find(Lower8(ElementsPath(i.options) + u"\\")) != std::string::npos;
       },
       true, true},
      {"the options object's description", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) {
         return PathIs(c, ElementPath(i.options, element::kDescription));
       },
       true, true},
      {"the options object's key", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) { return PathIs(c, ObjectPath(i.options)); }, true,
       true},
      {"an element of the loader", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) {
         return Lower(c.args[0]).find(Lower8(ElementsPath(i.loader) + u"\\")) != std::string::npos;
       },
       true, true},
      {"the loader's description", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) {
         return PathIs(c, ElementPath(i.loader, element::kDescription));
       },
       true, false},
      {"the loader's Elements key", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) { return PathIs(c, ElementsPath(i.loader)); }, true,
       false},
      {"the record's mark", "RegDeleteValue",
       [](const SimCall& c, const Installed&) { return c.args.size() > 1 && c.args[1] == "Whole"; },
       true, false},
      {"a key of the record", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) {
         return Lower(c.args[0]).find(Lower8(ObjectPath(i.loader) + u"\\brackwell\\before\\")) !=
                std::string::npos;
       },
       true, false},
      {"the loader's own key", "NtDeleteKey",
       [](const SimCall& c, const Installed& i) { return PathIs(c, ObjectPath(i.loader)); }, true,
       false},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Which call of that name it is, from a removal that runs through.
    uint64_t nth = 0;
    {
      BootMachine clean;
      clean.Start();
      std::optional<Installed> installed = Install(clean);
      ASSERT_TRUE(installed);
      clean.m().ClearCalls();
      ASSERT_TRUE(RemoveWinPeFromStore(clean.env, clean.inventory()).complete);
      const std::vector<SimCall> calls = clean.m().CallsNamed(c.call);
      for (size_t i = 0; i < calls.size() && !nth; ++i)
        if (c.matches(calls[i], *installed))
          nth = i + 1;
      ASSERT_NE(0u, nth);
    }

    BootMachine machine;
    machine.Start();
    const std::vector<std::string> original = HiveLines(machine.FlushedStore());
    std::optional<Installed> installed = Install(machine);
    ASSERT_TRUE(installed);
    const auto whole = ElementsOfObjects();

    machine.m().FailNthCall(c.call, nth, win::ERROR_ACCESS_DENIED_);
    RemoveOutcome stopped = RemoveWinPeFromStore(machine.env, machine.inventory());
    ASSERT_TRUE(machine.m().NthCallFailed());
    machine.m().FailNthCall("", 0, 0);
    EXPECT_FALSE(stopped.complete);

    // It starts: whatever a list names is an entry as whole as the install left it.
    const auto now = ElementsOfObjects();
    for (const std::u16string& entry : Listed()) {
      SCOPED_TRACE(ToUtf8(entry));
      ASSERT_TRUE(now.count(Lower8(entry)));
      ASSERT_TRUE(whole.count(Lower8(entry)));
      EXPECT_EQ(whole.at(Lower8(entry)), now.at(Lower8(entry)));
    }
    EXPECT_EQ(!c.listsClean, Names(Listed(), installed->loader));
    const std::string loader = Lower8(installed->loader);
    EXPECT_EQ(c.loaderWhole, now.count(loader) && now.at(loader) == whole.at(loader));
    // What is left is still known as ours.
    EXPECT_FALSE(FindOurObjects().empty());

    RemoveOutcome finished = RemoveWinPeFromStore(machine.env, machine.inventory());
    EXPECT_TRUE(finished.complete);
    EXPECT_TRUE(FindOurObjects().empty());
    EXPECT_EQ(original, HiveLines(machine.FlushedStore()));
  }
}

// A removal stopped while it deleted the options object leaves the loader whole-looking but
// unable to start. The next install must not make it the next boot: it writes a new entry,
// clears what is left of the old one, and a removal afterwards still gives the store back.
TEST(InterruptedRemove, TheNextInstallWritesANewEntryAndClearsTheOld) {
  const std::pair<const char*, std::function<bool(const SimCall&, const Installed&)>> stops[] = {
      {"an element of the options object",
       [](const SimCall& c, const Installed& i) {
         return Lower(c.args[0]).find(Lower8(ElementsPath(i.options) + u"\\")) != std::string::npos;
       }},
      {"the options object's description",
       [](const SimCall& c, const Installed& i) {
         return PathIs(c, ElementPath(i.options, element::kDescription));
       }},
      {"the options object's key",
       [](const SimCall& c, const Installed& i) { return PathIs(c, ObjectPath(i.options)); }},
  };
  for (const auto& [what, matches] : stops) {
    SCOPED_TRACE(what);
    BootMachine machine;
    machine.Start();
    const std::vector<std::string> original = HiveLines(machine.FlushedStore());
    std::optional<Installed> old = Install(machine);
    ASSERT_TRUE(old);
    machine.m().ClearCalls();
    // Stops at the first matching delete: the machine is the same until then.
    uint64_t nth = 0;
    {
      BootMachine probe;
      probe.Start();
      std::optional<Installed> same = Install(probe);
      ASSERT_TRUE(same);
      probe.m().ClearCalls();
      ASSERT_TRUE(RemoveWinPeFromStore(probe.env, probe.inventory()).complete);
      const std::vector<SimCall> calls = probe.m().CallsNamed("NtDeleteKey");
      for (size_t i = 0; i < calls.size() && !nth; ++i)
        if (matches(calls[i], *same))
          nth = i + 1;
      ASSERT_NE(0u, nth);
    }
    machine.m().FailNthCall("NtDeleteKey", nth, win::ERROR_ACCESS_DENIED_);
    EXPECT_FALSE(RemoveWinPeFromStore(machine.env, machine.inventory()).complete);
    ASSERT_TRUE(machine.m().NthCallFailed());
    machine.m().FailNthCall("", 0, 0);
    ASSERT_TRUE(machine.m().RegKeyExists(ElementPath(old->loader, element::kWinPeMode)));

    std::optional<Installed> fresh = Install(machine);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(EqualsIgnoreCase(fresh->loader, old->loader));
    EXPECT_EQ(std::vector<std::u16string>{fresh->loader},
              HklmReadElement(ElementPath(kBootManagerObject, element::kBootSequence))->Strings());
    EXPECT_FALSE(Names(Listed(), old->loader));
    EXPECT_FALSE(machine.m().RegKeyExists(ObjectPath(old->loader)));
    EXPECT_FALSE(machine.m().RegKeyExists(ObjectPath(old->options)));

    EXPECT_TRUE(RemoveWinPeFromStore(machine.env, machine.inventory()).complete);
    EXPECT_EQ(original, HiveLines(machine.FlushedStore()));
  }
}

// The record as a set: it is read back in the store's order, not in the order it was written.
StoreBefore Sorted(StoreBefore state) {
  std::ranges::sort(state.elements, {},
                    [](const ElementBefore& e) { return Lower8(e.object + u"\\" + e.element); });
  std::ranges::sort(state.objects, {}, [](const ObjectBefore& o) { return Lower8(o.object); });
  return state;
}

// An entry whose writing stopped at any call, the record written first into the loader's key:
// what is there is found as ours, by the record, and one removal gives the store back key for
// key. The record stands for the store as it was, so a later install carries it over.
TEST(StoppedEntry, EveryStopLeavesWhatTheRecordLetsARemovalTakeBack) {
  auto write = [](BootMachine& machine) {
    std::optional<StoreBefore> before = CaptureStoreBefore();
    if (!before)
      return StepResult::Failed(Step::StoreCheckpoint);
    std::u16string loader;
    return WriteWinPeEntryObjects(
        machine.env, machine.inventory(), machine.bootLetter, u'C', loader,
        [&](const std::u16string& loaderKey, const std::u16string& optionsKey) {
          return WriteInstallRecord(machine.inventory(), loaderKey, *before, u'C', optionsKey)
                     ? StepResult()
                     : StepResult::Failed(Step::EntryRecord);
        });
  };
  std::vector<SimCall> calls;
  {
    BootMachine clean;
    clean.Start();
    ASSERT_TRUE(EnsureStoreMounted(clean.env, clean.bootLetter));
    clean.m().ClearCalls();
    ASSERT_TRUE(write(clean));
    calls = clean.m().Calls();
  }
  std::map<std::string, uint64_t> seen;
  for (const SimCall& call : calls) {
    const uint64_t nth = ++seen[call.name];
    if (call.name != "RegSetValueEx" && call.name != "RegCreateKeyEx")
      continue;
    SCOPED_TRACE(call.Text());
    BootMachine machine;
    machine.Start();
    ASSERT_TRUE(EnsureStoreMounted(machine.env, machine.bootLetter));
    const std::vector<std::string> original = HiveLines(machine.FlushedStore());
    const std::optional<StoreBefore> before = CaptureStoreBefore();
    machine.m().FailNthCall(call.name, nth, win::ERROR_ACCESS_DENIED_);
    // The display order and the menu policy are extended as far as they can be: a failure
    // there does not fail the entry.
    static_cast<void>(write(machine));
    machine.m().FailNthCall("", 0, 0);

    bool unreadable = false;
    const std::optional<StoreBefore> carried = FindRecordedBefore(&unreadable);
    EXPECT_FALSE(unreadable);
    if (carried) {
      EXPECT_EQ(Sorted(*before), Sorted(*carried));
    }
    RemoveOutcome removed = RemoveWinPeFromStore(machine.env, machine.inventory());
    EXPECT_TRUE(removed.complete);
    EXPECT_EQ(original, HiveLines(machine.FlushedStore()));
  }
}

// A record written again (an entry reused) stopped at any call: the loader still holds a whole
// record, the old one or the new one, never a part of either.
TEST(RecordRewrite, EveryStopLeavesAWholeRecord) {
  BootMachine machine;
  machine.Start();
  std::optional<Installed> installed = Install(machine);
  ASSERT_TRUE(installed);
  RecordedBefore first = ReadRecordedBefore(installed->loader);
  ASSERT_TRUE(first.present);
  ASSERT_TRUE(first.damaged.empty());
  const StoreBefore old = first.elements;
  StoreBefore changed = old;
  ASSERT_FALSE(changed.elements.empty());
  changed.elements.pop_back();  // one element fewer: a part of either would show
  changed.elements.front().state = ValueState{true, StoredValue{win::REG_BINARY_, {9, 9}}};

  SimMachine& m = machine.m();
  m.ClearCalls();
  ASSERT_TRUE(WriteInstallRecord(machine.inventory(), installed->loader, changed, u'C'));
  EXPECT_EQ(changed, ReadRecordedBefore(installed->loader).elements);
  EXPECT_FALSE(m.RegKeyExists(ObjectPath(installed->loader) + u"\\Brackwell\\Before.new"));
  const std::vector<SimCall> calls = m.Calls();
  ASSERT_TRUE(WriteInstallRecord(machine.inventory(), installed->loader, old, u'C'));

  std::map<std::string, uint64_t> seen;
  for (const SimCall& call : calls) {
    const uint64_t nth = ++seen[call.name];
    SCOPED_TRACE(call.Text());
    m.FailNthCall(call.name, nth, win::ERROR_ACCESS_DENIED_);
    const bool written = WriteInstallRecord(machine.inventory(), installed->loader, changed, u'C');
    m.FailNthCall("", 0, 0);
    RecordedBefore record = ReadRecordedBefore(installed->loader);
    EXPECT_TRUE(record.present);
    EXPECT_TRUE(record.damaged.empty());
    EXPECT_TRUE(record.elements == old || record.elements == changed);
    if (written) {
      EXPECT_EQ(changed, record.elements);
    }
    ASSERT_TRUE(WriteInstallRecord(machine.inventory(), installed->loader, old, u'C'));
    ASSERT_EQ(old, ReadRecordedBefore(installed->loader).elements);
  }

  // Cut short twice: each rewrite starts from what the last one left, and at every call of the
  // second there is still a whole record.
  for (uint64_t first = 1; first <= 40; first += 13) {
    SCOPED_TRACE("first stop at RegSetValueEx #" + std::to_string(first));
    for (uint64_t second = 1; second <= 40; second += 3) {
      m.FailNthCall("RegSetValueEx", first, win::ERROR_ACCESS_DENIED_);
      static_cast<void>(WriteInstallRecord(machine.inventory(), installed->loader, changed, u'C'));
      m.FailNthCall("NtDeleteKey", second, win::ERROR_ACCESS_DENIED_);
      static_cast<void>(WriteInstallRecord(machine.inventory(), installed->loader, old, u'C'));
      m.FailNthCall("", 0, 0);
      RecordedBefore record = ReadRecordedBefore(installed->loader);
      EXPECT_TRUE(record.present);
      EXPECT_TRUE(record.elements == old || record.elements == changed);
      ASSERT_TRUE(WriteInstallRecord(machine.inventory(), installed->loader, old, u'C'));
    }
  }

  // A first record cut short is no record at all, and a removal then still finds the loader.
  ASSERT_TRUE(HklmDeleteKeyTree(ObjectPath(installed->loader) + u"\\Brackwell"));
  m.FailNthCall("RegSetValueEx", 4, win::ERROR_ACCESS_DENIED_);
  EXPECT_FALSE(WriteInstallRecord(machine.inventory(), installed->loader, old, u'C'));
  m.FailNthCall("", 0, 0);
  EXPECT_TRUE(m.RegKeyExists(ObjectPath(installed->loader) + u"\\Brackwell\\Before"));
  EXPECT_FALSE(ReadRecordedBefore(installed->loader).present);
}

}  // namespace
}  // namespace lwp
