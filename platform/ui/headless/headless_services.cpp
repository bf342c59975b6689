/*
 * Stands in for the user at message boxes, file dialogs and the clipboard. Box answers, the wait
 * time and the count of unexpected boxes share one locked queue, while file answers are kept per
 * thread. A box or dialog first runs a modal loop over pending work, then waits for an answer if a
 * wait is set, then takes one or falls back. The lock must stay free while a modal loop runs,
 * since its conditions take it and the work served there may queue the answer.
 */
#include "platform/ui/headless/headless_services.h"

#include <sys/stat.h>

#include <deque>
#include <mutex>

#include "platform/codepage/utf8.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"
#include "platform/ui/loop.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/service_log.h"
#include "platform/ui/timers.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

struct QueuedAnswer {
  BoxAnswer answer;
  std::wstring expected;
};

struct BoxQueue {
  std::mutex mu;
  std::deque<QueuedAnswer> answers;  // guarded by mu
  int wait_ms = 0;                   // guarded by mu
  int unexpected = 0;                // guarded by mu
};

BoxQueue& Boxes() {
  static BoxQueue* q = new BoxQueue;
  return *q;
}

// Per thread, so a path must be queued on the thread that will run the dialog.
std::deque<std::optional<std::wstring>>& FileAnswers() {
  thread_local std::deque<std::optional<std::wstring>> answers;
  return answers;
}

// Nothing waits on the UI thread now: no message, no notification, no timer due.
bool Idle() {
  // A thread without a queue counts as having no messages. A timer delay of 0 means one is due
  // now.
  MessageQueue* q = CurrentQueue();
  return (!q || q->Size() == 0) && !PaintManager::AnyAsyncNotifications() && NextTimerDelay() != 0;
}

bool AnswerWaits() {
  BoxQueue& b = Boxes();
  std::lock_guard<std::mutex> lock(b.mu);
  return !b.answers.empty();
}

int AnswerWaitMs() {
  BoxQueue& b = Boxes();
  std::lock_guard<std::mutex> lock(b.mu);
  return b.wait_ms;
}

class StoreClipboard : public ClipboardHost {
 public:
  ClipboardContents Read() override {
    std::lock_guard<std::mutex> lock(mu_);
    return contents_;
  }
  void Offer(const ClipboardContents& contents, bool) override {
    std::lock_guard<std::mutex> lock(mu_);
    contents_ = contents;
  }

 private:
  std::mutex mu_;
  ClipboardContents contents_;  // guarded by mu_
};

}  // namespace

void QueueBoxAnswer(BoxAnswer answer, const std::wstring& expected_text) {
  BoxQueue& b = Boxes();
  std::lock_guard<std::mutex> lock(b.mu);
  b.answers.push_back(QueuedAnswer{answer, expected_text});
}

// Resets the unexpected count as well, but keeps the wait time.
void ClearBoxAnswers() {
  BoxQueue& b = Boxes();
  std::lock_guard<std::mutex> lock(b.mu);
  b.answers.clear();
  b.unexpected = 0;
}

size_t QueuedBoxAnswers() {
  BoxQueue& b = Boxes();
  std::lock_guard<std::mutex> lock(b.mu);
  return b.answers.size();
}

void SetBoxAnswerWait(int ms) {
  BoxQueue& b = Boxes();
  std::lock_guard<std::mutex> lock(b.mu);
  b.wait_ms = ms < 0 ? 0 : ms;
}

int UnexpectedBoxes() {
  BoxQueue& b = Boxes();
  std::lock_guard<std::mutex> lock(b.mu);
  return b.unexpected;
}

BoxAnswer RunHeadlessBox(const BoxRequest& box) {
  BoxQueue& b = Boxes();
  // Read before the loop, so a wait changed by work served there applies only from the next box
  // on.
  const int wait_ms = AnswerWaitMs();
  // The box's own loop: what already waits (hand-overs, posts, timers due)
  // is served first, as it would be while a user reads the box.
  (void)RunModal([] { return AnswerWaits() || Idle(); }, 2000);
  if (!AnswerWaits() && wait_ms > 0) (void)RunModal(AnswerWaits, wait_ms);

  std::lock_guard<std::mutex> lock(b.mu);
  if (!b.answers.empty()) {
    const QueuedAnswer front = b.answers.front();
    // An empty expected text fits any box. An answer that does not fit stays at the front: with
    // one queued for "Save?", a box "Quit?" takes its default and the answer still waits for
    // "Save?".
    if (front.expected.empty() || front.expected == box.text) {
      b.answers.pop_front();
      return front.answer;
    }
    Log(LogLevel::kWarning, "box \"" + WideToUtf8(box.text) + "\" is not the expected \"" +
                                WideToUtf8(front.expected) + "\"; it takes its default");
  }
  ++b.unexpected;
  return DefaultAnswer(box.buttons);
}

void QueueFileAnswer(std::optional<std::wstring> path) { FileAnswers().push_back(std::move(path)); }
void ClearFileAnswers() { FileAnswers().clear(); }
size_t QueuedFileAnswers() { return FileAnswers().size(); }

std::optional<std::wstring> RunHeadlessFileDialog(const FileDialogRequest& request) {
  (void)RunModal(Idle, 2000);
  auto& answers = FileAnswers();
  const int wait_ms = AnswerWaitMs();
  if (answers.empty() && wait_ms > 0) (void)RunModal([] { return !FileAnswers().empty(); }, wait_ms);
  if (answers.empty()) return std::nullopt;
  std::optional<std::wstring> answer = std::move(answers.front());
  answers.pop_front();
  // A queued nullopt skips the check and is returned as a cancel. The answer has already left the
  // queue, so a refused path is not offered to the next dialog. A folder is refused too, since
  // only a regular file passes.
  if (answer && request.must_exist && !request.save) {
    struct stat st {};
    if (::stat(WideToUtf8(*answer).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Log(LogLevel::kWarning, "file dialog: \"" + WideToUtf8(*answer) + "\" does not exist; cancelled");
      return std::nullopt;
    }
  }
  return answer;
}

ClipboardHost& HeadlessClipboard() {
  static StoreClipboard* store = new StoreClipboard;
  return *store;
}

}  // namespace platform::ui
