#include "platform/qt_messages.h"

#include <QString>
#include <QtGlobal>

namespace quelta::platform {
namespace {

QtMessageHandler previous = nullptr;

// A connection the server cuts mid-body makes Qt's network layer report its error twice
// and say so; the transfer already reports the cut and retries.
bool Handled_Elsewhere(const QString& message) {
  return message.startsWith(QLatin1String("QNetworkReplyImplPrivate::error: Internal problem"));
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && Handled_Elsewhere(message)) return;
  if (previous) previous(type, context, message);
}

}  // namespace

void Qt_Messages_Filter() {
  QtMessageHandler old = qInstallMessageHandler(Filter);
  if (old != Filter) previous = old;
}

}  // namespace quelta::platform
