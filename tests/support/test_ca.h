// Certificates for https tests, made with the openssl tool: a test CA, a server certificate
// for 127.0.0.1 that it signed, and a self-signed one that nobody trusts.
#pragma once
#include <string>

namespace quelta::test {

struct Tls_Files {
  std::string ca_cert;                      // PEM, the CA a test trusts
  std::string server_cert, server_key;      // signed by the CA
  std::string stranger_cert, stranger_key;  // self-signed, for 127.0.0.1 too
  bool ok = false;
};

// Makes the files in folder (created); ok is false when openssl failed.
Tls_Files Test_Certificates_Make(const std::string& folder);

}  // namespace quelta::test
