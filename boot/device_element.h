// The binary device elements of the store that this program writes and reads, one header each.
#pragma once

#include "boot/partition_device_element.h"
#include "boot/ramdisk_device_element.h"
