#include "tests/support/test_ca.h"

#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <filesystem>

namespace quelta::test {
namespace {

bool Openssl(const QStringList& args) {
  QProcess run;
  // Merged channels, so readAll below shows both stdout and stderr of a failure.
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start("openssl", args);
  // One minute at most per call; a timeout, a crash or a non-zero exit counts as failure.
  if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
    std::fprintf(stderr, "openssl %s: %s\n", args.join(' ').toLocal8Bit().constData(),
                 run.readAll().constData());
    return false;
  }
  return true;
}

// A key and a certificate for 127.0.0.1, signed by the CA or, without one, by itself.
bool Server_Pair(const QString& cert, const QString& key, const QString& ca_cert = {},
                 const QString& ca_key = {}) {
  QStringList args = {"req",
                      "-x509",
                      "-newkey",
                      "ec",
                      "-pkeyopt",
                      "ec_paramgen_curve:P-256",
                      "-nodes",
                      "-days",
                      "2",
                      "-subj",
                      "/CN=127.0.0.1",
                      "-addext",
                      "subjectAltName=IP:127.0.0.1",
                      "-addext",
                      "basicConstraints=critical,CA:FALSE",
                      "-keyout",
                      key,
                      "-out",
                      cert};
  // With -CA, req issues the certificate from that CA instead of self-signing; only ca_cert's
  // emptiness decides, so ca_key must come with it.
  if (!ca_cert.isEmpty()) args << "-CA" << ca_cert << "-CAkey" << ca_key;
  return Openssl(args);
}

}  // namespace

Tls_Files Test_Certificates_Make(const std::string& folder) {
  // The paths in files are filled in even when a later openssl step fails, so ok is the only sign
  // of success.
  std::filesystem::create_directories(folder);
  const QString dir = QString::fromStdString(folder) + "/";
  Tls_Files files;
  files.ca_cert = folder + "/ca.pem";
  files.server_cert = folder + "/server.pem";
  files.server_key = folder + "/server.key";
  files.stranger_cert = folder + "/stranger.pem";
  files.stranger_key = folder + "/stranger.key";
  // The CA must exist before the server pair it signs, and && keeps that order; the stranger pair
  // needs no CA and comes last.
  files.ok =
      Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
               "-subj", "/CN=Quelta test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
               "keyUsage=critical,keyCertSign", "-keyout", dir + "ca.key", "-out", dir + "ca.pem"}) &&
      Server_Pair(dir + "server.pem", dir + "server.key", dir + "ca.pem", dir + "ca.key") &&
      Server_Pair(dir + "stranger.pem", dir + "stranger.key");
  return files;
}

}  // namespace quelta::test
