// The catalogue query: asks the server which firmware exists for the drives' models and
// saves the reply's text as norrid.dat in the install folder.
#pragma once
#include "common/os_info.h"
#include <string>

namespace quelta {

struct Drive_Inventory;

// True when the text begins with a catalogue record ("model=", any case).
bool Reply_Is_Catalog(const std::string& text);

// Sends get_model.asp with the five drive models and the OS code. A reply that does not
// begin with a record is asked for once more, and that second reply is saved whatever it
// holds. Each request waits at most kPageTimeoutMs; one that runs out counts as empty.
void Srv_Model_Query(const std::string& site_address, Os_Code os_code, const Drive_Inventory& inventory);

// Replaces the file (read-only or not) with the text followed by CR LF.
bool Write_File(const std::string& path, const std::string& text);

}  // namespace quelta
