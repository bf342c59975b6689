// A chat-content context over a fresh folder: a small resource folder with the
// files the builders name, an image store, an image cache and a small
// emotion map.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "../platform/image/image_fixtures.h"
#include "facade/chat_content_context.h"
#include "platform/codepage/utf8.h"

namespace content_test {

inline std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }
inline std::string N(const std::wstring& s) { return platform::WideToUtf8(s); }

constexpr const wchar_t kSmileImage[] = L"/skin/emotion/smile.gif";
constexpr const wchar_t kGrinImage[] = L"/skin/emoj/mobile_emoji/1f600.png";

inline std::shared_ptr<const chat_content::EmotionTable> TestEmotions() {
  return chat_content::EmotionTable::BothWays(
      {{L"[smile]", kSmileImage}, {L"[&F09F9880]", kGrinImage}, {L"[大笑]", L"/skin/emotion/laugh.gif"}});
}

// Test base for the content tests. The context holds path strings into dir_, so a test keeps this
// object alive for as long as it uses context() or a path from it.
class ContentFolders {
 public:
  ContentFolders() {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "res/file_icon");
    fs::create_directories(dir_ / "store");
    fs::create_directories(dir_ / "cache");
    for (const char* name : {"res/image_failed.png", "res/notify_icon.png", "res/file_icon/file_pdf.png",
                             "res/file_icon/file_unknown.png"})
      fixtures::MakeImage(dir_ / name, 4, 4, platform::kImagePng);
    // A moving picture of two 4x4 frames, written as raw bytes, while the still resources above go
    // through MakeImage.
    fixtures::WriteFile(dir_ / "res/image_loading.gif", fixtures::AnimatedGif(4, 4, 2));
    context_.image_store = W(dir_ / "store");
    // The trailing slash matters: tests append a file name straight to resources, as in resources
    // + L"image_failed.png". The store and cache paths have none and are joined with a separator.
    context_.resources = W(dir_ / "res") + L"/";
    context_.image_cache = W(dir_ / "cache");
    // Only the path is set here; the constructor creates no headicon folder and no such file.
    context_.default_head_image = W(dir_ / "res/headicon/default.png");
    context_.emotions = TestEmotions();
  }

  const chat_content::ChatContentContext& context() const { return context_; }
  std::string path(const std::string& name) const { return dir_ / name; }
  std::wstring wpath(const std::string& name) const { return W(dir_ / name); }
  const std::string& root() const { return dir_.path; }

 private:
  fixtures::TempDir dir_;
  chat_content::ChatContentContext context_;
};

}  // namespace content_test
