// Deleting one object of ours so that a removal cut short at any call leaves something the next
// removal still knows as ours: the elements go first with the description last (until then the
// object is found by its description), then its other keys, then the installation record (which
// names a loader without elements as ours), and the empty object key at the very end.
#pragma once

#include <string>

namespace lwp {

// True when the object is gone. Stops at the first key that cannot be deleted.
bool DeleteObjectRecordLast(const std::u16string& guidText);

}  // namespace lwp
