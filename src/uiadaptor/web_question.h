// The question the document thread asks the user about a leftover of an
// earlier edit. The client installs the seam at start-up; its handler shows
// the toolkit's Yes/No/Cancel box on the UI thread.
#pragma once

#include <functional>
#include <string>

namespace uiadaptor {

enum class WebQuestionAnswer { kYes, kNo, kCancel };

// caption and text in UTF-8 (the text's lines end in CR LF).
using WebQuestionHandler = std::function<WebQuestionAnswer(const std::string& caption, const std::string& text)>;

}  // namespace uiadaptor
