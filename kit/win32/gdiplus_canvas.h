// The Windows backend's Canvas: GDI+ drawing into a 32-bit premultiplied bitmap, which the
// backend then shows with UpdateLayeredWindow (so round corners and shadows keep their alpha).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/canvas.h"
#include "kit/win32/win32_headers.h"

namespace lwp::kit {

// A decoded skin image, kept as a premultiplied ARGB bitmap that owns its pixels.
class GdiplusImage : public Image {
 public:
  explicit GdiplusImage(std::unique_ptr<Gdiplus::Bitmap> bitmap) : bitmap_(std::move(bitmap)) {}
  int Width() const override { return int(bitmap_->GetWidth()); }
  int Height() const override { return int(bitmap_->GetHeight()); }
  Gdiplus::Bitmap* Bitmap() const { return bitmap_.get(); }

 private:
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
};

// Decodes PNG bytes; null when they are not an image GDI+ reads.
std::unique_ptr<Image> DecodePng(const std::vector<uint8_t>& png);

// The font family for a layout's face name: the face itself when the system has it, else the
// first CJK face found, else the generic sans serif, so Chinese texts never turn into boxes.
const Gdiplus::FontFamily& FamilyFor(const std::u16string& face);
std::unique_ptr<Gdiplus::Font> MakeFont(const FontSpec& fontSpec);
// The size of one line of text in the font.
Size MeasureTextWith(Gdiplus::Graphics& graphics, const std::u16string& text,
                     const FontSpec& fontSpec);

class GdiplusCanvas : public Canvas {
 public:
  explicit GdiplusCanvas(Gdiplus::Graphics& graphics);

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
  Gdiplus::Graphics& g_;
  std::vector<Gdiplus::GraphicsState> states_;
};

}  // namespace lwp::kit
