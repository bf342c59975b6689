// CInterfaceTrace: a scope marker of the UI side. Construction writes
// "[Interface Enter] <name>", destruction (by return or by an exception)
// "[Interface Exit] <name>", both as INFO lines of the UI log. Both are left
// out when the log writes INFO lines nowhere (decided at construction, so the
// two always come as a pair): a notification path traced per message then
// costs no formatting.
#pragma once

class CInterfaceTrace {
 public:
  explicit CInterfaceTrace(const char* name);
  ~CInterfaceTrace();
  CInterfaceTrace(const CInterfaceTrace&) = delete;
  CInterfaceTrace& operator=(const CInterfaceTrace&) = delete;

 private:
  const char* name_;  // a literal: the traced operation's name
  bool on_;
};
