// What the maker's release key signs, off the server: every firmware record of the catalogue
// and every program release. The update server only passes these signatures on, so a server
// that is taken over can hold back an update but never offer a package or a program file of
// its own. Without Qt: flashrun run as root checks a record with it before anything runs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/signature.h"

namespace quelta {

// The release public keys in the install folder: one base64 key a line, up to two so a key can
// be rolled over.
inline constexpr const char* kReleaseKeysName = "release.keys";
inline constexpr size_t kReleaseKeysHeld = 2;
// The key of a catalogue record that carries its release signature.
inline constexpr const char* kRecordSignatureKey = "relsig";

// The fields of a firmware record the release key signs, as the agent reads them (trimmed).
struct Firmware_Record {
  std::string model, ver, verfield, folder, filename, filesize, sha256, filepar, date, time, reboot;
};

// The signed fields of a record, by their catalogue keys, in the order the message lists them.
struct Record_Field {
  const char* name;
  std::string Firmware_Record::*member;
};
inline constexpr Record_Field kRecordFields[] = {
    {"model", &Firmware_Record::model},       {"ver", &Firmware_Record::ver},
    {"verfield", &Firmware_Record::verfield}, {"folder", &Firmware_Record::folder},
    {"filename", &Firmware_Record::filename}, {"filesize", &Firmware_Record::filesize},
    {"sha256", &Firmware_Record::sha256},     {"filepar", &Firmware_Record::filepar},
    {"date", &Firmware_Record::date},         {"time", &Firmware_Record::time},
    {"reboot", &Firmware_Record::reboot},
};

// The text a record's signature covers; nullopt when a field holds a control character (no
// catalogue line can carry one) or the record lacks its size or its SHA-256.
std::optional<std::string> Record_Message(const Firmware_Record& record);
// The record's signature by key; empty when the record cannot be signed (as above).
std::string Record_Sign(const Secret_Key& key, const Firmware_Record& record);
// Valid when signature is one by any of keys over the record.
Signature_Check Record_Verify(const std::vector<Public_Key>& keys, const Firmware_Record& record,
                              std::string_view signature);
// The record as one command-line argument (the base64 of its message), and back.
std::string Record_Argument(const Firmware_Record& record);
std::optional<Firmware_Record> Record_Of_Argument(std::string_view argument);

// One file of a program release: its key in the manifests (the server path), its target
// folder, its size and SHA-256 (lower-case hex).
struct Release_File {
  std::string key, target;
  uint64_t size = 0;
  std::string sha256;
};
// A program release: its version and every file it places.
struct Program_Release {
  std::string version;
  std::vector<Release_File> files;
};

// The text a release's signature covers (the files in key order); nullopt when a text holds a
// control character.
std::optional<std::string> Release_Message(const Program_Release& release);
std::string Release_Sign(const Secret_Key& key, const Program_Release& release);
Signature_Check Release_Verify(const std::vector<Public_Key>& keys, const Program_Release& release,
                               std::string_view signature);

}  // namespace quelta
