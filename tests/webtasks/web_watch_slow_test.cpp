// The watch with its real time: a document that no program ever held is
// finished about 20 s after it was handed over.
#include "web_documents_fixture.h"

namespace {

using namespace webtest;

TEST_F(WebDocumentsTest, ADocumentNeverHeldIsFinishedTwentySecondsAfterTheHandOver) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh", {{"WEB_DOC_UNHELD_FINISH_MS", "20000"}}));
  ASSERT_TRUE(oa_.Serve("/w.txt", "hello"));
  ASSERT_TRUE(harness_->Send("p", 11, Body("w.txt", "md5w", oa_.origin() + "/w.txt")));
  int cmdid = 0;
  Json::Value body;
  ASSERT_TRUE(harness_->Next("p", kWait, &cmdid, &body));
  ASSERT_EQ(cmdid, 13);
  const auto handed = Clock::now();
  Json::Value result;
  ASSERT_TRUE(harness_->NextResult("p", 60000, &result));
  const auto after = Clock::now() - handed;
  EXPECT_EQ(result["rslt"].asInt(), 3);
  EXPECT_GE(after, std::chrono::seconds(18));
  EXPECT_LE(after, std::chrono::seconds(24)) << "a loaded machine may add a little to the 100 ms rounds";
}

}  // namespace
