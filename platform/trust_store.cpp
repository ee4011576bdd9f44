/*
 * Builds the process's default TLS configuration once: the system CA certificates plus any from
 * $QUELTA_CA_FILE, with the peer always verified.
 */
#include "platform/trust_store.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quelta::platform {

void Trust_Store_Load() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!QSslSocket::supportsSsl()) return;  // https then fails as an unreachable server does
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    // A file that yields no certificate adds nothing and is only reported on standard error; the
    // system certificates still apply.
    if (const char* file = std::getenv("QUELTA_CA_FILE"); file && *file) {
      const QList<QSslCertificate> extra = QSslCertificate::fromPath(QString::fromLocal8Bit(file));
      if (extra.isEmpty()) std::fprintf(stderr, "quelta: no certificate in QUELTA_CA_FILE %s\n", file);
      trusted += extra;
    }
    config.setCaCertificates(trusted);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QSslConfiguration::setDefaultConfiguration(config);
  });
}

}  // namespace quelta::platform
