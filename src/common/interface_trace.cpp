/*
 * Logs a scope's entry and exit; one flag, read from the log manager at construction, governs both
 * lines.
 */
#include "common/interface_trace.h"

#include <glog/logging.h>

#include "common/ui_log_manager.h"

CInterfaceTrace::CInterfaceTrace(const char* name) : name_(name), on_(CLogManager::InfoLinesAreWritten()) {
  if (on_) LOG(INFO) << "[Interface Enter] " << name_;
}

CInterfaceTrace::~CInterfaceTrace() {
  if (on_) LOG(INFO) << "[Interface Exit] " << name_;
}
