// The kit's process-wide state: the backend it runs on, the skin archive, the program's
// instance handle, and the images decoded from the skin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/backend.h"
#include "kit/skin_archive.h"

namespace lwp::kit {

// The backend of this process. Set once by the entry (or a test) before any window exists.
void SetBackend(Backend* backend);
Backend& Ui();
bool HasBackend();

// Takes a copy of the ZIP block as the source of every layout and image. Answers false (and
// keeps no archive) when the block is not a readable ZIP file.
bool SetSkinArchive(const uint8_t* data, size_t size);
// The archive, or null before one was set.
const SkinArchive* Skin();

// The program's instance handle (HINSTANCE), for the Windows backend's classes and resources.
void SetInstanceHandle(void* instance);
void* InstanceHandle();

// A skin image decoded by the backend, cached by file name; null when the archive has no such
// readable PNG.
const Image* SkinImage(const std::u16string& file);

// Ends the process with the exit code, through the backend.
void EndProcess(int exitCode);

}  // namespace lwp::kit
