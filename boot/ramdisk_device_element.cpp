/*
 * Builds the RAM disk element over the struct's default headers and checks the image path of an
 * existing one.
 */
#include "boot/ramdisk_device_element.h"

namespace lwp {

RamdiskDeviceElement MakeRamdiskDeviceElement(const Guid& optionsObject,
                                              const PartitionTarget& target) {
  RamdiskDeviceElement element;
  optionsObject.ToBytes(element.optionsObject);
  element.partition = MakePartitionLocator(target);
  for (size_t i = 0; i < kWinPeImagePathUnits; ++i) element.imagePath[i] = kWinPeImagePath[i];
  return element;
}

bool NamesWinPeImage(const RamdiskDeviceElement& element) {
  // The count includes the NUL, so a longer path with the same beginning does not match.
  for (size_t i = 0; i < kWinPeImagePathUnits; ++i)
    if (element.imagePath[i] != kWinPeImagePath[i])
      return false;
  return true;
}

}  // namespace lwp
