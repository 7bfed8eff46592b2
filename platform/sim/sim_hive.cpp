// Hives: RegLoadKey reads a real regf file through hivex into the tree, and RegUnLoadKey or
// RegFlushKey (or the machine's own FlushHive) writes the tree back into that file, keeping the
// file's root key and every value's type and bytes. Between those writes the file is what a
// power cut leaves: RevertHivesToFiles reads every loaded hive's tree back from it.
#include <hivex.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/sim/sim_internal.h"
#include "text/wide.h"

namespace lwp {

namespace {

// Every hivex failure while opening, rebuilding or committing a hive file for writing comes back
// as this one code, since hivex's own errors have no registry counterpart here.
constexpr WinError kRegistryIoFailed = 1016;  // ERROR_REGISTRY_IO_FAILED

// Copies one hivex key into `into`, values first and then each subkey by recursion. hivex hands
// back zero-terminated arrays and strings that the caller must free, so every path out frees what
// it got. A false result leaves `into` partly filled; ReadHiveFile then drops the whole tree.
bool ReadNode(hive_h* h, hive_node_h node, SimRegNode* into) {
  errno = 0;
  hive_value_h* values = hivex_node_values(h, node);
  if (!values)
    return false;
  bool ok = true;
  for (size_t i = 0; ok && values[i]; ++i) {
    char* key = hivex_value_key(h, values[i]);
    hive_type type;
    size_t len = 0;
    char* data = hivex_value_value(h, values[i], &type, &len);
    if (!key || !data) {
      ok = false;
    } else {
      SimRegValue v;
      v.name = FromUtf8(key);
      v.type = uint32_t(type);
      v.data.assign(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + len);
      into->values.push_back(std::move(v));
    }
    // Runs on the failing path too: one of the two may be null, which free accepts.
    free(key);
    free(data);
  }
  free(values);
  if (!ok)
    return false;
  hive_node_h* children = hivex_node_children(h, node);
  if (!children)
    return false;
  for (size_t i = 0; ok && children[i]; ++i) {
    char* name = hivex_node_name(h, children[i]);
    if (!name) {
      ok = false;
      break;
    }
    SimRegNode* child = into->AddChild(FromUtf8(name));
    free(name);
    ok = ReadNode(h, children[i], child);
  }
  free(children);
  return ok;
}

// Replaces all the values of `node` in one hivex call; an empty list clears them.
bool WriteValues(hive_h* h, hive_node_h node, const SimRegNode& from) {
  std::vector<std::string> keys;
  keys.reserve(from.values.size());
  std::vector<hive_set_value> values;
  // All names are converted before any pointer to them is taken. Growing `keys` later could move
  // the strings and leave `s.key` dangling.
  for (const SimRegValue& v : from.values) keys.push_back(Utf8(v.name));
  for (size_t i = 0; i < from.values.size(); ++i) {
    const SimRegValue& v = from.values[i];
    hive_set_value s;
    s.key = keys[i].data();
    s.t = hive_type(v.type);
    s.len = v.data.size();
    s.value = const_cast<char*>(reinterpret_cast<const char*>(v.data.data()));
    values.push_back(s);
  }
  return hivex_node_set_values(h, node, values.size(), values.data(), 0) == 0;
}

// Adds the subtree parent first, because hivex needs the handle of the made key for its values and
// children. It stops at the first failure with the hive half built, which does no harm on disk as
// WriteHiveTree then skips the commit.
bool WriteChildren(hive_h* h, hive_node_h node, const SimRegNode& from) {
  for (const auto& child : from.children) {
    hive_node_h made = hivex_node_add_child(h, node, Utf8(child->name).c_str());
    if (!made || !WriteValues(h, made, *child) || !WriteChildren(h, made, *child))
      return false;
  }
  return true;
}

// The tree of a hive file, its root named `subKey`; none when the file is no hive.
std::shared_ptr<SimRegNode> ReadHiveFile(const std::string& host, const std::u16string& subKey) {
  hive_h* h = hivex_open(host.c_str(), 0);
  if (!h)
    return nullptr;
  auto node = std::make_shared<SimRegNode>();
  node->name = subKey;
  bool ok = ReadNode(h, hivex_root(h), node.get());
  hivex_close(h);
  if (!ok)
    return nullptr;
  for (auto& c : node->children) c->parent = node.get();
  return node;
}

// A refusal to open is the machine's description, not registry content: it outlives a revert.
void CarryDenyOpen(const SimRegNode& from, SimRegNode* to) {
  // Keys are paired by name. A key that the new tree lacks is skipped with everything below it, so
  // its mark is lost.
  to->denyOpen = from.denyOpen;
  for (const auto& child : from.children)
    if (SimRegNode* same = to->Child(child->name))
      CarryDenyOpen(*child, same);
}

void MarkRemoved(SimRegNode* node) {
  node->removed = true;
  for (auto& c : node->children) MarkRemoved(c.get());
}

}  // namespace

// The pointer stays valid until the entry leaves `hives_`, which RegUnLoadKey does. Callers hold
// the machine's lock.
SimRegistry::LoadedHive* SimRegistry::HiveAt(const std::u16string& subKey) {
  for (auto& hive : hives_)
    if (SameName(hive->subKey, subKey))
      return hive.get();
  return nullptr;
}

// Climbs from each open key through its parents, so a handle on the node itself counts as well as
// one deep below. It relies on the parent links, so it has to run before a hive is detached.
bool SimRegistry::KeyHandlesOpenUnder(const SimRegNode* node) const {
  for (const SimRegNode* open : openKeys_)
    for (const SimRegNode* n = open; n; n = n->parent)
      if (n == node)
        return true;
  return false;
}

// Shared by RegLoadKey and MountHive, both holding the machine's lock. All checks and the reading
// of the file come before the first change to the tree, so a refused load leaves HKLM as it was.
WinError SimRegistry::LoadHiveLocked(const std::u16string& subKey, const std::u16string& file) {
  std::vector<std::u16string> parts = SplitPath(subKey);
  // SplitPath drops empty parts, so "SYS\" would pass as one part; the search for a backslash
  // turns it away. An empty name gives no parts and fails the first test.
  if (parts.size() != 1 || subKey.find(u'\\') != std::u16string::npos)
    return win::ERROR_INVALID_PARAMETER_;
  SimMachine::Location loc = m_.Resolve(file);
  if (loc.kind != SimMachine::Location::Kind::File)
    return loc.error ? loc.error : win::ERROR_FILE_NOT_FOUND_;
  if (!loc.exists)
    return loc.parentExists ? win::ERROR_FILE_NOT_FOUND_ : win::ERROR_PATH_NOT_FOUND_;
  // A read-only file is refused at load because unloading has to write to it.
  if (loc.directory || (m_.AttributesOf(loc.host, false) & win::FILE_ATTRIBUTE_READONLY_))
    return win::ERROR_ACCESS_DENIED_;
  // The hive file is held open for reading and writing, shared with nobody.
  const uint32_t access = win::GENERIC_READ_ | win::GENERIC_WRITE_;
  WinError error = 0;
  if (!m_.ShareAllows(loc.host, access, 0, &error))
    return error;
  if (hklm_->Child(subKey))
    return win::ERROR_ALREADY_EXISTS_;

  std::shared_ptr<SimRegNode> node = ReadHiveFile(loc.host, subKey);
  if (!node)
    return win::ERROR_BADDB_;

  SimRegNode* mounted = hklm_->AddChild(subKey);
  // Put the hive's tree in the place AddChild made, keeping the sorted order.
  for (auto& c : hklm_->children)
    if (c.get() == mounted) {
      // This assignment lets go of the placeholder, so `mounted` must not be used after it.
      c = node;
      break;
    }
  // Climbs from keys inside the hive, as in FlushHiveHolding, need this link to recognise the
  // hive's root.
  node->parent = hklm_.get();

  auto hive = std::make_unique<LoadedHive>();
  hive->subKey = subKey;
  hive->file = file;
  hive->host = loc.host;
  // The entry keeps the file marked as open for as long as the hive is loaded; RegUnLoadKey closes
  // it.
  hive->entry = m_.AddOpenEntry(loc.host, access, 0);
  hive->node = node;
  hives_.push_back(std::move(hive));
  return win::ERROR_SUCCESS_;
}

WinError SimRegistry::WriteHive(const LoadedHive& hive) const {
  return WriteHiveTree(*hive.node, hive.host, std::string());
}

// Edits an in-memory copy of the template and puts it on disk only at the commit, so a failure
// before that leaves the files untouched. An empty `outHost` commits over the template itself
// (WriteHive); otherwise the template stays as it is (RegSaveKey).
WinError SimRegistry::WriteHiveTree(const SimRegNode& node, const std::string& templateHost,
                                    const std::string& outHost) const {
  hive_h* h = hivex_open(templateHost.c_str(), HIVEX_OPEN_WRITE);
  if (!h)
    return kRegistryIoFailed;
  hive_node_h root = hivex_root(h);
  bool ok = root != 0;
  // Rebuild everything below the file's own root key, which keeps its name.
  while (ok) {
    // The list is fetched again after each deletion and only its first key used. With three
    // subkeys this lists four times and deletes three.
    hive_node_h* children = hivex_node_children(h, root);
    hive_node_h first = children ? children[0] : 0;
    free(children);
    // A null list and an empty one both give no `first`; this tells the failure from the normal
    // end.
    ok = children != nullptr;
    if (!first)
      break;
    ok = ok && hivex_node_delete_child(h, first) == 0;
  }
  ok = ok && WriteValues(h, root, node) && WriteChildren(h, root, node);
  ok = ok && hivex_commit(h, outHost.empty() ? nullptr : outHost.c_str(), 0) == 0;
  hivex_close(h);
  return ok ? win::ERROR_SUCCESS_ : kRegistryIoFailed;
}

// Record comes first, as it arms the failure that Failing then takes. Both lock the machine
// themselves, so they run before the lock is taken here.
Result<> SimRegistry::RegLoadKey(const std::u16string& subKey, const std::u16string& file) {
  m_.Record("RegLoadKey", {Utf8(subKey), Utf8(file)});
  if (WinError e = m_.Failing("RegLoadKey"))
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  if (!m_.PrivilegeEnabled(u"SeBackupPrivilege") || !m_.PrivilegeEnabled(u"SeRestorePrivilege"))
    return Fail(win::ERROR_PRIVILEGE_NOT_HELD_);
  return ResultOfCode(LoadHiveLocked(subKey, file));
}

Result<> SimRegistry::RegUnLoadKey(const std::u16string& subKey) {
  m_.Record("RegUnLoadKey", {Utf8(subKey)});
  if (WinError e = m_.Failing("RegUnLoadKey"))
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  if (!m_.PrivilegeEnabled(u"SeBackupPrivilege") || !m_.PrivilegeEnabled(u"SeRestorePrivilege"))
    return Fail(win::ERROR_PRIVILEGE_NOT_HELD_);
  LoadedHive* hive = HiveAt(subKey);
  // A key that exists but is no hive root is a wrong parameter; a missing one is not found.
  if (!hive)
    return Fail(hklm_->Child(subKey) ? win::ERROR_INVALID_PARAMETER_ : win::ERROR_FILE_NOT_FOUND_);
  if (KeyHandlesOpenUnder(hive->node.get()))
    return Fail(win::ERROR_ACCESS_DENIED_);
  // Written before anything is detached, so when the write fails the hive stays loaded with its
  // changes.
  if (WinError e = WriteHive(*hive))
    return Fail(e);
  auto& children = hklm_->children;
  for (auto it = children.begin(); it != children.end(); ++it)
    if (*it == hive->node) {
      children.erase(it);
      break;
    }
  // The tree is still alive here through `hive->node`, although HKLM no longer lists it.
  MarkRemoved(hive->node.get());
  hive->node->parent = nullptr;
  // Has to come before the erase below, which destroys the LoadedHive that `hive` points to.
  m_.Close(hive->entry);
  for (auto it = hives_.begin(); it != hives_.end(); ++it)
    if (it->get() == hive) {
      hives_.erase(it);
      break;
    }
  return {};
}

// Only a loaded hive's root can be saved here: its own file lends the new one its header and
// root key name, as hivex cannot make a hive from nothing.
Result<> SimRegistry::RegSaveKey(const std::u16string& subKey, const std::u16string& file) {
  m_.Record("RegSaveKey", {Utf8(subKey), Utf8(file)});
  if (WinError e = m_.Failing("RegSaveKey"))
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  if (!m_.PrivilegeEnabled(u"SeBackupPrivilege"))
    return Fail(win::ERROR_PRIVILEGE_NOT_HELD_);
  // What gets saved is the tree in memory, including changes not yet flushed; the hive's own file
  // is only read.
  LoadedHive* hive = HiveAt(subKey);
  if (!hive)
    return Fail(hklm_->Child(subKey) ? win::ERROR_NOT_SUPPORTED_ : win::ERROR_FILE_NOT_FOUND_);
  SimMachine::Location loc = m_.Resolve(file);
  if (loc.kind != SimMachine::Location::Kind::File)
    return Fail(loc.error ? loc.error : win::ERROR_PATH_NOT_FOUND_);
  // Refusing an existing target also means that the clean-up after a failed write can only remove
  // what this call made.
  if (loc.exists)
    return Fail(win::ERROR_ALREADY_EXISTS_);
  if (!loc.parentExists)
    return Fail(win::ERROR_PATH_NOT_FOUND_);
  WinError error = WriteHiveTree(*hive->node, hive->host, loc.host);
  if (error)
    std::remove(loc.host.c_str());
  return ResultOfCode(error);
}

// Set-up path: loads without recording a call, asking for privileges or meeting an injected
// failure.
WinError SimMachine::MountHive(const std::u16string& subKey, const std::u16string& file) {
  std::lock_guard lock(mu_);
  return registry_.LoadHiveLocked(subKey, file);
}

WinError SimMachine::FlushHive(const std::u16string& subKey) {
  std::lock_guard lock(mu_);
  SimRegistry::LoadedHive* hive = registry_.HiveAt(subKey);
  return hive ? registry_.WriteHive(*hive) : win::ERROR_FILE_NOT_FOUND_;
}

// Climbs to the key directly under HKLM, so for HKLM\SYS\A\B it looks for a hive whose root is
// SYS. A null node, HKLM itself or a key outside the loaded hives matches none and succeeds with
// nothing written.
WinError SimRegistry::FlushHiveHolding(const SimRegNode* node) {
  while (node && node->parent && node->parent != hklm_.get()) node = node->parent;
  for (auto& hive : hives_)
    if (hive->node.get() == node)
      return WriteHive(*hive);
  return win::ERROR_SUCCESS_;
}

// Drops whatever changed since each hive's last write. The hives stay loaded, with their open
// entries kept.
void SimRegistry::RevertHivesToFiles() {
  for (auto& hive : hives_) {
    std::shared_ptr<SimRegNode> file = ReadHiveFile(hive->host, hive->subKey);
    if (!file)
      continue;  // the file itself is damaged: what the tree holds is all there is
    for (auto& c : hklm_->children)
      if (c == hive->node) {
        // Swapped in the same slot under the same name, so the sorted order holds.
        c = file;
        break;
      }
    file->parent = hklm_.get();
    CarryDenyOpen(*hive->node, file.get());
    // Handles still open on the old tree see deleted keys, and their nodes stay alive.
    MarkRemoved(hive->node.get());
    hive->node->parent = nullptr;
    // Must precede the next assignment, which would otherwise let go of the old tree while open
    // handles still point into it.
    deletedKeys_.push_back(hive->node);
    hive->node = file;
  }
}

std::vector<std::u16string> SimMachine::LoadedHives() const {
  std::lock_guard lock(mu_);
  std::vector<std::u16string> out;
  for (const auto& h : registry_.hives_) out.push_back(h->subKey);
  return out;
}

}  // namespace lwp
