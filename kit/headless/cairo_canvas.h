// The host build's Canvas: cairo for shapes and images, pango for text. The layouts' font
// "微软雅黑" is drawn with WenQuanYi Micro Hei, a CJK font from Debian's packages.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/canvas.h"

namespace lwp::kit {

class CairoImage : public Image {
 public:
  explicit CairoImage(cairo_surface_t* surface) : surface_(surface) {}
  ~CairoImage() override;
  int Width() const override;
  int Height() const override;
  cairo_surface_t* Surface() const { return surface_; }

 private:
  cairo_surface_t* surface_;
};

// A PNG file's bytes to an image; null when they do not decode.
std::unique_ptr<CairoImage> DecodePng(const std::vector<uint8_t>& png);

// The font family that stands for a layout's face name on this host.
std::string HostFontFamily(const std::u16string& face);

// The size of one line of text in the font.
Size MeasureTextLine(const std::u16string& text, const FontSpec& font);

class CairoCanvas : public Canvas {
 public:
  // Draws through the context (not owned).
  explicit CairoCanvas(cairo_t* cr) : cr_(cr) {}

  void PushClip(const Rect& rect, int radiusX, int radiusY) override;
  void PopClip() override;
  void FillRect(const Rect& rect, Color color) override;
  void FillRoundRect(const Rect& rect, int radiusX, int radiusY, Color color) override;
  void StrokeRect(const Rect& rect, int width, Color color) override;
  void StrokeRoundRect(const Rect& rect, double grow, int radiusX, int radiusY, double width,
                       Color color) override;
  void DrawImage(const Image& image, const Rect& dest, const Rect& source, const Rect& corners,
                 const Rect& destCorners, uint8_t alpha) override;
  void DrawText(const std::u16string& text, const Rect& rect, const FontSpec& font, Color color,
                uint32_t format) override;

 private:
  void SetColor(Color color);
  void DrawPart(cairo_surface_t* surface, double sx, double sy, double sw, double sh, double dx,
                double dy, double dw, double dh, uint8_t alpha);

  cairo_t* cr_;
};

}  // namespace lwp::kit
