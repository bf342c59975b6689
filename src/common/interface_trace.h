// CInterfaceTrace: a scope marker of the UI side. Construction writes
// "[Interface Enter] <name>", destruction (by return or by an exception)
// "[Interface Exit] <name>", both as INFO lines of the UI log.
#pragma once

#include <string>

class CInterfaceTrace {
 public:
  explicit CInterfaceTrace(std::string name);
  ~CInterfaceTrace();
  CInterfaceTrace(const CInterfaceTrace&) = delete;
  CInterfaceTrace& operator=(const CInterfaceTrace&) = delete;

 private:
  std::string name_;
};
