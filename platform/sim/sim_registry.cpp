// HKEY_LOCAL_MACHINE as an in-memory tree: names compare ignoring case and keep their case,
// values keep their type and bytes exactly, and key handles allow only the rights they were
// opened with.
#include <algorithm>

#include "platform/sim/sim_internal.h"
#include "text/utf16_bytes.h"

namespace lwp {

namespace {
// Keeps registry keys as a tree of nodes and serves it in two ways. SimRegistry opens or creates
// keys as the Windows calls do and returns Key handles, which check their rights on each
// operation; the SimMachine methods at the end read and change the same tree directly, without
// rights or recorded calls. A node is owned by its parent's children list, and handles point to it
// without owning it, so a deleted node moves to deletedKeys_ and is marked removed. Tree access is
// guarded by the machine's mu_.
bool RegistryOrder(const std::shared_ptr<SimRegNode>& a, const std::u16string& upperName) {
  return UpperCase(a->name) < upperName;
}
}  // namespace

SimRegNode* SimRegNode::Child(const std::u16string& childName) const {
  // Compares each child in turn; the pointer returned stays owned by this node.
  for (const auto& c : children)
    if (SameName(c->name, childName))
      return c.get();
  return nullptr;
}

// Does not look for an existing child of that name: callers ask Child first, or the key would
// appear twice.
SimRegNode* SimRegNode::AddChild(const std::u16string& childName) {
  auto node = std::make_shared<SimRegNode>();
  node->name = childName;
  node->parent = this;
  std::u16string upper = UpperCase(childName);
  // Children stay sorted by upper-case name, which sets the order EnumKey reports. Adding Beta
  // between Alpha and gamma puts it at index 1. RegistryOrder folds only the node's name, so the
  // name searched for must be folded already.
  auto at = std::lower_bound(children.begin(), children.end(), upper, RegistryOrder);
  return children.insert(at, node)->get();
}

// The pointer leads into the values vector and holds until a value is added or erased.
SimRegValue* SimRegNode::Value(const std::u16string& valueName) {
  for (SimRegValue& v : values)
    if (SameName(v.name, valueName))
      return &v;
  return nullptr;
}

// --- key handles --------------------------------------------------------------------------------

class SimRegistry::Key : public RegKey {
 public:
  Key(SimRegistry* registry, SimRegNode* node, uint32_t rights, std::u16string path)
      : registry_(registry), m_(registry->m_), node_(node), rights_(rights), path_(Utf8(path)) {
    // Takes no lock: OpenKey holds it while it builds the handle. The entry marks the node as in
    // use until the destructor removes it.
    registry_->openKeys_.insert(node_);
  }
  ~Key() override {
    std::lock_guard lock(m_.mu_);
    // Erasing through the iterator removes one entry, this handle's own; erasing by value would
    // also drop those of other handles on the same node.
    registry_->openKeys_.erase(registry_->openKeys_.find(node_));
  }

  Result<ValueQuery> QueryValue(const std::u16string& name,
                                std::optional<uint32_t> bufferBytes) override {
    m_.Record("RegQueryValueEx",
              {path_, Utf8(name), bufferBytes ? std::to_string(*bufferBytes) : "-"});
    std::lock_guard lock(m_.mu_);
    if (WinError e = Check(win::KEY_QUERY_VALUE_))
      return Fail(e);
    SimRegValue* v = node_->Value(name);
    if (!v)
      return Fail(win::ERROR_FILE_NOT_FOUND_);
    ValueQuery q;
    q.type = v->type;
    q.size = uint32_t(v->data.size());
    // Without a buffer size only type and size are answered. A buffer too small is a success with
    // moreData set: for 10 bytes of data and room for 4, size is 10 and data stays empty.
    if (bufferBytes) {
      if (*bufferBytes < q.size)
        q.moreData = true;
      else
        q.data = v->data;
    }
    return q;
  }

  Result<> SetValue(const std::u16string& name, uint32_t type, const uint8_t* data,
                    uint32_t size) override {
    m_.Record("RegSetValueEx", {path_, Utf8(name), std::to_string(type), std::to_string(size)});
    std::lock_guard lock(m_.mu_);
    if (WinError e = m_.Failing("RegSetValueEx"))
      return Fail(e);
    if (WinError e = Check(win::KEY_SET_VALUE_))
      return Fail(e);
    // A null pointer is allowed with size 0, which stores an empty value.
    if (size && !data)
      return Fail(win::ERROR_INVALID_PARAMETER_);
    SimRegValue* v = node_->Value(name);
    if (!v) {
      node_->values.push_back(SimRegValue{name, type, {}});
      v = &node_->values.back();
    }
    // An existing value keeps the spelling of its name; only type and bytes are replaced.
    v->type = type;
    v->data.assign(data, data + size);
    return {};
  }

  Result<> DeleteValue(const std::u16string& name) override {
    m_.Record("RegDeleteValue", {path_, Utf8(name)});
    std::lock_guard lock(m_.mu_);
    // Once the machine is switched off this fails with ERROR_NOT_READY_, before rights are looked
    // at.
    if (WinError e = m_.OffError())
      return Fail(e);
    if (WinError e = Check(win::KEY_SET_VALUE_))
      return Fail(e);
    auto& values = node_->values;
    for (auto it = values.begin(); it != values.end(); ++it)
      if (SameName(it->name, name)) {
        values.erase(it);
        return {};
      }
    return Fail(win::ERROR_FILE_NOT_FOUND_);
  }

  Result<std::optional<std::u16string>> EnumKey(uint32_t index, uint32_t nameRoom) override {
    m_.Record("RegEnumKeyEx", {path_, std::to_string(index), std::to_string(nameRoom)});
    std::lock_guard lock(m_.mu_);
    if (WinError e = Check(win::KEY_ENUMERATE_SUB_KEYS_))
      return Fail(e);
    // An index past the end is a success without a name, which tells the caller that the listing
    // is complete. Indexes follow the live list, so deleting a key shifts those after it.
    if (index >= node_->children.size())
      return std::optional<std::u16string>();
    const std::u16string& name = node_->children[index]->name;
    // The room includes the terminating null: a name of 5 characters needs 6.
    if (name.size() + 1 > nameRoom)
      return Fail(win::ERROR_MORE_DATA_);
    return std::optional<std::u16string>(name);
  }

  Result<> DeleteKey() override {
    m_.Record("NtDeleteKey", {path_});
    std::lock_guard lock(m_.mu_);
    if (WinError e = m_.Failing("NtDeleteKey"))
      return Fail(e);
    if (WinError e = Check(kDeleteAccess))
      return Fail(e);
    // A hive's root goes only by unloading it, and a key with subkeys not at all.
    SimRegNode* parent = node_->parent;
    // A node without a parent is HKEY_LOCAL_MACHINE itself.
    if (!parent || parent == registry_->hklm_.get() || !node_->children.empty())
      return Fail(win::ERROR_ACCESS_DENIED_);
    auto& siblings = parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
      if (it->get() == node_) {
        // Must come before the erase, which could otherwise free the node while this and other
        // handles still point to it.
        registry_->deletedKeys_.push_back(*it);
        siblings.erase(it);
        break;
      }
    // From here on Check answers ERROR_KEY_DELETED_ on every handle to this node.
    node_->removed = true;
    node_->parent = nullptr;
    return {};
  }

  Result<> Flush() override {
    m_.Record("RegFlushKey", {path_});
    std::lock_guard lock(m_.mu_);
    if (WinError e = m_.Failing("RegFlushKey"))
      return Fail(e);
    if (WinError e = Check(win::KEY_QUERY_VALUE_))
      return Fail(e);
    // Writes the whole hive that holds the key, not the key alone.
    return ResultOfCode(registry_->FlushHiveHolding(node_));
  }

 private:
  // The order decides which error shows: a failure set for the call first, then a deleted key,
  // then a missing right.
  WinError Check(uint32_t right) const {
    if (WinError e = m_.FailingThisCall())
      return e;
    if (node_->removed)
      return simerr::ERROR_KEY_DELETED_;
    return (rights_ & right) ? 0 : win::ERROR_ACCESS_DENIED_;
  }

  SimRegistry* registry_;
  SimMachine& m_;
  SimRegNode* node_;  // kept alive: a hive with open keys is never unloaded
  // Fixed when the key is opened; a privilege enabled or disabled later does not change it.
  uint32_t rights_;
  std::string path_;
};

SimRegistry::SimRegistry(SimMachine& machine) : m_(machine) {
  hklm_ = std::make_shared<SimRegNode>();
  hklm_->name = u"HKEY_LOCAL_MACHINE";
}

SimRegistry::~SimRegistry() = default;

// Walks down from HKEY_LOCAL_MACHINE and gives null at the first missing part. It ignores
// denyOpen, so the keys below a denied one can still be found.
SimRegNode* SimRegistry::FindKey(const std::u16string& path) const {
  SimRegNode* node = hklm_.get();
  for (const std::u16string& part : SplitPath(path)) {
    node = node->Child(part);
    if (!node)
      return nullptr;
  }
  return node;
}

// Existing parts are passed through even if denied; denyOpen counts only on a key that would get a
// new child. The error is written only when null is returned.
SimRegNode* SimRegistry::MakeKey(const std::u16string& path, WinError* error) {
  SimRegNode* node = hklm_.get();
  for (const std::u16string& part : SplitPath(path)) {
    SimRegNode* child = node->Child(part);
    if (!child) {
      // Nothing is created directly under HKEY_LOCAL_MACHINE: its keys are hives.
      if (node == hklm_.get() || node->denyOpen) {
        *error = win::ERROR_ACCESS_DENIED_;
        return nullptr;
      }
      child = node->AddChild(part);
    }
    node = child;
  }
  return node;
}

// The rights a key handle gets: those asked (generic rights mapped to key rights), and with
// REG_OPTION_BACKUP_RESTORE the read rights of an enabled SeBackupPrivilege and the write rights
// of an enabled SeRestorePrivilege, whatever was asked.
uint32_t SimRegistry::GrantedRights(uint32_t options, uint32_t samDesired) const {
  // Nothing is refused here. A right that was not granted shows up later, when Check fails for the
  // operation that needs it.
  uint32_t rights = samDesired;
  if (samDesired & (kMaximumAllowed | kGenericAll))
    rights |= win::KEY_ALL_ACCESS_;
  if (samDesired & (win::GENERIC_READ_ | 0x20000000 /* GENERIC_EXECUTE */))
    rights |= win::KEY_READ_;
  if (samDesired & win::GENERIC_WRITE_)
    rights |= win::KEY_WRITE_;
  if (options & win::REG_OPTION_BACKUP_RESTORE_) {
    if (m_.PrivilegeEnabled(u"SeBackupPrivilege"))
      rights |= win::KEY_READ_;
    // KEY_WRITE does not include the right to delete, so it is added for DeleteKey.
    if (m_.PrivilegeEnabled(u"SeRestorePrivilege"))
      rights |= win::KEY_WRITE_ | kDeleteAccess;
  }
  return rights;
}

Result<std::unique_ptr<RegKey>> SimRegistry::OpenKey(const char* callName,
                                                     const std::u16string& path, uint32_t options,
                                                     uint32_t samDesired, bool create) {
  SimCall call;
  call.name = callName;
  call.args = {Utf8(path), Hex32(options), Hex32(samDesired)};
  call.options = options;
  call.samDesired = samDesired;
  // Recorded before the first check, so that failed attempts appear in the call list too.
  m_.Record(std::move(call));
  if (WinError e = m_.Failing(callName))
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  // Paths are relative to HKEY_LOCAL_MACHINE and must not start with a backslash.
  if (!path.empty() && path[0] == u'\\')
    return Fail(simerr::ERROR_BAD_PATHNAME_);
  SimRegNode* node = FindKey(path);
  if (!node && !create)
    return Fail(win::ERROR_FILE_NOT_FOUND_);
  if (!node) {
    WinError error = 0;
    node = MakeKey(path, &error);
    if (!node)
      return Fail(error);
  }
  // Backup and restore privileges do not get past denyOpen, since it is checked before the rights
  // are worked out.
  if (node->denyOpen)
    return Fail(win::ERROR_ACCESS_DENIED_);
  return std::unique_ptr<RegKey>(
      std::make_unique<Key>(this, node, GrantedRights(options, samDesired), path));
}

Result<std::unique_ptr<RegKey>> SimRegistry::RegOpenKeyEx(const std::u16string& path,
                                                          uint32_t options, uint32_t samDesired) {
  return OpenKey("RegOpenKeyEx", path, options, samDesired, false);
}

Result<std::unique_ptr<RegKey>> SimRegistry::RegCreateKeyEx(const std::u16string& path,
                                                            uint32_t options, uint32_t samDesired) {
  return OpenKey("RegCreateKeyEx", path, options, samDesired, true);
}

// --- content placed by tests and descriptions
// -------------------------------------------------------

bool SimMachine::CreateRegKey(const std::u16string& path) {
  std::lock_guard lock(mu_);
  // Unlike MakeKey this may add keys directly under HKEY_LOCAL_MACHINE and below denied ones.
  SimRegNode* node = registry_.hklm_.get();
  for (const std::u16string& part : SplitPath(path)) {
    SimRegNode* child = node->Child(part);
    node = child ? child : node->AddChild(part);
  }
  return true;
}

bool SimMachine::PutRegValue(const std::u16string& path, const std::u16string& name, uint32_t type,
                             const std::vector<uint8_t>& data) {
  std::lock_guard lock(mu_);
  // CreateRegKey locks mu_ again, so the mutex has to be recursive. Because the lock is held
  // throughout, FindKey below is sure to find the key.
  CreateRegKey(path);
  SimRegNode* node = registry_.FindKey(path);
  SimRegValue* v = node->Value(name);
  if (!v) {
    node->values.push_back(SimRegValue{name, type, data});
  } else {
    v->type = type;
    v->data = data;
  }
  return true;
}

bool SimMachine::PutRegString(const std::u16string& path, const std::u16string& name,
                              const std::u16string& text) {
  return PutRegValue(path, name, win::REG_SZ_, Utf16Bytes(text));
}

bool SimMachine::PutRegMultiString(const std::u16string& path, const std::u16string& name,
                                   const std::vector<std::u16string>& strings) {
  return PutRegValue(path, name, win::REG_MULTI_SZ_, MultiStringBytes(strings));
}

bool SimMachine::PutRegDword(const std::u16string& path, const std::u16string& name,
                             uint32_t value) {
  // The bytes go lowest first, as Windows stores a REG_DWORD: 258 becomes 2, 1, 0, 0.
  return PutRegValue(
      path, name, win::REG_DWORD_,
      {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

bool SimMachine::RemoveRegKey(const std::u16string& path) {
  std::lock_guard lock(mu_);
  SimRegNode* node = registry_.FindKey(path);
  // HKEY_LOCAL_MACHINE and the roots of hives cannot be removed this way; other keys go together
  // with their subkeys, which DeleteKey would refuse.
  if (!node || !node->parent || node->parent == registry_.hklm_.get())
    return false;
  // Handles still open on the tree answer that their key was deleted.
  std::vector<SimRegNode*> tree = {node};
  // The list grows while it is walked, so it is read by index; iterators would not survive the
  // push_back. Each node adds its children until the whole tree is listed.
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& child : tree[i]->children) tree.push_back(child.get());
  for (SimRegNode* gone : tree) gone->removed = true;
  auto& siblings = node->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it)
    if (it->get() == node) {
      // Keeping the top node is enough: it still owns its children, so handles anywhere in the
      // tree keep a valid node.
      registry_.deletedKeys_.push_back(*it);
      siblings.erase(it);
      break;
    }
  node->parent = nullptr;
  return true;
}

bool SimMachine::RegKeyExists(const std::u16string& path) const {
  std::lock_guard lock(mu_);
  return registry_.FindKey(path) != nullptr;
}

std::optional<SimRegValue> SimMachine::RegValue(const std::u16string& path,
                                                const std::u16string& name) const {
  std::lock_guard lock(mu_);
  SimRegNode* node = registry_.FindKey(path);
  if (!node)
    return std::nullopt;
  SimRegValue* v = node->Value(name);
  if (!v)
    return std::nullopt;
  // A copy, so it stays valid after the lock is released.
  return *v;
}

std::vector<SimRegValue> SimMachine::RegValues(const std::u16string& path) const {
  std::lock_guard lock(mu_);
  SimRegNode* node = registry_.FindKey(path);
  // A missing key and a key without values both give an empty list; RegKeyExists tells them apart.
  return node ? node->values : std::vector<SimRegValue>{};
}

std::vector<std::u16string> SimMachine::RegSubKeys(const std::u16string& path) const {
  std::lock_guard lock(mu_);
  std::vector<std::u16string> names;
  if (SimRegNode* node = registry_.FindKey(path))
    for (const auto& c : node->children) names.push_back(c->name);
  return names;
}

bool SimMachine::SetRegDenyOpen(const std::u16string& path, bool deny) {
  std::lock_guard lock(mu_);
  SimRegNode* node = registry_.FindKey(path);
  if (!node)
    return false;
  // Affects later opens of this key and new subkeys made under it through MakeKey. Handles already
  // open go on working, because Check does not look at denyOpen.
  node->denyOpen = deny;
  return true;
}

}  // namespace lwp
