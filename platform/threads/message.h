// One thread message: a code, two integer parameters and an owned payload.
// A message is move-only; whoever holds it last frees its payload, so a
// message that is never delivered (failed post, queue torn down) leaks nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

// The message that ends a thread's message loop (same number as on Windows).
constexpr uint32_t kQuitMessage = 0x0012;

// Type-erased owner of one heap object. Get<T>() checks the type it was made
// with, so a receiver that guesses wrong gets nullptr, never a bad cast.
class Payload {
 public:
  Payload() = default;
  template <class T>
  explicit Payload(std::unique_ptr<T> object)
      : ptr_(object.release()), deleter_(&DeleteAs<T>), type_(&kTypeTag<T>) {}
  Payload(Payload&& other) noexcept { Swap(other); }
  Payload& operator=(Payload&& other) noexcept {
    Payload(std::move(other)).Swap(*this);
    return *this;
  }
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  ~Payload() {
    if (ptr_) deleter_(ptr_);
  }

  explicit operator bool() const { return ptr_ != nullptr; }
  template <class T>
  bool Holds() const { return ptr_ && type_ == &kTypeTag<T>; }
  template <class T>
  T* Get() const { return Holds<T>() ? static_cast<T*>(ptr_) : nullptr; }
  // Takes the object out; empty result (and the payload kept) on a type mismatch.
  template <class T>
  std::unique_ptr<T> Release() {
    if (!Holds<T>()) return nullptr;
    std::unique_ptr<T> out(static_cast<T*>(ptr_));
    ptr_ = nullptr;
    return out;
  }

 private:
  template <class T>
  static void DeleteAs(void* p) { delete static_cast<T*>(p); }
  template <class T>
  static constexpr char kTypeTag = 0;

  void Swap(Payload& o) noexcept {
    std::swap(ptr_, o.ptr_);
    std::swap(deleter_, o.deleter_);
    std::swap(type_, o.type_);
  }

  void* ptr_ = nullptr;
  void (*deleter_)(void*) = nullptr;
  const void* type_ = nullptr;
};

namespace detail {
struct ReplySlot;
// Completes a blocking send that was dropped without an answer.
void AbandonReply(ReplySlot* slot);
}  // namespace detail

// The answer channel of a message that came through SendThreadMessage
// (thread_send.h); empty for posted messages. Dropping it unanswered
// releases the sender at once with "no reply".
class ReplyHandle {
 public:
  ReplyHandle() = default;
  explicit ReplyHandle(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplyHandle(ReplyHandle&&) noexcept = default;
  ReplyHandle& operator=(ReplyHandle&& other) noexcept {
    ReplyHandle(std::move(other)).slot_.swap(slot_);
    return *this;
  }
  ~ReplyHandle() {
    if (slot_) detail::AbandonReply(slot_.get());
  }
  explicit operator bool() const { return slot_ != nullptr; }
  std::shared_ptr<detail::ReplySlot> Take() { return std::move(slot_); }

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

struct Message {
  uint32_t code = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  Payload payload;
  ReplyHandle reply;  // set only on a message that came by a blocking send

  Message() = default;
  explicit Message(uint32_t c, uint64_t w = 0, int64_t l = 0) : code(c), wparam(w), lparam(l) {}
  template <class T>
  Message(uint32_t c, std::unique_ptr<T> object) : code(c), payload(std::move(object)) {}
};

}  // namespace platform
