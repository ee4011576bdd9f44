// The private session bus and the D-Bus stand-ins the journeys rely on: what a notification
// server and a StatusNotifierItem watcher answer, signal and record, on a real dbus-daemon.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gmock/gmock.h>
#include <memory>
#include <optional>

#include "tests/support/dbus_session.h"
#include "tests/support/eventually.h"
#include "tests/support/sandbox.h"

namespace quelta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The bound in ms for every blocking bus call, process wait and Eventually poll in these tests.
constexpr int kWaitMs = 10000;
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The signals of a service as "<member> <arguments>" lines, in the order they came.
class Bus_Signals : public QObject {
  Q_OBJECT
 public:
  // Subscribes Note to all four member names on the one interface. Only those the interface
  // actually emits ever arrive, so the same class listens to both the notification server and the
  // watcher.
  Bus_Signals(QDBusConnection bus, const QString& service, const QString& path, const QString& interface) {
    for (const char* member : {"ActionInvoked", "NotificationClosed", "StatusNotifierItemRegistered",
                               "StatusNotifierItemUnregistered"})
      bus.connect(service, path, interface, member, this, SLOT(Note(QDBusMessage)));
  }
  // Filled by Note in arrival order; a test clears it between phases to check only the signals
  // that follow.
  QStringList seen;

 public slots:
  void Note(const QDBusMessage& message) {
    // For example, an ActionInvoked signal carrying 5 and "open" becomes the line "ActionInvoked 5
    // open".
    QStringList words{message.member()};
    for (const QVariant& arg : message.arguments()) words << arg.toString();
    seen << words.join(' ');
  }
};

class Standin {
 public:
  // Starts the program of tests/bin with its record file and waits (bounded) for "ready".
  Standin(const QString& program, const QString& record) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QCoreApplication::applicationDirPath() + "/" + program, {record});
    // Waits until a whole line is buffered or a wait times out. After a timeout readLine gives
    // whatever came, possibly nothing, so ready_ stays false.
    while (process_.waitForReadyRead(kWaitMs) && !process_.canReadLine()) {
    }
    // Only the exact line "ready", which Standin_Main prints after the name is taken, counts as a
    // successful start.
    ready_ = process_.readLine().trimmed() == "ready";
  }
  ~Standin() {
    process_.terminate();
    // The second wait reaps the process after a kill; on a clean exit it returns at once.
    if (!process_.waitForFinished(kWaitMs)) process_.kill();
    process_.waitForFinished(kWaitMs);
  }
  bool Ready() const { return ready_; }
  // The exit code once it ended on its own (bounded wait); -1 while it runs.
  int Ended() {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kWaitMs)) return -1;
    return process_.exitCode();
  }

 private:
  QProcess process_;
  bool ready_ = false;
};

class DbusStandinTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.Started()); }
  void TearDown() override {
    // A named connection lives until disconnectFromBus, whatever happens to its QDBusConnection
    // copies. Each client is dropped here, while bus_, destroyed later, still runs the daemon.
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  }

  // A new client of the private bus, as another program would be.
  QDBusConnection Client() {
    // The static counter gives every connection a distinct name across all tests of the process.
    // Qt hands back an existing connection when a name is reused.
    static int count = 0;
    names_ << QString("dbus_standin_test-%1").arg(++count);
    // Connects by address instead of using sessionBus(), so each client gets its own unique name
    // on the bus, like a separate program.
    return QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()), names_.back());
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // The record file's lines, each a JSON object.
  std::vector<QJsonObject> Records(const QString& name) const {
    std::vector<QJsonObject> lines;
    for (const QString& line : QString::fromStdString(Read_File(Path(name).toStdString())).split('\n'))
      if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return lines;
  }

  Dbus_Session bus_;
  QTemporaryDir dir_;
  QStringList names_;
};

QDBusMessage Call(QDBusConnection& bus, const char* service, const char* path, const char* interface,
                  const char* method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(args);
  // The call blocks for up to kWaitMs and returns an error message on failure; tests check its
  // type().
  return bus.call(call, QDBus::Block, kWaitMs);
}

QDBusMessage Notify(QDBusConnection& bus, uint replaces, const QString& summary, const QStringList& actions,
                    const QVariantMap& hints) {
  // Arguments in the freedesktop Notify order: app name, replaced id, icon, summary, body,
  // actions, hints and expire timeout, where -1 leaves the timeout to the server.
  return Call(bus, kNotifications, kNotificationsPath, kNotifications, "Notify",
              {QString("corvell"), replaces, QString("/tmp/fw.png"), summary, QString("Two drives."), actions,
               hints, -1});
}

// Gives 0 when the reply carries no arguments, as an error reply does, because value(0) then
// yields an empty QVariant.
uint Id_Of(const QDBusMessage& reply) { return reply.arguments().value(0).toUInt(); }

TEST_F(DbusStandinTest, TheNotificationServerAnswersAndRecordsEachNotificationBounded) {
  Standin server("notify_standin", Path("notes"));
  ASSERT_TRUE(server.Ready());
  QDBusConnection bus = Client();

  const QDBusMessage caps = Call(bus, kNotifications, kNotificationsPath, kNotifications, "GetCapabilities");
  EXPECT_THAT(caps.arguments().value(0).toStringList(), ElementsAre("actions", "body"));
  const QDBusMessage info =
      Call(bus, kNotifications, kNotificationsPath, kNotifications, "GetServerInformation");
  ASSERT_EQ(info.arguments().size(), 4);
  EXPECT_EQ(info.arguments()[0].toString(), "notify_standin");

  const QDBusMessage first =
      Notify(bus, 0, "Updates available", {"default", "Open", "open", "Open"},
             {{"desktop-entry", QString("quelta")}, {"urgency", QVariant::fromValue<uchar>(1)}});
  ASSERT_EQ(first.type(), QDBusMessage::ReplyMessage) << first.errorMessage().toStdString();
  const uint id = Id_Of(first);
  // Zero in replaces_id asks for a new notification, so a real id must be non-zero.
  EXPECT_GT(id, 0u);
  // In place of the first, with a summary far beyond any bound.
  EXPECT_EQ(Id_Of(Notify(bus, id, QString(100000, QChar(0xD55C)), {}, {})), id);
  // A fresh notification with replaces_id 0 must get an id other than the first.
  EXPECT_NE(Id_Of(Notify(bus, 0, "Packages ready", {"default", "Install"}, {})), id);

  const std::vector<QJsonObject> notes = Records("notes");
  // Three Notify calls give three lines; GetCapabilities and GetServerInformation leave no record.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]["id"].toInteger(), id);
  EXPECT_EQ(notes[0]["app_name"].toString(), "corvell");
  EXPECT_EQ(notes[0]["app_icon"].toString(), "/tmp/fw.png");
  EXPECT_EQ(notes[0]["summary"].toString(), "Updates available");
  EXPECT_EQ(notes[0]["body"].toString(), "Two drives.");
  EXPECT_EQ(notes[0]["actions"].toArray(), QJsonArray({"default", "Open", "open", "Open"}));
  // The urgency hint, sent as a D-Bus byte, is recorded as the JSON number 1.
  EXPECT_EQ(notes[0]["hints"].toObject(), QJsonObject({{"desktop-entry", "quelta"}, {"urgency", 1}}));
  EXPECT_EQ(notes[1]["replaces_id"].toInteger(), id);
  // Cut at a character: 4096 bytes hold 1365 characters of three bytes each.
  EXPECT_EQ(notes[1]["summary"].toString(), QString(1365, QChar(0xD55C)));
}

TEST_F(DbusStandinTest, AnActionTakenOrAClosingReachesTheListenerAsFromADesktop) {
  Standin server("notify_standin", Path("notes"));
  ASSERT_TRUE(server.Ready());
  QDBusConnection bus = Client();
  // The listener is set up before any notification is sent, so no signal can come before it
  // subscribes.
  Bus_Signals heard(bus, kNotifications, kNotificationsPath, kNotifications);
  const uint plain = Id_Of(Notify(bus, 0, "Updates available", {"default", "Open", "open", "Open"}, {}));
  const uint resident = Id_Of(Notify(bus, 0, "Packages ready", {"default", "Install"}, {{"resident", true}}));
  const auto test = [&](const char* method, const QVariantList& args) {
    return Call(bus, kNotifications, kNotificationsPath, "org.quelta.Test", method, args).type();
  };

  // Taken, a notification closes as dismissed; a resident one stays.
  EXPECT_EQ(test("Invoke", {plain, QString("open")}), QDBusMessage::ReplyMessage);
  EXPECT_EQ(test("Invoke", {resident, QString("default")}), QDBusMessage::ReplyMessage);
  // Reason 2 is "dismissed" in the notification spec. The resident notification gets ActionInvoked
  // but no NotificationClosed.
  const QStringList expected{QString("ActionInvoked %1 open").arg(plain),
                             QString("NotificationClosed %1 2").arg(plain),
                             QString("ActionInvoked %1 default").arg(resident)};
  // Waits for at least three lines, then compares exactly, so an extra signal that arrived by then
  // also fails the check.
  EXPECT_TRUE(Eventually([&] { return heard.seen.size() >= expected.size(); }, kWaitMs));
  EXPECT_EQ(heard.seen, expected);

  // What is not on show, or not offered, cannot be taken.
  EXPECT_EQ(test("Invoke", {plain, QString("open")}), QDBusMessage::ErrorMessage);
  EXPECT_EQ(test("Invoke", {resident, QString("open")}), QDBusMessage::ErrorMessage);
  EXPECT_EQ(test("Close", {resident, 9u}), QDBusMessage::ErrorMessage);

  heard.seen.clear();
  // A CloseNotification call closes with reason 3, while the test Close passes its reason (1 here)
  // through unchanged.
  Call(bus, kNotifications, kNotificationsPath, kNotifications, "CloseNotification", {resident});
  const uint other = Id_Of(Notify(bus, 0, "Done", {}, {}));
  EXPECT_EQ(test("Close", {other, 1u}), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(Eventually([&] { return heard.seen.size() >= 2; }, kWaitMs));
  EXPECT_THAT(heard.seen, ElementsAre(QString("NotificationClosed %1 3").arg(resident),
                                      QString("NotificationClosed %1 1").arg(other)));
}

TEST_F(DbusStandinTest, ASecondStandinLeavesTheNameToTheFirst) {
  Standin first("notify_standin", Path("first"));
  ASSERT_TRUE(first.Ready());
  Standin second("notify_standin", Path("second"));
  EXPECT_FALSE(second.Ready());
  EXPECT_EQ(second.Ended(), 1);
  QDBusConnection bus = Client();
  Notify(bus, 0, "Updates available", {}, {});
  EXPECT_EQ(Records("first").size(), 1u);
  EXPECT_THAT(Records("second"), IsEmpty());
}

TEST_F(DbusStandinTest, TheWatcherListsRecordsAndDropsItemsWithTheirOwner) {
  Standin watcher("sni_watcher_standin", Path("items"));
  ASSERT_TRUE(watcher.Ready());
  QDBusConnection bus = Client();
  Bus_Signals heard(bus, kWatcher, kWatcherPath, kWatcher);
  const auto property = [&](const char* name) {
    const QDBusMessage reply = Call(bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                                    {QString(kWatcher), QString(name)});
    // Properties.Get wraps the value in a QDBusVariant, which is unwrapped here.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  };
  EXPECT_EQ(property("IsStatusNotifierHostRegistered"), QVariant(true));
  EXPECT_EQ(property("ProtocolVersion"), QVariant(0));

  // An item by its service name, as Qt registers one, and one by its path alone.
  auto item_bus = std::make_unique<QDBusConnection>(Client());
  QDBusConnection& item = *item_bus;
  const QString service = "org.kde.StatusNotifierItem-7-1";
  // Owning the well-known name lets the item register by service name.
  ASSERT_TRUE(item.registerService(service));
  const auto register_item = [&](const QString& arg) {
    return Call(item, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem", {arg}).type();
  };
  EXPECT_EQ(register_item(service), QDBusMessage::ReplyMessage);
  EXPECT_EQ(register_item("/Other"), QDBusMessage::ReplyMessage);
  // A 300-character argument is refused.
  EXPECT_EQ(register_item(QString(300, 'a')), QDBusMessage::ErrorMessage);
  // The connection's unique name; the watcher pairs it with a bare path argument.
  const QString unique = item.baseService();
  // A service-name argument gets the default path /StatusNotifierItem, and a bare path gets the
  // sender's unique name as its service.
  const QStringList items{service + "/StatusNotifierItem", unique + "/Other"};
  EXPECT_EQ(property("RegisteredStatusNotifierItems").toStringList(), items);
  EXPECT_TRUE(Eventually([&] { return heard.seen.size() >= 2; }, kWaitMs));
  EXPECT_THAT(heard.seen, ElementsAre("StatusNotifierItemRegistered " + items[0],
                                      "StatusNotifierItemRegistered " + items[1]));
  const std::vector<QJsonObject> records = Records("items");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0],
            QJsonObject({{"service", service}, {"path", "/StatusNotifierItem"}, {"sender", unique}}));
  EXPECT_EQ(records[1], QJsonObject({{"service", unique}, {"path", "/Other"}, {"sender", unique}}));

  heard.seen.clear();
  const QString item_name = item.name();
  // Dropping the object and disconnecting the named connection makes the item's owner leave the
  // bus, and the watcher then drops both items.
  item_bus.reset();
  QDBusConnection::disconnectFromBus(item_name);
  EXPECT_TRUE(Eventually([&] { return heard.seen.size() >= 2; }, kWaitMs));
  // The two items leave together, so the order of their signals is not fixed.
  EXPECT_THAT(heard.seen, ::testing::UnorderedElementsAre("StatusNotifierItemUnregistered " + items[0],
                                                          "StatusNotifierItemUnregistered " + items[1]));
  EXPECT_THAT(property("RegisteredStatusNotifierItems").toStringList(), IsEmpty());
}

TEST(DbusSessionTest, NamesItsBusForTheTestWhileItLivesAndThenEndsIt) {
  const char* outer = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The outer value is kept so it can be put back at the end; setenv changes the environment for
  // the rest of the test process.
  const std::optional<std::string> saved = outer ? std::optional<std::string>(outer) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  std::string address;
  {
    Dbus_Session bus;
    ASSERT_TRUE(bus.Started());
    address = bus.Address();
    // The session names its own bus in the environment while it lives.
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), address);
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(address), "session-test");
    EXPECT_TRUE(client.isConnected());
    QDBusConnection::disconnectFromBus("session-test");
  }
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nonexistent");
  QDBusConnection gone = QDBusConnection::connectToBus(QString::fromStdString(address), "session-gone");
  // The session's destructor has ended the daemon, so its old address no longer accepts
  // connections.
  EXPECT_FALSE(gone.isConnected());
  QDBusConnection::disconnectFromBus("session-gone");
  if (saved)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace quelta::test

#include "dbus_standin_test.moc"
