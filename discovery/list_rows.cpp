/*
 * Decides which update-list entries each list window shows and builds a row's texts from its
 * catalogue section. List_Items_Get filters the entries by their download and setup flags.
 * List_Row_Texts reads the model, the version, the size and the description in the current
 * language, and Description_Lines turns the description into lines.
 */
#include "discovery/list_rows.h"

#include <cstdlib>
#include <utility>

#include "common/messages.h"
#include "common/setting_keys.h"
#include "common/settings.h"
#include "common/size_text.h"
#include "discovery/update_list.h"

namespace quelta {

const char* Selection_Key(List_Window window) {
  return window == List_Window::Down ? catalog::downselect : catalog::setupselect;
}

std::vector<List_Item> List_Items_Get(const Program_Context& ctx, List_Window window) {
  std::vector<List_Item> rows;
  // Each row keeps its own slot; the list's slots ascend, so this is the sorted order.
  for (List_Item& entry : Update_List_Slots(ctx)) {
    const Flag download = Catalog_Flag(ctx, entry.section, catalog::download);
    // Down shows entries whose download flag is Off; Detail shows those downloaded (On) whose
    // setup flag is Off. A download flag that is neither On nor Off hides the entry from both
    // windows.
    const bool shown =
        window == List_Window::Down
            ? download == Flag::Off
            : download == Flag::On && Catalog_Flag(ctx, entry.section, catalog::setup) == Flag::Off;
    if (shown) rows.push_back(std::move(entry));
  }
  return rows;
}

std::string Description_Lines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // The length is checked before the match, so a trailing "$$" or "$" is copied as it is:
    // "a$$$b$$" becomes "a", CR LF, "b$$".
    if (i + 3 <= text.size() && text.compare(i, 3, "$$$") == 0) {
      out += "\r\n";
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

Row_Texts List_Row_Texts(const Program_Context& ctx, const std::string& section, int index,
                         List_Window window) {
  const std::string model = Catalog_Read(ctx, section, catalog::model);
  const std::string ver = Catalog_Read(ctx, section, catalog::ver);
  const std::string filesize = Catalog_Read(ctx, section, catalog::filesize);
  const std::string description = Catalog_Read(ctx, section, ctx.Lang_Code());

  // Italian takes the version word from desc50, every other language from desc69.
  const std::string version =
      Msg_Text(ctx, ctx.language == Language::Ita ? msg::desc50 : msg::desc69) + " " + ver;
  Row_Texts texts;
  texts.subtitle =
      std::to_string(index + 1) + ". " + Msg_Text(ctx, msg::desc1) + " : " + model + ", " + version;
  if (window == List_Window::Down) {
    char* end = nullptr;
    const double bytes = std::strtod(filesize.c_str(), &end);
    // When strtod converts nothing, end stays at the start and the size shows as 0. A value such
    // as "12ab" still shows 12.
    texts.subtitle +=
        ", " + Msg_Text(ctx, msg::desc27) + " " + Size_Text(end == filesize.c_str() ? 0 : bytes);
  }
  texts.label = Msg_Text(ctx, msg::desc75) + " : " + Description_Lines(description);
  return texts;
}

}  // namespace quelta
