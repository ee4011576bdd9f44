/*
 * Checks that Qt_Messages_Filter drops the QNetworkReplyImplPrivate "Internal problem" warning and
 * passes other messages on to the handler installed before it.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <vector>

#include "platform/qt_messages.h"

namespace quelta {
namespace {

std::vector<QString>& Seen() {
  // A function-local static lets Record, a plain function pointer with no captures, reach the
  // list.
  static std::vector<QString> seen;
  return seen;
}

void Record(QtMsgType, const QMessageLogContext&, const QString& message) { Seen().push_back(message); }

TEST(QtMessagesTest, OnlyWhatTheProgramHandlesItselfIsKeptOffStandardError) {
  // Record goes in before the filter, so whatever the filter lets through arrives in Seen.
  QtMessageHandler before = qInstallMessageHandler(Record);
  platform::Qt_Messages_Filter();
  qWarning("QNetworkReplyImplPrivate::error: Internal problem, this method must only be called once.");
  qWarning("something a user should read");
  // The same text at critical level is kept, so the filter goes by the message's type as well as
  // its text.
  qCritical("QNetworkReplyImplPrivate::error: Internal problem, as a critical message");
  qInstallMessageHandler(before);
  EXPECT_EQ(Seen(), (std::vector<QString>{
                        "something a user should read",
                        "QNetworkReplyImplPrivate::error: Internal problem, as a critical message"}));
}

}  // namespace
}  // namespace quelta
