// A library opened when first needed: once, with the loader's reason kept
// when it cannot be opened.
#include "platform/late_library.h"

#include <gtest/gtest.h>

TEST(LateLibrary, OpensOnceAndFindsItsFunctions) {
  platform::LateLibrary library("libm.so.6", false);
  ASSERT_TRUE(library.Load());
  auto cosine = reinterpret_cast<double (*)(double)>(library.Symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.Symbol("no_such_function_here"), nullptr);
  EXPECT_TRUE(library.Load());
}

TEST(LateLibrary, AMissingLibraryKeepsItsReasonForEveryCall) {
  platform::LateLibrary library("libnot-installed-anywhere.so.7", true);
  std::string first, second;
  EXPECT_FALSE(library.Load(&first));
  EXPECT_FALSE(library.Load(&second));
  EXPECT_EQ(first.rfind("cannot load libnot-installed-anywhere.so.7: ", 0), 0u) << first;
  EXPECT_EQ(first, second);
  EXPECT_EQ(library.Symbol("anything"), nullptr);
}
