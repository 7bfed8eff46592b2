/*
 * Draws shapes and images with cairo and text with pango, through a cairo context that the canvas
 * does not own. The fill, stroke and text calls set their own colour and start a new path, so
 * nothing carries over from one to the next; what does last is the clip of PushClip, until PopClip
 * takes it back. Images enter through DecodePng and are painted by DrawPart, whole or in nine
 * pieces. Measuring and drawing text share MakeLayout and UseCrispText, so both work with the same
 * font and hinting.
 */
#include "kit/headless/cairo_canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/nine_grid.h"
#include "text/wide.h"

namespace lwp::kit {

namespace {

// The read position in a PNG held in memory. The bytes are borrowed and must outlive the decoding
// call.
struct PngReader {
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
};

// Cairo calls this for each next run of bytes. A run that is not fully there is an error, never a
// partial copy, so position stays within the size and the unsigned subtraction cannot wrap.
cairo_status_t ReadPngBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (r->bytes->size() - r->position < length)
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->position, length);
  r->position += length;
  return CAIRO_STATUS_SUCCESS;
}

// A path around the rectangle with elliptical corners of the given radii.
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
  // A radius is held to half the side, so two corners meet but do not overlap: a width of 10 with
  // rx 8 uses 5.
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  // A zero radius must not reach cairo_scale below, as a scale of zero puts the context into an
  // error state.
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  // Corner centres clockwise from the top right, each with its starting angle. Cairo's y axis
  // points down, so -M_PI / 2 is straight up.
  struct Corner {
    double cx, cy, from;
  } corners[] = {{x + w - rx, y + ry, -M_PI / 2},
                 {x + w - rx, y + h - ry, 0},
                 {x + rx, y + h - ry, M_PI / 2},
                 {x + rx, y + ry, M_PI}};
  for (const Corner& c : corners) {
    // A unit circle scaled by rx and ry gives the elliptical arc, and cairo_arc joins it to the
    // previous one with the straight side. The restore comes before any stroke, so the pen is not
    // stretched; the path itself survives it.
    cairo_save(cr);
    cairo_translate(cr, c.cx, c.cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, c.from, c.from + M_PI / 2);
    cairo_restore(cr);
  }
  cairo_close_path(cr);
}

// The caller frees the description.
PangoFontDescription* Describe(const FontSpec& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, HostFontFamily(font.face).c_str());
  // An absolute size counts in device units, not points, so a size of 12 is 12 pixels whatever the
  // resolution pango assumes.
  pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
  pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// A layout for the text in the font; the caller unrefs it.
PangoLayout* MakeLayout(PangoContext* context, const std::u16string& text, const FontSpec& font) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* d = Describe(font);
  pango_layout_set_font_description(layout, d);
  // The layout keeps its own copy of the description.
  pango_font_description_free(d);
  std::string utf8 = ToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes over the attribute and the layout takes its own reference to the list, so the
    // list is the one thing to release here.
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}

void UseCrispText(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  // Hinted metrics round glyph advances to whole pixels, which keeps letter spacing even.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

}  // namespace

CairoImage::~CairoImage() {
  // The image owns the surface it was constructed with; DecodePng hands it over.
  cairo_surface_destroy(surface_);
}

int CairoImage::Width() const {
  return cairo_image_surface_get_width(surface_);
}

int CairoImage::Height() const {
  return cairo_image_surface_get_height(surface_);
}

std::unique_ptr<CairoImage> DecodePng(const std::vector<uint8_t>& png) {
  PngReader reader{&png, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPngBytes, &reader);
  // Cairo reports failure through a surface in an error state, not a null pointer, so the failed
  // one is destroyed as well.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return std::make_unique<CairoImage>(s);
}

std::string HostFontFamily(const std::u16string& face) {
  if (face.empty() || face == u"微软雅黑" || face == u"Microsoft YaHei")
    return "WenQuanYi Micro Hei";
  return ToUtf8(face);
}

Size MeasureTextLine(const std::u16string& text, const FontSpec& font) {
  // One context for the process's measuring, on the UI thread.
  static PangoContext* context = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    UseCrispText(c);
    return c;
  }();
  PangoLayout* layout = MakeLayout(context, text, font);
  int w = 0;
  int h = 0;
  // No width is set on this layout, so the text is neither wrapped nor shortened.
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return {w, h};
}

void CairoCanvas::SetColor(Color c) {
  cairo_set_source_rgba(cr_, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0,
                        AlphaOf(c) / 255.0);
}

void CairoCanvas::PushClip(const Rect& r, int radiusX, int radiusY) {
  // This save stays open until PopClip restores it, so the calls must pair up, innermost first.
  // Cairo intersects a new clip with the current one: a nested clip can only narrow the area.
  cairo_save(cr_);
  cairo_new_path(cr_);
  RoundRectPath(cr_, r.left, r.top, r.Width(), r.Height(), radiusX, radiusY);
  cairo_clip(cr_);
}

void CairoCanvas::PopClip() {
  cairo_restore(cr_);
}

void CairoCanvas::FillRect(const Rect& r, Color color) {
  SetColor(color);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_fill(cr_);
}

void CairoCanvas::FillRoundRect(const Rect& r, int radiusX, int radiusY, Color color) {
  SetColor(color);
  cairo_new_path(cr_);
  RoundRectPath(cr_, r.left, r.top, r.Width(), r.Height(), radiusX, radiusY);
  cairo_fill(cr_);
}

void CairoCanvas::StrokeRect(const Rect& r, int width, Color color) {
  if (width <= 0)
    return;
  SetColor(color);
  cairo_new_path(cr_);
  // Cairo centres a line on its path, so the path moves in by half the width. With a side from 0
  // to 10 and width 2 it runs from 1 to 9, and the line covers 0 to 2 and 8 to 10.
  double half = width / 2.0;
  cairo_rectangle(cr_, r.left + half, r.top + half, r.Width() - width, r.Height() - width);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

void CairoCanvas::StrokeRoundRect(const Rect& r, double grow, int radiusX, int radiusY,
                                  double width, Color color) {
  SetColor(color);
  cairo_new_path(cr_);
  // A positive grow moves the path outwards on every side and a negative one inwards. Rounded
  // corners change by the same amount and keep their centres; square corners stay square.
  RoundRectPath(cr_, r.left - grow, r.top - grow, r.Width() + 2 * grow, r.Height() + 2 * grow,
                radiusX > 0 ? radiusX + grow : 0, radiusY > 0 ? radiusY + grow : 0);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

void CairoCanvas::DrawPart(cairo_surface_t* surface, double sx, double sy, double sw, double sh,
                           double dx, double dy, double dw, double dh, uint8_t alpha) {
  // Empty pieces of a nine-part image end here, before the divisions by sw and sh.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
    return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  // The paint below fills the whole clip, so without this one the padded edge pixels would spread
  // past the destination.
  cairo_rectangle(cr_, dx, dy, dw, dh);
  cairo_clip(cr_);
  // Moving before scaling keeps dx and dy in canvas units. A 10-pixel source drawn 30 wide then
  // gets a scale of 3.
  cairo_translate(cr_, dx, dy);
  cairo_scale(cr_, dw / sw, dh / sh);
  // Only the source part: a sub-surface keeps neighbouring pixels out of the filtering.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
  cairo_set_source_surface(cr_, part, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr_);
  // Padding repeats the border pixels for the filter; otherwise it would blend in transparency and
  // leave seams between the nine pieces.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr_, alpha / 255.0);
  // The pattern holds its own reference to the part until the restore drops it as the source.
  cairo_surface_destroy(part);
  cairo_restore(cr_);
}

void CairoCanvas::DrawImage(const Image& image, const Rect& dest, const Rect& source,
                            const Rect& corners, const Rect& destCorners, uint8_t alpha) {
  // The cast is unchecked: the image must be a CairoImage.
  cairo_surface_t* surface = static_cast<const CairoImage&>(image).Surface();
  if (corners == Rect{}) {
    DrawPart(surface, source.left, source.top, source.Width(), source.Height(), dest.left, dest.top,
             dest.Width(), dest.Height(), alpha);
    return;
  }
  // The grid holds four cut positions per axis, and piece i lies between cuts i and i + 1.
  const NineGrid grid = SplitNineGrid(dest, source, corners, destCorners);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      DrawPart(surface, grid.sx[col], grid.sy[row], grid.sx[col + 1] - grid.sx[col],
               grid.sy[row + 1] - grid.sy[row], grid.dx[col], grid.dy[row],
               grid.dx[col + 1] - grid.dx[col], grid.dy[row + 1] - grid.dy[row], alpha);
    }
  }
}

void CairoCanvas::DrawText(const std::u16string& text, const Rect& rect, const FontSpec& font,
                           Color color, uint32_t format) {
  if (text.empty() || rect.IsEmpty())
    return;
  PangoContext* context = pango_cairo_create_context(cr_);
  UseCrispText(context);
  PangoLayout* layout = MakeLayout(context, text, font);
  // Wrapping, the ellipsis and alignment all work against this width, so it is set before the
  // height is measured.
  pango_layout_set_width(layout, rect.Width() * PANGO_SCALE);
  if (format & kWordBreak) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(layout, (format & kAlignCenter)  ? PANGO_ALIGN_CENTER
                                     : (format & kAlignRight) ? PANGO_ALIGN_RIGHT
                                                              : PANGO_ALIGN_LEFT);
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  double y = rect.top;
  if (format & kAlignVCenter) {
    // Text taller than the rectangle gets a negative offset here and loses the same amount at both
    // ends to the clip.
    y = rect.top + (rect.Height() - h) / 2.0;
  } else if (format & kAlignBottom) {
    y = rect.bottom - h;
  }
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(cr_);
  SetColor(color);
  // The top goes to a whole pixel to keep the text sharp: a rectangle from 10 to 40 with text 17
  // high gives 16.5, drawn at 17.
  cairo_move_to(cr_, rect.left, std::floor(y + 0.5));
  pango_cairo_update_context(cr_, context);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
  g_object_unref(context);
}

}  // namespace lwp::kit
