// COvOrgTreeManager: the client's tree of the organisation the signed-in user
// sees. It builds the tree from the facade's organisation rows, gives every
// node its index path, and turns every full or partial change, presence batch
// and head-image batch into the changed rows (change kind 3 removed, 4 added
// or changed) that it hands to its listeners (the main window controller,
// which forwards them to the tree control on the UI thread).
//
// Threads: any thread. The tree lock guards the tree; the listener lock the
// listeners, and it is held while they run, so notifications never overlap.
// Listeners block on the UI thread, so a notification must not start there:
// a debug build asserts it, a release build logs an ERROR and hands the
// notification to the manager's own worker thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/org_tree_node.h"
#include "facade/contact_records.h"
#include "facade/org_records.h"
#include "facade/transfer_records.h"

class COvAPI;

namespace orv::winclient::ui::ctrl {

class COvOrgTreeManager {
 public:
  // A listener: operation(owner, rows, clear). The rows live for the call.
  using Operation = void (*)(void* owner, const std::vector<OrgNodeItem>& rows, bool clear);

  // The process-wide instance over COvAPI::GetInstance(), made on first use.
  static COvOrgTreeManager& GetInstance();

  // Over a facade of the caller's (tests); `on_ui_thread` tells whether the
  // calling thread is the UI thread (default: the one start-up recorded).
  explicit COvOrgTreeManager(COvAPI& api, std::function<bool()> on_ui_thread = {});
  ~COvOrgTreeManager();  // finishes notifications handed to the worker
  COvOrgTreeManager(const COvOrgTreeManager&) = delete;
  COvOrgTreeManager& operator=(const COvOrgTreeManager&) = delete;

  // Appends the pair unless that very pair is registered.
  void AddListener(void* owner, Operation operation);
  // Empties the listener list; the tree stays.
  void RemoveAllListeners();

  // Destroys the tree, then tells the listeners to clear (empty rows).
  void Clear();
  // A full (rebuild and compare with the tree it replaces) or partial
  // (update existing nodes in place) change; `change.nodes` is replaced by
  // the rows handed out, with presence decoration. 0.
  int ApplyChange(OrganizationChange& change);
  // Presence decoration of the persons' rows (the tree keeps its own); the
  // signed-in user never appears. 0.
  int UpdateUserStatus(const std::vector<UserInfoItem>& users);
  // New small head images of the users named by `sender_uid` (blocks on the
  // head-image files' checks, outside the tree lock). 0.
  int UpdateHeadIcons(const std::vector<MessageContentInfo>& icons);

  // Copies of every row, depth first.
  void CollectAllItems(std::vector<OrgNodeItem>& out);
  // The row at an index path; false, `out` untouched, when none.
  bool GetItemByPath(const std::wstring& path, OrgNodeItem& out);
  // "\0\12" gives 0, 12; text before the first backslash is ignored, text
  // that is not a number reads as 0.
  static std::vector<int> SplitPath(const std::wstring& path);

 private:
  using TreeNode = COrgnizationTree::TreeNode;

  // Under the tree lock: rebuilds from `rows` and makes the change list.
  // The full rebuild moves the placed rows out of `rows` into the tree.
  std::vector<OrgNodeItem> FullOrgTreeDataPreHandle(std::vector<OrgNodeItem>& rows);
  std::vector<OrgNodeItem> PartOrgTreeDataPreHandle(const std::vector<OrgNodeItem>& rows);
  void ApplyStatusIcons(std::vector<OrgNodeItem>& rows);
  void Notify(const std::vector<OrgNodeItem>& rows, bool clear);
  void CallListeners(const std::vector<OrgNodeItem>& rows, bool clear);
  void WorkerLoop();

  COvAPI& api_;
  std::function<bool()> on_ui_thread_;

  std::mutex tree_lock_;
  std::unique_ptr<TreeNode> root_;

  std::mutex listener_lock_;
  std::vector<std::pair<void*, Operation>> listeners_;

  // Notifications that started on the UI thread (release builds).
  std::mutex worker_lock_;
  std::condition_variable worker_wake_;
  std::deque<std::pair<std::vector<OrgNodeItem>, bool>> worker_queue_;
  bool worker_stop_ = false;
  std::thread worker_;
};

}  // namespace orv::winclient::ui::ctrl
