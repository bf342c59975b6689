// A session window of the tests' own for the session-window registry: it
// only notes every call it gets, as "<type>_<id> call(argument)", in one
// journal for the process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "control/session_wnd_controller.h"

namespace orv_test {

using orv::winclient::ui::ctrl::ISessionWndController;

// Every call the test windows got, as "key call(argument)".
struct Journal {
  // Guards lines: Add and Take both hold it, so windows driven from different threads can note
  // calls into one journal.
  std::mutex mu;
  std::vector<std::string> lines;
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(line);
  }
  // Swapping with an empty vector hands over the notes and clears the journal in one locked step,
  // so a second Take returns only what was noted since the first.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
};
inline Journal& TheJournal() {
  // Allocated once and not deleted, so a window that notes a call during program exit still finds
  // a live journal.
  static Journal* journal = new Journal;
  return *journal;
}

class JournalWindow : public ISessionWndController {
 public:
  explicit JournalWindow(int type) : type_(type) {}
  // The comma operator notes the call first, then sets view_ and returns that true, so creation
  // succeeds and HasView holds until CloseView.
  bool CreateView(platform::WindowHandle) override { return Note("CreateView"), view_ = true; }
  // The id is stored before the note, so the line already carries the new key: type 2 with id 3002
  // gives "2_3002 SetSessionID", while earlier calls are noted under "2_0".
  void SetSessionID(int64_t id) override {
    id_ = id;
    Note("SetSessionID");
  }
  void SetCompanyID(int64_t id) override { Note("SetCompanyID(" + std::to_string(id) + ")"); }
  void LoadWindowSize() override {}
  void SaveWindowSize() override {}
  void CenterWindow() override {}
  void ShowView(bool show) override { Note(show ? "ShowView(1)" : "ShowView(0)"); }
  void SetSessionInactive() override {}
  void CloseView() override {
    view_ = false;
    Note("CloseView");
  }
  bool HasView() override { return view_; }
  void AddMessages(const std::vector<CSessionMessage>&, bool) override {}
  void UpdateImage(const std::wstring&, const std::wstring&, const std::wstring&) override {}
  void UpdateMessageState(const CSessionMessage&) override {}
  void ModifyCardInfo(const CSessionMessage&) override {}
  void RemoveMessage(const std::wstring&) override {}
  void UpdateFileTransferList(const std::vector<FileTransferListItem>&) override {}
  void HideHistoryButton() override {}
  void RestartWndInit() override {}
  void SetNewSession(bool is_new) override { Note(is_new ? "SetNewSession(1)" : "SetNewSession(0)"); }

 private:
  void Note(const std::string& call) { TheJournal().Add(std::to_string(type_) + "_" + std::to_string(id_) + " " + call); }
  int type_;
  int64_t id_ = 0;
  bool view_ = false;
};

}  // namespace orv_test
