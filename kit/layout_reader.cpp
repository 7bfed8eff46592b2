/*
 * Turns the XML text of a skin window into a WindowLayout: the window's settings and its tree of
 * controls. ReadLayout checks the nesting depth, parses the text and hands the root element to
 * Reader, which takes the window's attributes first and then its child elements, building controls
 * recursively through CreateControl. Details that cannot be used are noted in the caller's problem
 * list and skipped. Text that is too deep or does not parse, a root element other than Window, or
 * a window without a usable control gives no layout at all.
 */
#include <tinyxml.h>

#include "kit/controls.h"
#include "kit/layouts.h"
#include "kit/progress.h"
#include "kit/window_layout.h"
#include "text/xml_depth.h"
#include "text/wide.h"
#include "text/xml_text.h"

namespace lwp::kit {

namespace {

// Deeper than any window of a skin nests its controls.
constexpr size_t kMaxLayoutDepth = 64;

class Reader {
 public:
  explicit Reader(std::vector<std::u16string>* problems) : problems_(problems) {}

  // The list may be null: the notes are then dropped and reading goes on in the same way.
  void Note(const std::u16string& what) {
    if (problems_)
      problems_->push_back(what);
  }

  bool ReadWindow(const TiXmlElement& window, WindowLayout& layout) {
    for (const TiXmlAttribute* a = window.FirstAttribute(); a; a = a->Next()) {
      std::u16string name = FromUtf8(a->Name());
      std::u16string value = FromUtf8(a->Value());
      if (!WindowAttribute(name, value, layout))
        Note(u"Window " + name + u"=\"" + value + u"\"");
    }
    for (const TiXmlElement* e = window.FirstChildElement(); e; e = e->NextSiblingElement()) {
      std::u16string element = FromUtf8(e->Value());
      if (element == u"Font") {
        ReadFont(*e, layout);
      } else if (element == u"ScrollBar") {
        ReadScrollBar(*e, layout.scrollBar);
      } else if (!layout.root) {
        // An unknown element gives null here, so the root stays empty and the next element gets
        // its turn: an unknown one followed by a VerticalLayout ends with the VerticalLayout as
        // root.
        layout.root = ReadControl(*e);
      } else {
        Note(u"second root element " + element);
      }
    }
    return layout.root != nullptr;
  }

 private:
  // Answers false both for an unknown name and for a value that does not fit. A field is assigned
  // only after its value has parsed, so a refused attribute leaves the layout as it was.
  bool WindowAttribute(const std::u16string& name, const std::u16string& value,
                       WindowLayout& layout) {
    if (name == u"size" || name == u"mininfo" || name == u"maxinfo") {
      auto s = ParseSize(value);
      if (!s)
        return false;
      (name == u"size" ? layout.size : name == u"mininfo" ? layout.minSize : layout.maxSize) = *s;
    } else if (name == u"caption") {
      auto r = ParseRect(value);
      if (!r)
        return false;
      layout.caption = *r;
      layout.hasCaption = true;
    } else if (name == u"roundcorner") {
      auto s = ParseSize(value);
      if (!s)
        return false;
      layout.roundCorner = *s;
    } else if (name == u"shadowsize") {
      auto v = ParseIntList(value);
      if (!v || v->empty() || v->size() > 2)
        return false;
      // A single number serves both axes: 4 alone becomes {4, 4}, while 4 and 8 become {4, 8}.
      layout.shadow.size = {(*v)[0], v->size() == 2 ? (*v)[1] : (*v)[0]};
    } else if (name == u"shadowcolor" || name == u"bkcolor" || name == u"textcolor") {
      auto c = ParseColor(value);
      if (!c)
        return false;
      (name == u"shadowcolor" ? layout.shadow.color
       : name == u"bkcolor"   ? layout.bkColor
                              : layout.textColor) = *c;
    } else if (name == u"shadowdarkness") {
      auto v = ParseIntList(value);
      if (!v || v->size() != 1 || (*v)[0] < 0 || (*v)[0] > 255)
        return false;
      layout.shadow.darkness = (*v)[0];
    } else {
      return false;
    }
    return true;
  }

  // Attributes come in any order, so they are gathered in a local font and stored only once the id
  // is known. A bad id or size loses the whole font; a bad flag or an unknown attribute is noted
  // and the rest still counts.
  void ReadFont(const TiXmlElement& e, WindowLayout& layout) {
    FontSpec font;
    // Negative ids are refused below, so -1 after the loop means that no id was given.
    int id = -1;
    bool isDefault = false;
    bool ok = true;
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next()) {
      std::u16string name = FromUtf8(a->Name());
      std::u16string value = FromUtf8(a->Value());
      if (name == u"name") {
        font.face = value;
      } else if (name == u"id" || name == u"size") {
        auto v = ParseIntList(value);
        if (!v || v->size() != 1 || (*v)[0] < 0) {
          ok = false;
          Note(u"Font " + name + u"=\"" + value + u"\"");
          continue;
        }
        (name == u"id" ? id : font.size) = (*v)[0];
      } else if (name == u"bold" || name == u"italic" || name == u"underline" ||
                 name == u"default") {
        auto b = ParseBool(value);
        if (!b) {
          Note(u"Font " + name + u"=\"" + value + u"\"");
          continue;
        }
        (name == u"bold"        ? font.bold
         : name == u"italic"    ? font.italic
         : name == u"underline" ? font.underline
                                : isDefault) = *b;
      } else {
        Note(u"Font " + name);
      }
    }
    if (!ok || id < 0) {
      Note(u"Font without a usable id");
      return;
    }
    // A repeated id replaces the earlier font, and when several fonts claim to be the default, the
    // last one read wins.
    layout.fonts[id] = font;
    if (isDefault)
      layout.defaultFont = id;
  }

  void ReadScrollBar(const TiXmlElement& e, ScrollBarStyle& style) {
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next()) {
      std::u16string name = FromUtf8(a->Name());
      std::u16string value = FromUtf8(a->Value());
      // Stays false for a name that matches no branch, so unknown attributes are noted just like
      // bad values.
      bool ok = false;
      if (name == u"width") {
        auto v = ParseIntList(value);
        ok = v && v->size() == 1 && (*v)[0] >= 0;
        if (ok)
          style.width = (*v)[0];
      } else if (name == u"thumbimage") {
        auto ref = ParseImageRef(value);
        ok = ref.has_value();
        if (ok)
          style.thumb = *ref;
      } else if (name == u"showbuttons") {
        auto b = ParseBool(value);
        ok = b.has_value();
        if (ok)
          style.showButtons = *b;
      }
      if (!ok)
        Note(u"ScrollBar " + name + u"=\"" + value + u"\"");
    }
  }

  // Calls itself for each child, so its stack use grows with the nesting, which the depth check in
  // ReadLayout keeps bounded. An unknown element is dropped together with everything inside it,
  // because its children are never visited.
  std::unique_ptr<Control> ReadControl(const TiXmlElement& e) {
    std::u16string element = FromUtf8(e.Value());
    std::unique_ptr<Control> control = CreateControl(element);
    if (!control) {
      Note(u"unknown element " + element);
      return nullptr;
    }
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next()) {
      std::u16string name = FromUtf8(a->Name());
      std::u16string value = FromUtf8(a->Value());
      // A refused attribute costs only itself: the control stays, with the attributes it did
      // accept.
      if (!control->SetAttribute(name, value))
        Note(element + u" " + name + u"=\"" + value + u"\"");
    }
    const TiXmlElement* child = e.FirstChildElement();
    if (child) {
      // Children need Container's Add. A control of another class is kept, but the elements inside
      // it are left out.
      auto* container = dynamic_cast<Container*>(control.get());
      if (!container) {
        Note(element + u" cannot hold controls");
        return control;
      }
      for (; child; child = child->NextSiblingElement()) {
        // A child that could not be created is skipped and its siblings still join in document
        // order, the order in which layouts place them.
        if (auto c = ReadControl(*child))
          container->Add(std::move(c));
      }
    }
    return control;
  }

  std::vector<std::u16string>* problems_;
};

}  // namespace

// The match is exact, upper and lower case included, and null means the name is unknown. A new
// control class needs an entry here before a layout can use it.
std::unique_ptr<Control> CreateControl(std::u16string_view element) {
  if (element == u"Control")
    return std::make_unique<Control>();
  if (element == u"VerticalLayout")
    return std::make_unique<VerticalLayout>();
  if (element == u"HorizontalLayout")
    return std::make_unique<HorizontalLayout>();
  if (element == u"Label")
    return std::make_unique<Label>();
  if (element == u"Text")
    return std::make_unique<Text>();
  if (element == u"Button")
    return std::make_unique<Button>();
  if (element == u"Combo")
    return std::make_unique<Combo>();
  if (element == u"ListLabelElement")
    return std::make_unique<ListLabelElement>();
  if (element == u"Progress")
    return std::make_unique<Progress>();
  return nullptr;
}

std::optional<WindowLayout> ReadLayout(std::string_view xml,
                                       std::vector<std::u16string>* problems) {
  // A skin's windows nest a dozen levels; a deeper layout would take the parser's stack.
  if (!XmlNestsAtMost(xml, kMaxLayoutDepth)) {
    if (problems)
      problems->push_back(u"the layout nests its elements too deeply");
    return std::nullopt;
  }
  TiXmlDocument document;
  std::string text = XmlParserText(xml);
  // UTF-8 is forced instead of left to the parser's detection, to agree with the FromUtf8 calls
  // that later read names and values.
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    if (problems)
      problems->push_back(FromUtf8(document.ErrorDesc()));
    return std::nullopt;
  }
  const TiXmlElement* window = document.RootElement();
  // The string_view makes this compare characters; two plain char pointers would be compared by
  // address.
  if (!window || std::string_view(window->Value()) != "Window")
    return std::nullopt;
  WindowLayout layout;
  Reader reader(problems);
  if (!reader.ReadWindow(*window, layout))
    return std::nullopt;
  return layout;
}

}  // namespace lwp::kit
