#include "boot/foreign_sequence.h"

#include "boot/bcd_store.h"
#include "boot/our_objects.h"
#include "system/registry.h"
#include "text/guid_text.h"

namespace lwp {

namespace {

// A description comes from the store, which any administrator's tool may have written: a long
// one would crowd the question out of its window.
constexpr size_t kDescriptionMaxUnits = 64;

}  // namespace

std::vector<ForeignBootEntry> FindForeignBootSequence(const SystemEnvironment& env,
                                                      char16_t bootLetter) {
  std::vector<ForeignBootEntry> foreign;
  MountedStore store(env, bootLetter);
  if (!store)
    return foreign;
  std::optional<RegValue> sequence =
      HklmReadElement(ElementPath(kBootManagerObject, element::kBootSequence));
  if (!sequence)
    return foreign;
  std::vector<std::u16string> listed = sequence->Strings();
  if (listed.empty())
    return foreign;
  // Ours by description or by what a stopped run left (our record): replacing those is the
  // install's own business. A walk that failed says nothing about ownership, so only
  // what IsOurObject confirms is left out then.
  const OurObjects ours = FindOurObjects();
  for (const std::u16string& guid : listed) {
    if (!ParseGuidText(guid.c_str()) || ours.Contains(guid) || IsOurObject(guid))
      continue;
    ForeignBootEntry entry{guid, {}};
    if (std::optional<RegValue> description =
            HklmReadElement(ElementPath(guid, element::kDescription))) {
      entry.description = description->text();
      if (entry.description.size() > kDescriptionMaxUnits)
        entry.description.resize(kDescriptionMaxUnits);
    }
    foreign.push_back(std::move(entry));
  }
  return foreign;
}

std::u16string ForeignBootNames(const std::vector<ForeignBootEntry>& entries) {
  std::u16string names;
  for (const ForeignBootEntry& entry : entries) {
    if (!names.empty())
      names += u"、";
    names += entry.Name();
  }
  return names;
}

}  // namespace lwp
