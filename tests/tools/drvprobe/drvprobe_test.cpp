/*
 * Tests drvprobe, which reads drives from the file named by QUELTA_OPTICAL and writes dummy.txt in
 * its working folder. Each test writes that file into the sandbox, points the variable at it and
 * runs the tool from the install folder. The resulting file and stderr are then compared byte for
 * byte. The expected text holds one CRLF-ended MODEL, VER, SN and OEM block per section. setenv
 * changes this process's environment, so later tests in the binary inherit the last value.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>
#include <filesystem>

#include "tests/support/sandbox.h"

namespace quelta {
namespace {

class DrvprobeTest : public ::testing::Test {
 protected:
  // Runs the tool in the install folder; its exit code. errors: its standard error.
  int Run(std::string* errors = nullptr) {
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(box.Install()));
    p.start(QString::fromStdString(test::Bin_Dir() + "/drvprobe"));
    // A timeout after 30 s or a crash gives -1, which no real exit code equals.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return -1;
    // Standard error is read only after the end; standard output is not read at all.
    if (errors) *errors = p.readAllStandardError().toStdString();
    return p.exitCode();
  }
  std::string Output() const { return box.Install() + "dummy.txt"; }
  test::Sandbox box;
};

// The expected text shows the model trimmed of blanks and its "; note", oem upper-cased, a missing
// serial as an empty SN, and the disc key left out.
TEST_F(DrvprobeTest, WritesOneBlockPerDrive) {
  ::setenv("QUELTA_OPTICAL",
           box.Write("optical.ini",
                     "[sr0]\nmodel=  QD-2080 ; note\nrev=1.02\nserial=QD00123\noem=\n"
                     "[sr1]\nmodel=QD DVD\nrev=2.10\noem=oem\ndisc=1\n")
               .c_str(),
           1);
  // A stale file is written first, so the test sees it replaced rather than appended to.
  box.Write("install/dummy.txt", "MODEL=stale\r\n");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(test::Read_File(Output()),
            "MODEL=QD-2080\r\nVER=1.02\r\nSN=QD00123\r\nOEM=\r\n"
            "MODEL=QD DVD\r\nVER=2.10\r\nSN=\r\nOEM=OEM\r\n");
}

// Each unread key goes to stderr as "drvprobe: /dev/<section>: text" and into the file as a
// ";unread" line before that drive's block; sr1 and sr2 have no rev, hence empty VER.
TEST_F(DrvprobeTest, WhatWasNotReadGoesToStandardError) {
  ::setenv(
      "QUELTA_OPTICAL",
      box.Write("optical.ini",
                "[sr0]\nmodel=QD-2080\nrev=1.02\n"
                "[sr1]\nmodel=QD DVD\nunread=serial, disc and tray: /dev/sr1 not opened (Permission denied)\n"
                "[sr2]\nmodel=QD DVD\nserial=QD9\nunread=disc and tray: /dev/sr2 did not answer within 5 s\n")
          .c_str(),
      1);
  std::string errors;
  ASSERT_EQ(Run(&errors), 0);
  EXPECT_EQ(errors,
            "drvprobe: /dev/sr1: serial, disc and tray: /dev/sr1 not opened (Permission denied)\n"
            "drvprobe: /dev/sr2: disc and tray: /dev/sr2 did not answer within 5 s\n");
  // Every drive is listed all the same.
  EXPECT_EQ(test::Read_File(Output()),
            "MODEL=QD-2080\r\nVER=1.02\r\nSN=\r\nOEM=\r\n"
            ";unread /dev/sr1: serial, disc and tray: /dev/sr1 not opened (Permission denied)\r\n"
            "MODEL=QD DVD\r\nVER=\r\nSN=\r\nOEM=\r\n"
            ";unread /dev/sr2: disc and tray: /dev/sr2 did not answer within 5 s\r\n"
            "MODEL=QD DVD\r\nVER=\r\nSN=QD9\r\nOEM=\r\n");
}

TEST_F(DrvprobeTest, NoDriveMeansNoFile) {
  // nullptr stands for a simulation file that does not exist; the last case has a section name
  // with a path part.
  const char* cases[] = {nullptr, "", "garbage without sections\n", "[../x]\nmodel=y\n"};
  for (const char* contents : cases) {
    std::string sim = contents ? box.Write("optical.ini", contents) : box.Path("missing.ini");
    ::setenv("QUELTA_OPTICAL", sim.c_str(), 1);
    // The stale file is written again for every case, so its absence shows the tool removed it.
    box.Write("install/dummy.txt", "MODEL=stale\r\n");
    EXPECT_EQ(Run(), 0) << (contents ? contents : "missing");
    // No drive found means no output file, not even the stale one, and still exit code 0.
    EXPECT_FALSE(std::filesystem::exists(Output())) << (contents ? contents : "missing");
  }
}

}  // namespace
}  // namespace quelta
