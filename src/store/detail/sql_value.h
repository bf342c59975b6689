// One value to bind to a statement parameter (internal to src/store): a
// 32-bit integer, a boolean as 0 or 1, or a text. A 64-bit time goes in as the
// text of its decimal digits, which is how the store keeps times.
#pragma once

#include <cstdint>
#include <string>

namespace util {
namespace detail {

class SqlValue {
 public:
  SqlValue(int value) : integer_(value), is_integer_(true) {}                  // NOLINT
  SqlValue(bool value) : integer_(value ? 1 : 0), is_integer_(true) {}         // NOLINT
  SqlValue(int64_t value) : owned_(std::to_string(value)), owns_text_(true) {}  // NOLINT
  SqlValue(const std::string& text) : text_(&text) {}                          // NOLINT

  bool is_integer() const { return is_integer_; }
  int integer() const { return integer_; }
  const std::string& text() const { return owns_text_ ? owned_ : *text_; }

 private:
  int integer_ = 0;
  std::string owned_;
  const std::string* text_ = nullptr;
  bool is_integer_ = false;
  bool owns_text_ = false;
};

}  // namespace detail
}  // namespace util
