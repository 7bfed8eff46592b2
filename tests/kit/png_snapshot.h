// What the kit's picture tests share: a PNG the headless canvas wrote, read back pixel by pixel,
// and the folder the pictures go to (LWP_SNAPSHOT_DIR, else ./snapshots), kept for a person to
// look at.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lwp {

struct Png {
  explicit Png(const std::string& path)
      : surface(cairo_image_surface_create_from_png(path.c_str())) {}
  Png(const Png&) = delete;
  Png& operator=(const Png&) = delete;
  ~Png() { cairo_surface_destroy(surface); }
  bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  // 0xAARRGGBB of an opaque pixel (the snapshots have an opaque backdrop).
  uint32_t at(int x, int y) const {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  }
  cairo_surface_t* surface;
};

inline std::string SnapshotDir() {
  const char* dir = std::getenv("LWP_SNAPSHOT_DIR");
  std::filesystem::path path = dir && *dir ? dir : "snapshots";
  std::filesystem::create_directories(path);
  return path.string();
}

}  // namespace lwp
