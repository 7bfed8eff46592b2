/*
 * Keeps one process-wide copy of the settings behind a mutex; readers get their own copy, which
 * later changes do not touch.
 */
#include "download/transfer_settings.h"

#include <mutex>

namespace lwp {

namespace {
std::mutex settingsLock;
TransferSettings& Settings() {
  static TransferSettings settings;
  return settings;
}
}  // namespace

void SetTransferSettings(const TransferSettings& settings) {
  std::lock_guard<std::mutex> hold(settingsLock);
  Settings() = settings;
}

TransferSettings CurrentTransferSettings() {
  std::lock_guard<std::mutex> hold(settingsLock);
  return Settings();
}

}  // namespace lwp
