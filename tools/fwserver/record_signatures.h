// The release signatures of the catalogue's records. "fwserver sign-release" writes them
// into catalog.sig beside catalog.ini, off the server, with the maker's release key; the
// server only passes each one on, as the field relsig of its record's reply line. A record is
// named there by the SHA-256 of the text its signature covers, so a record edited after
// signing has no signature until it is signed again.
#pragma once
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/release_signature.h"
#include "tools/fwserver/catalog.h"

namespace fwserver {

inline constexpr const char* kCatalogSignaturesName = "catalog.sig";
// The agent reads a catalogue value up to this many bytes.
inline constexpr size_t kRecordValueLimit = 255;

// The record as the agent reads it from its reply line: every field of the line stored by
// its key in any case, later keys replacing earlier ones, values trimmed. nullopt, and why,
// when it cannot be signed: without filesize or sha256, or a signed value longer than the
// agent reads or holding a character the reply page cannot carry as it is.
std::optional<quelta::Firmware_Record> Firmware_Record_Of(const Catalog_Record& record, std::string& why);

// The record's name in catalog.sig: the lower-hex SHA-256 of Record_Message; "" when the
// record cannot be signed.
std::string Record_Digest(const quelta::Firmware_Record& record);

// Signature by record digest.
using Record_Signatures = std::unordered_map<std::string, std::string>;

// Reads catalog.sig text: remark lines (";" or "#"), blank lines and "<digest>=<signature>".
// False, with the line and why, for any other line.
bool Record_Signatures_Parse(const std::string& text, Record_Signatures& signatures, std::string& why);

// catalog.sig text for signatures by digest, in the order given.
std::string Record_Signatures_Text(const std::vector<std::pair<std::string, std::string>>& signed_records);

// Appends relsig=<signature> to the reply line of each record that signatures name; returns
// how many got one.
size_t Signatures_Attach(Catalog& catalog, const Record_Signatures& signatures);

}  // namespace fwserver
