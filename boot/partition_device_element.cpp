/*
 * Fills the store's partition structures from a target; fields not assigned here, such as the
 * locator's kind and length, keep their struct defaults.
 */
#include "boot/partition_device_element.h"

#include "platform/win_types.h"

namespace lwp {

uint32_t LocatorFlagForStyle(uint32_t partitionStyle) {
  return partitionStyle == win::PARTITION_STYLE_GPT_ ? kLocatorFlagGpt : kLocatorFlagMbr;
}

PartitionLocator MakePartitionLocator(const PartitionTarget& target) {
  PartitionLocator locator;
  locator.partitionId = target.partitionId;
  locator.tableFlag = target.tableFlag;
  locator.diskId = target.diskId;
  return locator;
}

SdiDeviceElement MakeSdiDeviceElement(const PartitionTarget& target) {
  // `optionsObject` stays zero, which stands for no options.
  SdiDeviceElement element;
  element.partition = MakePartitionLocator(target);
  return element;
}

}  // namespace lwp
