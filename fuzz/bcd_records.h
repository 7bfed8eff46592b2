// A BCD store in its registry form as a fuzz input: after one byte choosing the machine shape,
// records of four fields each (fuzz_input.h): the key path below BCD00000000 (UTF-16LE, empty
// for the store's root key), the value name (UTF-16LE), the value type (32-bit LE) and the data.
// A record without data makes only its key.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/sim/sim_machine.h"

namespace lwp::fuzz {

// Writes every record into the machine's registry under HKLM\BCD00000000.
void PutStoreRecords(FieldReader& input, SimMachine& machine);

// The records of everything under HKLM\BCD00000000 of the machine, after the shape byte.
std::vector<uint8_t> StoreRecords(const SimMachine& machine, uint8_t shape);

}  // namespace lwp::fuzz
