// What the end of an installer run comes to: read from the update list's flags once every
// chosen drive has been handled, for the summary window.
#pragma once
#include <string>
#include <vector>

#include "common/program_context.h"

namespace quelta {

struct Install_Summary {
  int not_installed = 0;     // entries whose installer was never started
  bool any_run = false;      // some installer was started
  bool any_failure = false;  // some started entry ended NG
  bool any_success = false;  // some started entry ended OK
  bool restart_wanted = false;
  std::string failed_models;                     // models that ended NG, joined by ", "
  std::vector<std::string> not_installed_lines;  // one line per entry never started
};

// Walks the update list in order. A restart is wanted by an entry that asks for one once
// some entry (this one or an earlier one) has succeeded. A failed model is listed once: a
// name already contained in the list (without regard to case) is not added again.
Install_Summary Install_Summary_Scan(const Program_Context& ctx);

// The restart question is asked only after a run in which something succeeded and an
// installed package wants the restart.
inline bool Restart_Question_Due(const Install_Summary& s) {
  return s.any_run && s.any_success && s.restart_wanted;
}

}  // namespace quelta
