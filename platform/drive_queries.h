// Questions put to CD/DVD drives through their device nodes. Each drive is asked in a
// child process of its own, all at once, and the answers are awaited only until a
// deadline: a drive (or kernel driver) that does not answer costs that wait and nothing
// more. The child is not our child for long: it runs as a grandchild that ends itself at
// the deadline, so nothing waits for it and no zombie is left behind.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace quelta::platform {

struct Drive_Query {
  std::string node;           // device node to open (read-only, non-blocking)
  dev_t device = 0;           // the node must be this block device
  bool follow_links = true;   // false: a link at node is refused
  bool unit_serial = false;   // unit serial number page: SG_IO INQUIRY, EVPD, page 0x80
  bool ata_identify = false;  // IDENTIFY PACKET DEVICE through SG_IO ATA PASS-THROUGH(16)
};

// Error of a reply whose node opened but is not the wanted block device.
inline constexpr int kNotThisDevice = -1;

struct Drive_Reply {
  bool answered = false;  // the question was asked and its answer came in time
  int error = 0;          // errno when it failed (kNotThisDevice for an open); 0 when it went through
  std::string data;       // raw answer; empty when the drive gave none
};

struct Drive_Replies {
  Drive_Reply open;
  Drive_Reply status;  // data: one byte, CDROM_DRIVE_STATUS's result (CDS_...)
  Drive_Reply unit_serial;
  Drive_Reply ata_identify;
  bool finished = false;  // every question of the query was answered before the deadline
};

// Asks every query's drive at once; one set of replies per query, in the same order.
// Returns at the latest limit_ms after it was called (a little more for starting the
// children).
std::vector<Drive_Replies> Drive_Queries_Run(const std::vector<Drive_Query>& queries, int limit_ms);

}  // namespace quelta::platform
