#include "platform/drive_queries.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>  // CDSL_CURRENT
#include <cstdint>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <poll.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelta::platform {
namespace {

// What the child writes: records of a tag, an errno and a length, then the data. Every
// record is far below PIPE_BUF, so each is written whole.
enum Tag : unsigned char { kOpen = 'O', kStatus = 'S', kUnitSerial = 'P', kAtaIdentify = 'A', kEnd = 'Z' };
constexpr size_t kHeadSize = 1 + sizeof(int) + sizeof(uint16_t);
constexpr size_t kUnitSerialSize = 255;
constexpr size_t kAtaIdentifySize = 512;
// More than a complete set of records; whatever comes beyond is not read.
constexpr size_t kRepliesLimit = 4 * kHeadSize + 1 + kUnitSerialSize + kAtaIdentifySize + 64;
// Each device command's own time limit inside the kernel.
constexpr unsigned kCommandTimeoutMs = 3000;
// Descriptors closed one by one where close_range is missing (kernels before 5.9).
constexpr int kCloseLimit = 4096;

// ---- the child: only system calls, nothing that allocates or takes a lock -----------

void Write_All(int out, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(out, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void Put(int out, Tag tag, int error, const unsigned char* data, size_t size) {
  unsigned char head[kHeadSize];
  head[0] = tag;
  std::memcpy(head + 1, &error, sizeof(int));
  uint16_t length = static_cast<uint16_t>(size);
  std::memcpy(head + 1 + sizeof(int), &length, sizeof(length));
  Write_All(out, head, sizeof(head));
  if (size > 0) Write_All(out, data, size);
}

// One SG_IO data-in command into data; records how much came. A command the drive
// refuses (check condition) is an empty answer, not a failure: it has no such data.
void Put_Command(int out, Tag tag, int fd, unsigned char* cdb, unsigned char cdb_size, unsigned char* data,
                 size_t size) {
  unsigned char sense[32];
  std::memset(sense, 0, sizeof(sense));
  sg_io_hdr_t io;
  std::memset(&io, 0, sizeof(io));
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = cdb_size;
  io.cmdp = cdb;
  io.dxfer_len = static_cast<unsigned>(size);
  io.dxferp = data;
  io.mx_sb_len = sizeof(sense);
  io.sbp = sense;
  io.timeout = kCommandTimeoutMs;
  if (::ioctl(fd, SG_IO, &io) != 0) return Put(out, tag, errno, nullptr, 0);
  // The driver's own status, without its "sense data came" mark (a check condition).
  const unsigned driver = io.driver_status & 0x0F, driver_sense = 0x08;
  if (io.host_status != 0 || (driver != 0 && driver != driver_sense)) return Put(out, tag, EIO, nullptr, 0);
  if (io.status != 0) return Put(out, tag, 0, nullptr, 0);
  size_t got = size - static_cast<size_t>(io.resid > 0 ? std::min<size_t>(io.resid, size) : 0);
  Put(out, tag, 0, data, got);
}

struct Child_Plan {
  const char* node;
  dev_t device;
  int open_flags;
  bool unit_serial, ata_identify;
  unsigned alarm_seconds;
};

// Closes every descriptor but keep: the child holds nothing of the parent's (a pipe a
// caller waits on to end, a lock) while it may wait for the drive.
void Close_All_But(int keep) {
  if (keep > 0 && ::close_range(0, static_cast<unsigned>(keep) - 1, 0) != 0)
    for (int fd = 0; fd < keep; ++fd) ::close(fd);
  if (::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) != 0)
    for (int fd = keep + 1; fd < kCloseLimit; ++fd) ::close(fd);
}

[[noreturn]] void Child_Ask(const Child_Plan& plan, int out) {
  Close_All_But(out);
  // The child ends itself at the deadline, whatever it waits for; the parent is gone by
  // then or no longer listening.
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
  ::signal(SIGALRM, SIG_DFL);
  ::alarm(plan.alarm_seconds);

  int fd = ::open(plan.node, plan.open_flags);
  if (fd < 0) {
    Put(out, kOpen, errno, nullptr, 0);
    Put(out, kEnd, 0, nullptr, 0);
    ::_exit(0);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != plan.device) {
    Put(out, kOpen, kNotThisDevice, nullptr, 0);
    Put(out, kEnd, 0, nullptr, 0);
    ::_exit(0);
  }
  Put(out, kOpen, 0, nullptr, 0);

  int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  unsigned char status_byte = static_cast<unsigned char>(status);
  if (status < 0)
    Put(out, kStatus, errno, nullptr, 0);
  else
    Put(out, kStatus, 0, &status_byte, 1);

  if (plan.unit_serial) {
    unsigned char cdb[6] = {0x12, 0x01, 0x80, 0x00, kUnitSerialSize, 0x00};
    unsigned char data[kUnitSerialSize];
    std::memset(data, 0, sizeof(data));
    Put_Command(out, kUnitSerial, fd, cdb, sizeof(cdb), data, sizeof(data));
  }
  if (plan.ata_identify) {
    // ATA PASS-THROUGH(16): PIO data-in, from the device, length in blocks given by the
    // sector count; IDENTIFY PACKET DEVICE, one block of 512 bytes.
    unsigned char cdb[16] = {0x85, 4 << 1, 0x08 | 0x04 | 0x02, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0};
    unsigned char data[kAtaIdentifySize];
    std::memset(data, 0, sizeof(data));
    Put_Command(out, kAtaIdentify, fd, cdb, sizeof(cdb), data, sizeof(data));
  }
  Put(out, kEnd, 0, nullptr, 0);
  ::_exit(0);
}

// The child in between: it starts the one that asks and ends at once, so the one that
// asks is nobody's child here and nothing ever waits for it.
pid_t Fork_Plain() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return ::_Fork();  // no fork handlers: the child of a threaded process runs none
#else
  return ::fork();
#endif
}

// Starts the asking grandchild; the read end of its pipe, or -1.
int Start(const Child_Plan& plan) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  pid_t middle = ::fork();
  if (middle == 0) {
    pid_t asker = Fork_Plain();
    if (asker == 0) Child_Ask(plan, ends[1]);
    ::_exit(asker < 0 ? 1 : 0);
  }
  ::close(ends[1]);
  if (middle < 0) {
    ::close(ends[0]);
    return -1;
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return ends[0];
}

// ---- the parent -------------------------------------------------------------------------

void Take(const std::string& records, Drive_Replies& replies) {
  size_t at = 0;
  while (at + kHeadSize <= records.size()) {
    unsigned char tag = static_cast<unsigned char>(records[at]);
    int error = 0;
    uint16_t length = 0;
    std::memcpy(&error, records.data() + at + 1, sizeof(int));
    std::memcpy(&length, records.data() + at + 1 + sizeof(int), sizeof(length));
    if (at + kHeadSize + length > records.size()) return;  // cut off: the child died writing
    Drive_Reply reply{true, error, records.substr(at + kHeadSize, length)};
    at += kHeadSize + length;
    switch (tag) {
      case kOpen: replies.open = std::move(reply); break;
      case kStatus: replies.status = std::move(reply); break;
      case kUnitSerial: replies.unit_serial = std::move(reply); break;
      case kAtaIdentify: replies.ata_identify = std::move(reply); break;
      case kEnd: replies.finished = true; break;
      default: return;
    }
  }
}

}  // namespace

std::vector<Drive_Replies> Drive_Queries_Run(const std::vector<Drive_Query>& queries, int limit_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(limit_ms, 0));
  // The child's own end comes a little after the parent stops listening.
  const unsigned alarm_seconds = static_cast<unsigned>(std::max(limit_ms, 0) / 1000 + 2);

  std::vector<Drive_Replies> replies(queries.size());
  std::vector<std::string> records(queries.size());
  std::vector<int> reads(queries.size(), -1);
  for (size_t i = 0; i < queries.size(); ++i) {
    const auto& q = queries[i];
    Child_Plan plan{
        q.node.c_str(), q.device,       O_RDONLY | O_NONBLOCK | O_CLOEXEC | (q.follow_links ? 0 : O_NOFOLLOW),
        q.unit_serial,  q.ata_identify, alarm_seconds};
    reads[i] = Start(plan);
  }

  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<size_t> which;
    for (size_t i = 0; i < reads.size(); ++i)
      if (reads[i] >= 0) {
        waiting.push_back({reads[i], POLLIN, 0});
        which.push_back(i);
      }
    if (waiting.empty()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    int n = ::poll(waiting.data(), waiting.size(), static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      size_t i = which[k];
      char buffer[1024];
      ssize_t got = ::read(reads[i], buffer, sizeof(buffer));
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got > 0) {
        records[i].append(buffer, std::min(static_cast<size_t>(got), kRepliesLimit - records[i].size()));
        if (records[i].size() < kRepliesLimit) continue;
      }
      ::close(reads[i]);  // the end, an error, or more than any child has to say
      reads[i] = -1;
    }
  }
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i] >= 0) ::close(reads[i]);
    Take(records[i], replies[i]);
  }
  return replies;
}

}  // namespace quelta::platform
