// What the update list view shows: which entries of the update list become rows in the
// download window or the install selection window, and the texts of a row. The widgets
// themselves are built by the view; this part needs no display.
#pragma once
#include <string>
#include <vector>

#include "discovery/update_list.h"
#include "common/program_context.h"

namespace quelta {

// The two windows that show the list.
enum class List_Window { Down, Detail };  // frmDown, frmUpdate_Detail

// The catalogue key a window writes on every tick and untick: downselect or setupselect.
const char* Selection_Key(List_Window window);

// One row: the catalogue section (List1) and the drive slot (List2).
using List_Item = Update_List_Entry;

// The rows of the window, in update-list order: frmDown shows entries whose download flag
// is "0", frmUpdate_Detail those with download "1" and setup "0".
std::vector<List_Item> List_Items_Get(const Program_Context& ctx, List_Window window);

struct Row_Texts {
  std::string subtitle;  // lbl_SubTitle: number, model, version (and size in frmDown)
  std::string label;     // lbl_label: the description, "$$$" as line breaks
};

// The texts of row index (0-based) for the section, in the current language.
Row_Texts List_Row_Texts(const Program_Context& ctx, const std::string& section, int index,
                         List_Window window);

// Every "$$$" (any case) replaced by CR LF.
std::string Description_Lines(const std::string& text);

}  // namespace quelta
