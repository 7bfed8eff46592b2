/*
 * Keeps one state object for the whole process, built on first use, and hands out its parts
 * through free functions. SkinImage joins them: it reads a file from the archive, lets the backend
 * decode it and keeps the answer under the name as asked. Setting a backend or an archive empties
 * that cache, so image pointers handed out earlier die with it.
 */
#include "kit/kit.h"

#include <map>
#include <memory>
#include <optional>

namespace lwp::kit {

namespace {

struct KitState {
  Backend* backend = nullptr;
  std::optional<SkinArchive> skin;
  void* instance = nullptr;
  // Null entries remember names that did not decode, so they are not read again.
  std::map<std::u16string, std::unique_ptr<Image>> images;
};

KitState& State() {
  static KitState state;
  return state;
}

}  // namespace

void SetBackend(Backend* backend) {
  // Decoded images belong to the backend that decoded them.
  State().images.clear();
  State().backend = backend;
}

Backend& Ui() {
  // Dereferenced without a check: a backend must be set before this is called.
  return *State().backend;
}

bool HasBackend() {
  return State().backend != nullptr;
}

bool SetSkinArchive(const uint8_t* data, size_t size) {
  State().images.clear();
  State().skin.reset();
  if (!data || size == 0)
    return false;
  State().skin = SkinArchive::Open(std::vector<uint8_t>(data, data + size));
  return State().skin.has_value();
}

const SkinArchive* Skin() {
  return State().skin ? &*State().skin : nullptr;
}

void SetInstanceHandle(void* instance) {
  State().instance = instance;
}

void* InstanceHandle() {
  return State().instance;
}

const Image* SkinImage(const std::u16string& file) {
  KitState& s = State();
  auto it = s.images.find(file);
  if (it != s.images.end())
    return it->second.get();
  std::unique_ptr<Image> image;
  // With no archive or no backend yet, the null is cached all the same.
  if (s.skin && s.backend) {
    if (auto bytes = s.skin->Read(file))
      image = s.backend->DecodeImage(*bytes);
  }
  return s.images.emplace(file, std::move(image)).first->second.get();
}

void EndProcess(int exitCode) {
  Ui().EndProcess(exitCode);
}

}  // namespace lwp::kit
