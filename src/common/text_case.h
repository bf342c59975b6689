// Case mapping of wide UI text.
#pragma once

#include <string>

// The text in lower case (Unicode simple case mapping, one unit for one unit).
std::wstring CStringMakeLower(const std::wstring& text);
