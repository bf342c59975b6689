#include "control/ov_org_tree_manager.h"

#include <glog/logging.h>

#include <cassert>
#include <cstdint>
#include <cwchar>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "common/decimal_text.h"
#include "facade/ov_api.h"
#include "facade/ui_thread_values.h"
#include "platform/threads/thread.h"
#include "platform/uithread/waiting.h"

namespace orv::winclient::ui::ctrl {

namespace {

constexpr int kTopParentId = -1007;

// The id text as a 64-bit number (0 when it is none), as wcstoll reads it;
// plain digits (the usual id) are read here, without the C library's locale
// and overflow handling.
int64_t IdNumber(const std::wstring& text) {
  const size_t n = text.size();
  const size_t first = n > 0 && text[0] == L'-' ? 1 : 0;
  if (n > first && n - first <= 18) {
    int64_t value = 0;
    size_t i = first;
    for (; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i) value = value * 10 + (text[i] - L'0');
    if (i == n) return first ? -value : value;
  }
  return static_cast<int64_t>(std::wcstoll(text.c_str(), nullptr, 10));
}

// The delivered rows by serial text, for the rebuild: what each serial's row
// gave (its id as a parent id, and the key its node was made with). Serials
// written as a number is ("0", "17": digits, no leading zero) and below the
// row count, the usual case, sit in a vector by number; others in a map by
// text. A text of one form never equals one of the other, so every look-up
// finds what a map by text alone would.
class SerialTable {
 public:
  struct Serial {
    int32_t id = 0;
    uint64_t key = 0;
    bool has_key = false;
    bool listed = false;
  };

  explicit SerialTable(size_t rows) : by_number_(rows) {}

  // The serial's entry, made when new; a text that goes to the map is moved there.
  Serial& At(std::wstring& text) {
    const size_t n = NumberOf(text);
    Serial& serial = n < by_number_.size() ? by_number_[n] : by_text_[std::move(text)];
    serial.listed = true;
    return serial;
  }
  Serial* Find(const std::wstring& text) {
    const size_t n = NumberOf(text);
    if (n < by_number_.size()) return by_number_[n].listed ? &by_number_[n] : nullptr;
    auto it = by_text_.find(text);
    return it == by_text_.end() ? nullptr : &it->second;
  }

 private:
  static size_t NumberOf(const std::wstring& text) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    if (text.empty() || text.size() > 9 || (text[0] == L'0' && text.size() > 1)) return kNone;
    size_t n = 0;
    for (wchar_t c : text) {
      if (c < L'0' || c > L'9') return kNone;
      n = n * 10 + static_cast<size_t>(c - L'0');
    }
    return n;
  }

  std::vector<Serial> by_number_;
  std::unordered_map<std::wstring, Serial> by_text_;
};

// Placed nodes by key, for the rebuild's look-ups of parents: open
// addressing in a table at most half full, so no allocation per node.
class PlacedTable {
 public:
  using TreeNode = COrgnizationTree::TreeNode;

  explicit PlacedTable(size_t rows) {
    size_t size = 16;
    int bits = 4;
    while (size < 2 * rows) {
      size <<= 1;
      ++bits;
    }
    slots_.resize(size);
    shift_ = 64 - bits;
  }
  // Records the node under its key; a key placed twice keeps nullptr.
  void Add(uint64_t key, TreeNode* node) {
    Slot& slot = SlotOf(key);
    slot.node = slot.used ? nullptr : node;
    slot.used = true;
    slot.key = key;
  }
  // Whether the key was placed; *node is its node, nullptr when placed twice.
  bool Find(uint64_t key, TreeNode** node) {
    const Slot& slot = SlotOf(key);
    if (!slot.used) return false;
    *node = slot.node;
    return true;
  }

 private:
  struct Slot {
    uint64_t key = 0;
    TreeNode* node = nullptr;
    bool used = false;
  };
  Slot& SlotOf(uint64_t key) {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
    return slots_[i];
  }

  std::vector<Slot> slots_;
  int shift_ = 0;
};

// Writes the index path of a node just placed under `parent` from the
// parent's own path (every placed node's row holds its path), as
// TreeNode::GetPath would find it by walking up: a top node keeps its empty
// parent path.
void PlacePath(COrgnizationTree::TreeNode& node, const COrgnizationTree::TreeNode& parent) {
  OrgNodeItem& row = node.record;
  row.node_index.clear();
  if (parent.parent) {
    row.node_index.reserve(parent.record.node_index.size() + 8);
    row.node_index = parent.record.node_index;
    row.parent_index = parent.record.node_index;
  }
  row.node_index += L'\\';
  AppendDecimal(row.node_index, static_cast<int64_t>(node.index));
}

bool DefaultOnUiThread() {
  const platform::ThreadId ui = GetUIThreadId();
  return ui != 0 && ui == platform::CurrentThreadId();
}

// Every node whose id is in `wanted`, by id, each id's nodes depth first.
void IndexById(COrgnizationTree::TreeNode& node, const std::unordered_set<std::wstring>& wanted,
               std::unordered_map<std::wstring, std::vector<COrgnizationTree::TreeNode*>>& out) {
  for (auto& child : node.children) {
    if (wanted.count(child->record.id)) out[child->record.id].push_back(child.get());
    IndexById(*child, wanted, out);
  }
}

// The comparison of a rebuilt tree with the one it replaced. A row's path is
// its place in its tree (every node's path is its parent's and its own
// index), so the old row at a new row's path is the old node at the same
// place, found by walking both trees side by side.

// Visits every descendant of `lead`, a node before its children, siblings
// in order, each with its twin: the node at the same place under `other`
// (nullptr when `other` has none there).
template <class Visit>
void WalkBeside(const COrgnizationTree::TreeNode& lead, const COrgnizationTree::TreeNode* other, Visit& visit) {
  for (size_t i = 0; i < lead.children.size(); ++i) {
    const COrgnizationTree::TreeNode& child = *lead.children[i];
    const COrgnizationTree::TreeNode* twin = other && i < other->children.size() ? other->children[i].get() : nullptr;
    visit(child, twin);
    WalkBeside(child, twin, visit);
  }
}

// Copies of the person rows of the users in `persons`, each user's depth first.
void CopyPersonRows(const COrgnizationTree::TreeNode& node,
                    std::unordered_map<int64_t, std::vector<OrgNodeItem>>& persons) {
  for (const auto& child : node.children) {
    if (child->record.type == ORG_NODE_PERSON) {
      auto hit = persons.find(IdNumber(child->record.id));
      if (hit != persons.end()) hit->second.push_back(child->record);
    }
    CopyPersonRows(*child, persons);
  }
}

}  // namespace

COvOrgTreeManager& COvOrgTreeManager::GetInstance() {
  static COvOrgTreeManager instance(COvAPI::GetInstance());
  return instance;
}

COvOrgTreeManager::COvOrgTreeManager(COvAPI& api, std::function<bool()> on_ui_thread)
    : api_(api), on_ui_thread_(on_ui_thread ? std::move(on_ui_thread) : DefaultOnUiThread),
      root_(std::make_unique<TreeNode>()) {}

COvOrgTreeManager::~COvOrgTreeManager() {
  {
    std::lock_guard<std::mutex> hold(worker_lock_);
    worker_stop_ = true;
  }
  worker_wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void COvOrgTreeManager::AddListener(void* owner, Operation operation) {
  if (!operation) return;
  std::lock_guard<std::mutex> hold(listener_lock_);
  for (const auto& entry : listeners_) {
    if (entry.first == owner && entry.second == operation) return;
  }
  listeners_.emplace_back(owner, operation);
}

void COvOrgTreeManager::RemoveAllListeners() {
  // A listener running now may be waiting for the UI thread (the panel's
  // hand-over): on the UI thread the lock is awaited serving those.
  std::unique_lock<std::mutex> hold(listener_lock_, std::defer_lock);
  if (on_ui_thread_()) {
    while (!hold.try_lock()) (void)platform::WaitServing([] { return false; }, 5);
  } else {
    hold.lock();
  }
  listeners_.clear();
}

void COvOrgTreeManager::Clear() {
  {
    std::lock_guard<std::mutex> hold(tree_lock_);
    root_ = std::make_unique<TreeNode>();
  }
  Notify({}, true);
}

int COvOrgTreeManager::ApplyChange(OrganizationChange& change) {
  std::vector<OrgNodeItem> rows =
      change.full ? FullOrgTreeDataPreHandle(change.nodes) : PartOrgTreeDataPreHandle(change.nodes);
  ApplyStatusIcons(rows);
  change.nodes = std::move(rows);
  Notify(change.nodes, false);
  return 0;
}

std::vector<OrgNodeItem> COvOrgTreeManager::FullOrgTreeDataPreHandle(std::vector<OrgNodeItem>& rows) {
  // The old tree leaves the manager in the same hold as the rebuild and the
  // comparison, so a partial change cannot slip in between and be compared
  // against a stale tree. It is freed after the lock is released (declared
  // before the hold).
  std::unique_ptr<TreeNode> old_root;
  std::lock_guard<std::mutex> hold(tree_lock_);
  old_root = std::move(root_);
  root_ = std::make_unique<TreeNode>();

  SerialTable serials(rows.size());
  // After a replacement (a freed subtree) every look-up goes through the tree itself.
  PlacedTable placed(rows.size());
  bool exact = false;
  for (OrgNodeItem& p : rows) {
    SerialTable::Serial& serial = serials.At(p.node_index);
    serial.id = static_cast<int32_t>(IdNumber(p.id));
    int parent_id = kTopParentId;
    const SerialTable::Serial* parent_serial = nullptr;
    if (!p.parent_index.empty()) {
      parent_serial = serials.Find(p.parent_index);
      if (!parent_serial) continue;  // its parent is not listed before it
      parent_id = parent_serial->id;
    }
    const uint64_t key = TreeNode::KeyOf(serial.id, parent_id);
    std::unique_ptr<TreeNode> node(new (std::nothrow) TreeNode);
    if (!node) {
      LOG(WARNING) << "COvOrgTreeManager::FullOrgTreeDataPreHandle" << "new COrgnizationTree::TreeNode Failed!";
      continue;
    }
    serial.key = key;
    serial.has_key = true;
    node->key = key;
    node->record = std::move(p);  // the delivered row is not read again

    TreeNode* parent_node = root_.get();
    if (parent_serial) {
      if (!parent_serial->has_key) continue;
      const uint64_t parent_key = parent_serial->key;
      parent_node = nullptr;
      // A key placed twice (nullptr) is looked up as FindByKey finds it.
      if (exact || (placed.Find(parent_key, &parent_node) && !parent_node))
        parent_node = root_->FindByKey(parent_key);
      if (!parent_node) continue;
    }
    TreeNode* raw = node.get();
    bool replaced = false;
    if (!parent_node->AddChild(node, &replaced)) continue;  // `node` still ours: discarded
    PlacePath(*raw, *parent_node);
    if (replaced) {
      exact = true;
    } else if (!exact) {
      placed.Add(key, raw);
    }
  }

  // Removed first: the old rows whose place the new tree has not (kind 3).
  // Then every new row (kind 4) but those older than the row at their old
  // place with its id, name and head image.
  std::vector<OrgNodeItem> changes;
  changes.reserve(rows.size());
  auto removed = [&changes](const TreeNode& old_node, const TreeNode* new_node) {
    if (new_node) return;
    changes.push_back(old_node.record);
    changes.back().change_kind = 3;
  };
  WalkBeside(*old_root, root_.get(), removed);
  auto changed = [&changes](const TreeNode& new_node, const TreeNode* old_node) {
    const OrgNodeItem& r = new_node.record;
    if (old_node && r.update_time < old_node->record.update_time && r.id == old_node->record.id &&
        r.name == old_node->record.name && r.icon == old_node->record.icon)
      return;
    changes.push_back(r);
    changes.back().change_kind = 4;
  };
  WalkBeside(*root_, old_root.get(), changed);
  return changes;
}

std::vector<OrgNodeItem> COvOrgTreeManager::PartOrgTreeDataPreHandle(const std::vector<OrgNodeItem>& rows) {
  std::vector<OrgNodeItem> changes;
  std::lock_guard<std::mutex> hold(tree_lock_);
  for (const OrgNodeItem& p : rows) {
    std::vector<TreeNode*> nodes;
    root_->FindById(p.id, nodes);
    for (TreeNode* node : nodes) {
      OrgNodeItem item = p;
      item.node_index = node->record.node_index;
      item.parent_index = node->record.parent_index;
      item.sibling_index = node->record.sibling_index;
      item.change_kind = 4;
      node->record = item;
      changes.push_back(std::move(item));
    }
  }
  return changes;
}

void COvOrgTreeManager::ApplyStatusIcons(std::vector<OrgNodeItem>& rows) {
  for (OrgNodeItem& item : rows) {
    if (item.type != ORG_NODE_PERSON) continue;
    int status = 0, device = 0;
    // Cache only; the signed-in user counts as online on a computer.
    if (!api_.GetUserStatus(IdNumber(item.id), status, device, 1)) continue;
    std::wstring icon = item.icon, overlay;
    api_.GetStatusIconAttr(item.icon, status, device, icon, overlay);
    item.icon = std::move(icon);
  }
}

int COvOrgTreeManager::UpdateUserStatus(const std::vector<UserInfoItem>& users) {
  const int64_t own = api_.GetOwnUid();
  std::unordered_map<int64_t, std::vector<OrgNodeItem>> persons;  // the batch's users' rows
  for (const UserInfoItem& user : users) {
    if (user.uid != own) persons.emplace(user.uid, std::vector<OrgNodeItem>());
  }
  if (persons.empty()) return 0;
  {
    // Copies of the rows, read under the lock: the tree's own rows are
    // never decorated.
    std::lock_guard<std::mutex> hold(tree_lock_);
    CopyPersonRows(*root_, persons);
  }
  std::vector<OrgNodeItem> changed;
  for (const UserInfoItem& user : users) {
    auto hit = persons.find(user.uid);
    if (hit == persons.end()) continue;
    for (const OrgNodeItem& row : hit->second) {
      OrgNodeItem item = row;
      const std::wstring& path = user.head_icon.small.empty() ? item.icon : user.head_icon.small;
      std::wstring icon = path, overlay;
      api_.GetStatusIconAttr(path, user.status, user.device, icon, overlay);
      item.icon = std::move(icon);
      item.name = user.name;
      item.change_kind = 4;
      changed.push_back(std::move(item));
    }
  }
  if (!changed.empty()) Notify(changed, false);
  return 0;
}

int COvOrgTreeManager::UpdateHeadIcons(const std::vector<MessageContentInfo>& icons) {
  // The files are checked (disk and image work) before the tree lock is taken.
  std::vector<std::pair<std::wstring, std::wstring>> smalls;  // id text, small image
  std::unordered_set<std::wstring> wanted;
  for (const MessageContentInfo& icon : icons) {
    HeadIconPaths paths;
    if (!api_.ContactCache().GetHeadIconPaths(icon.sender_uid, &paths)) continue;
    api_.CheckHeadIconFiles(paths);
    std::wstring id = std::to_wstring(icon.sender_uid);
    wanted.insert(id);
    smalls.emplace_back(std::move(id), paths.small);
  }
  if (smalls.empty()) return 0;

  std::vector<OrgNodeItem> changed;
  {
    std::lock_guard<std::mutex> hold(tree_lock_);
    if (root_->children.empty()) return 0;
    std::unordered_map<std::wstring, std::vector<TreeNode*>> nodes;
    IndexById(*root_, wanted, nodes);
    for (const auto& entry : smalls) {
      auto hit = nodes.find(entry.first);
      if (hit == nodes.end()) continue;
      for (TreeNode* node : hit->second) {
        node->record.icon = entry.second;
        node->record.change_kind = 4;
        changed.push_back(node->record);
      }
    }
  }
  if (!changed.empty()) Notify(changed, false);
  return 0;
}

void COvOrgTreeManager::CollectAllItems(std::vector<OrgNodeItem>& out) {
  std::vector<OrgNodeItem> rows;
  {
    std::lock_guard<std::mutex> hold(tree_lock_);
    root_->CollectItems(rows);
  }
  out = std::move(rows);
}

bool COvOrgTreeManager::GetItemByPath(const std::wstring& path, OrgNodeItem& out) {
  const std::vector<int> indices = SplitPath(path);
  std::lock_guard<std::mutex> hold(tree_lock_);
  TreeNode* node = root_->NodeByIndexPath(indices);
  if (!node) return false;
  out = node->record;
  return true;
}

std::vector<int> COvOrgTreeManager::SplitPath(const std::wstring& path) {
  std::vector<int> indices;
  size_t at = path.find(L'\\');
  while (at != std::wstring::npos) {
    const size_t next = path.find(L'\\', at + 1);
    const std::wstring part = path.substr(at + 1, next == std::wstring::npos ? std::wstring::npos : next - at - 1);
    // Digits only, clamped: an overlong number must not wrap into a valid index.
    int64_t value = 0;
    for (wchar_t c : part) {
      if (c < L'0' || c > L'9') {
        value = 0;
        break;
      }
      value = value * 10 + (c - L'0');
      if (value > INT32_MAX) value = INT32_MAX;
    }
    indices.push_back(static_cast<int>(value));
    at = next;
  }
  return indices;
}

void COvOrgTreeManager::Notify(const std::vector<OrgNodeItem>& rows, bool clear) {
  if (!on_ui_thread_()) {
    CallListeners(rows, clear);
    return;
  }
  // Listeners hand their work to the UI thread and wait for it: started
  // here they would wait for themselves.
  assert(!"COvOrgTreeManager: a notification started on the UI thread");
  LOG(ERROR) << "COvOrgTreeManager: a notification started on the UI thread; handed to the worker";
  std::lock_guard<std::mutex> hold(worker_lock_);
  if (worker_stop_) return;
  worker_queue_.emplace_back(rows, clear);
  if (!worker_.joinable()) worker_ = std::thread(&COvOrgTreeManager::WorkerLoop, this);
  worker_wake_.notify_one();
}

void COvOrgTreeManager::CallListeners(const std::vector<OrgNodeItem>& rows, bool clear) {
  std::lock_guard<std::mutex> hold(listener_lock_);
  for (const auto& entry : listeners_) entry.second(entry.first, rows, clear);
}

void COvOrgTreeManager::WorkerLoop() {
  std::unique_lock<std::mutex> hold(worker_lock_);
  for (;;) {
    worker_wake_.wait(hold, [this] { return worker_stop_ || !worker_queue_.empty(); });
    if (worker_queue_.empty()) return;  // stopped with nothing left
    auto next = std::move(worker_queue_.front());
    worker_queue_.pop_front();
    hold.unlock();
    CallListeners(next.first, next.second);
    hold.lock();
  }
}

}  // namespace orv::winclient::ui::ctrl
