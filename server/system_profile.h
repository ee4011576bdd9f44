// The system profile a failure report carries when the user has agreed to send it: the
// operating system, the language, the machine's hardware and the drive concerned.
#pragma once
#include <string>

namespace quelta {

struct Drive_Inventory;

// The profile as a query fragment, "&u_key=...&u_dos=...", values escaped. Its keys in the
// order they are sent: u_key, u_dos, u_lang, u_mb, u_hd, u_ram, u_cpu, u_odd, u_oddsn,
// u_oddver, u_oddoem, u_sw1, u_sw2, u_sw3. The drive is the current slot ("1".."5", the
// drive being installed) when there is one, else the last slot holding the model; with
// neither, its serial, version and OEM mark are empty. u_key and u_sw1..u_sw3 stay empty:
// no network address or list of programs leaves the PC.
std::string Profile_Query(const std::string& model, const std::string& current_slot,
                          const Drive_Inventory& drives);

}  // namespace quelta
