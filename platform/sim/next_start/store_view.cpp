/*
 * Copies the objects of a BCD hive file into maps and answers lookups from the copy. ReadStoreView
 * walks the Objects key with hivex and keeps each object's type and raw element bytes; Element
 * finds one element, and Text and Ids decode its bytes on demand. Keys are lowered when stored and
 * again when looked up, so the letter case of a GUID or an element number does not matter. An
 * object without a description or elements is still kept.
 */
#include "platform/sim/next_start/store_view.h"

#include "platform/sim/hive_file.h"
#include "text/ascii.h"
#include "text/utf16_bytes.h"

namespace lwp::nextstart {

namespace {

using hivefile::Children;
using hivefile::NodeName;
using hivefile::ValueBytes;

// A REG_MULTI_SZ list's strings (a text is a list of one), each unit above 0x7F kept as '?':
// the boot manager compares them as ASCII.
std::vector<std::string> Utf16Strings(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> out;
  for (const std::u16string& text : MultiStringsOfBytes(bytes)) {
    std::string ascii;
    for (char16_t unit : text) ascii += unit < 0x80 ? char(unit) : '?';
    out.push_back(std::move(ascii));
  }
  return out;
}

}  // namespace

const std::vector<uint8_t>* StoreObjectView::Element(const std::string& number) const {
  auto it = elements.find(AsciiLower(number));
  return it == elements.end() ? nullptr : &it->second;
}

// None means the element is absent; an element that holds no string gives an empty text, so a
// caller can tell the two apart.
std::optional<std::string> StoreObjectView::Text(const std::string& number) const {
  const std::vector<uint8_t>* bytes = Element(number);
  if (!bytes)
    return std::nullopt;
  std::vector<std::string> strings = Utf16Strings(*bytes);
  return strings.empty() ? std::string() : strings.front();
}

std::vector<std::string> StoreObjectView::Ids(const std::string& number) const {
  const std::vector<uint8_t>* bytes = Element(number);
  if (!bytes)
    return {};
  std::vector<std::string> ids;
  for (const std::string& s : Utf16Strings(*bytes)) ids.push_back(AsciiLower(s));
  return ids;
}

const StoreObjectView* StoreView::Object(const std::string& id) const {
  auto it = objects.find(AsciiLower(id));
  return it == objects.end() ? nullptr : &it->second;
}

std::optional<StoreView> ReadStoreView(const std::string& hostFile) {
  hivefile::Hive hive = hivefile::Open(hostFile);
  if (!hive)
    return std::nullopt;
  hive_h* h = hive.get();
  hive_node_h objects = hivex_node_get_child(h, hivex_root(h), "Objects");
  if (!objects)
    return std::nullopt;
  StoreView store;
  for (hive_node_h object : Children(h, objects)) {
    StoreObjectView view;
    if (hive_node_h description = hivex_node_get_child(h, object, "Description"))
      if (auto type = ValueBytes(h, description, "Type"); type && type->size() == 4)
        view.type =
            uint32_t((*type)[0] | (*type)[1] << 8 | (*type)[2] << 16 | uint32_t((*type)[3]) << 24);
    if (hive_node_h elements = hivex_node_get_child(h, object, "Elements"))
      for (hive_node_h element : Children(h, elements))
        if (auto data = ValueBytes(h, element, "Element"))
          view.elements[AsciiLower(NodeName(h, element))] = std::move(*data);
    store.objects[AsciiLower(NodeName(h, object))] = std::move(view);
  }
  return store;
}

}  // namespace lwp::nextstart
