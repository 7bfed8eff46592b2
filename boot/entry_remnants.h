// What earlier installs and removals left of our entries, cleared once a new entry stands: a
// loader of ours that the store no longer holds whole (its RAM disk options deleted by a removal
// cut short, say) and whatever is left of its options object. Only what can be shown to be ours
// (our_objects.h) is touched, and it leaves the boot manager's lists before it leaves the store.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lwp {

// The objects to clear beside the entry whose loader is `placed`, in the order they go: each
// options object before the loader that names it. Kept out of it: the placed entry, every other
// loader of ours the store holds whole (IsWholeWinPeLoader: another disk's WinPE, say) with its
// options, and the options objects that loaders not described as ours boot from. None when the
// store, or a loader's element that decides what stays, could not be read: nothing is to be
// deleted on a partial reading.
std::optional<std::vector<std::u16string>> FindEntryRemnants(const std::u16string& placed);

// Clears them, each step in the run log: first out of the display order, the one-time boot
// sequence and the tools menu (the last two go when left empty) and the default entry (the first
// entry left in the display order takes its place), then, only once no list names them, out of
// the store (object_removal.h). A display order that would be left empty keeps them all, listed
// and in the store: a menu without entries starts nothing. A loader whose options object stays,
// stays too. While the placed loader holds no installation record, an object holding one stays
// in the store: it is the only way back to the store as it was before the first install. Never
// changes the placed entry. True when nothing of the remnants is left.
bool ClearEntryRemnants(const std::u16string& placed);

}  // namespace lwp
