// frmInfo: the program's version and every drive of the inventory with its firmware.
#pragma once
#include <string>
#include <vector>

#include "common/skin_window.h"
#include "common/program_context.h"

namespace quelta {

struct Drive_Inventory;

// "CDn : Model = <model>, Version = <version>" for each slot that holds a model; empty
// slots are left out without renumbering the others.
std::vector<std::string> Info_Lines(const Program_Context& ctx, const Drive_Inventory& drives);

class Frm_Info : public Skin_Window {
  Q_OBJECT
 public:
  explicit Frm_Info(Program_Context& ctx, const Drive_Inventory& drives);
  void Ok_Clicked();
};

}  // namespace quelta
