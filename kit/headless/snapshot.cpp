/*
 * Paints a window into an off-screen image with room around it for the shadow and writes that as a
 * PNG. SnapshotSize and SnapshotWindow take the margin from one helper, so the size reported
 * matches the image written.
 */
#include "kit/headless/snapshot.h"

#include <cairo.h>

#include <algorithm>

#include "kit/headless/cairo_canvas.h"
#include "kit/window_base.h"

namespace lwp::kit {

namespace {

int Margin(const WindowBase& window, const SnapshotOptions& options) {
  if (options.margin >= 0)
    return options.margin;
  const WindowLayout* layout = window.GetLayout();
  if (!layout || layout->shadow.IsEmpty())
    return 0;
  // The larger side serves all four edges: an 8 by 12 shadow around a 400 by 300 client gives 424
  // by 324.
  return std::max(layout->shadow.size.cx, layout->shadow.size.cy);
}

}  // namespace

Size SnapshotSize(const WindowBase& window, const SnapshotOptions& options) {
  Size client = window.GetClientSize();
  int margin = Margin(window, options);
  return {client.cx + 2 * margin, client.cy + 2 * margin};
}

bool SnapshotWindow(WindowBase& window, const std::string& pngPath,
                    const SnapshotOptions& options) {
  Size client = window.GetClientSize();
  if (client.cx <= 0 || client.cy <= 0)
    return false;
  int margin = Margin(window, options);
  Size size = SnapshotSize(window, options);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
  cairo_t* cr = cairo_create(surface);
  {
    CairoCanvas canvas(cr);
    if (AlphaOf(options.backdrop) != 0)
      canvas.FillRect({0, 0, size.cx, size.cy}, options.backdrop);
    // The shadow is placed in image coordinates, so it precedes the translate that moves the
    // window's own origin inside the margin.
    window.PaintShadow(canvas, {margin, margin, margin + client.cx, margin + client.cy});
    cairo_translate(cr, margin, margin);
    window.Paint(canvas);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // A surface that could not be created also ends here as false.
  bool ok = cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace lwp::kit
