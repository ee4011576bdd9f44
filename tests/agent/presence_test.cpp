// The agent without a notification area: desktop notifications on a private session bus with
// a notification server stand-in, the popup as the fallback, and the icon when an area comes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>

#include "agent/main_window.h"
#include "agent/presence.h"
#include "common/messages.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/dbus_session.h"

namespace quelta {
namespace {

using test::Eventually;

class PresenceTest : public test::Agent_Fixture {
 protected:
  // One bus for the program: the toolkit keeps its first connection to the session bus.
  static void SetUpTestSuite() { bus_ = std::make_unique<test::Dbus_Session>(); }
  static void TearDownTestSuite() { bus_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(bus_->Started());
    Agent_Fixture::SetUp();
    ::setenv("QUELTA_TRAY_AREA", "0", 1);
  }
  void TearDown() override {
    Server_Stop();
    Agent_Fixture::TearDown();
  }

  bool Server_Start() {
    record_ = box.Path("notifications.jsonl");
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QCoreApplication::applicationDirPath() + "/notify_standin",
                  {QString::fromStdString(record_)});
    return server_.waitForStarted(5000) && server_.waitForReadyRead(10000) &&
           server_.readLine().trimmed() == "ready";
  }
  void Server_Stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    server_.waitForFinished(5000);
  }

  // The agent's main window with its icon put up, as the first tick does.
  Agent_Presence& Up() {
    Main_Window& window = Window();
    window.Set_Image1(Tray_Picture::Idle);
    window.Tray().Menu_Texts_Set();
    window.Tray_Add();
    return *program->Presence();
  }

  std::vector<QJsonObject> Notes() const {
    std::vector<QJsonObject> notes;
    QFile f(QString::fromStdString(record_));
    if (!f.open(QIODevice::ReadOnly)) return notes;
    while (!f.atEnd()) notes.push_back(QJsonDocument::fromJson(f.readLine()).object());
    return notes;
  }
  // Acts as the user on the server: an action taken, or the notification closed.
  static void Server_Call(const char* method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.quelta.Test", method);
    call.setArguments(args);
    QDBusConnection::sessionBus().asyncCall(call, 5000);
  }
  size_t Count(const std::string& text) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  static std::unique_ptr<test::Dbus_Session> bus_;
  QProcess server_;
  std::string record_;
};

std::unique_ptr<test::Dbus_Session> PresenceTest::bus_;

TEST_F(PresenceTest, ThePopupComesAsANotificationWhoseActionDoesWhatItsClickDoes) {
  ASSERT_TRUE(Server_Start());
  Agent_Presence& presence = Up();
  EXPECT_EQ(presence.Now(), Face::Notifications);
  EXPECT_EQ(Count("shown as = notifications (no tray)"), 1u);

  program->Popup_Show(Popup_Kind::Down_Start);
  ASSERT_TRUE(Eventually([&] { return Notes().size() == 1; }, 5000));
  EXPECT_EQ(program->Popup(), nullptr);  // no popup window beside it
  QJsonObject note = Notes()[0];
  EXPECT_EQ(note["summary"].toString().toStdString(), Msg_Text(Ctx(), msg::desc51));
  EXPECT_EQ(note["body"].toString().toStdString(), Msg_Text(Ctx(), msg::desc52));
  EXPECT_EQ(note["app_name"].toString().toStdString(), Msg_Text(Ctx(), msg::title));
  const QString download = QString::fromStdString(Msg_Text(Ctx(), msg::butt4));
  EXPECT_EQ(note["actions"].toArray(), (QJsonArray{"default", download, "open", download}));
  EXPECT_EQ(note["hints"].toObject()["desktop-entry"].toString(), "quelta");

  // The click on the notification: the update list opens, as from the popup.
  ASSERT_TRUE(Eventually([&] { return presence.Notifications().Current() != 0; }, 5000));
  Server_Call("Invoke", {presence.Notifications().Current(), QString("default")});
  ASSERT_TRUE(Eventually([&] { return !program->opened.empty(); }, 5000));
  EXPECT_EQ(program->opened, std::vector<std::string>{"download"});
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Down);
  EXPECT_EQ(Count("down window=click"), 1u);

  // The ready message closed unanswered: put off to the menu window's Install, as the close mark does.
  program->Popup_Show(Popup_Kind::Down_End);
  ASSERT_TRUE(
      Eventually([&] { return Notes().size() == 2 && presence.Notifications().Current() != 0; }, 5000));
  EXPECT_EQ(Notes()[1]["summary"].toString().toStdString(), Msg_Text(Ctx(), msg::desc54));
  Server_Call("Close", {presence.Notifications().Current(), 2u});
  ASSERT_TRUE(Eventually([&] { return Agent().dismissed; }, 5000));
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Inst);
  EXPECT_EQ(program->opened.size(), 1u);

  // The install summary is left there to read.
  Install_Summary failed;
  failed.any_run = failed.any_failure = true;
  failed.failed_models = "QD-2080 <R&D>";
  presence.Summary_Notify(failed);
  ASSERT_TRUE(Eventually([&] { return Notes().size() == 3; }, 5000));
  EXPECT_EQ(Notes()[2]["summary"].toString().toStdString(), Msg_Text(Ctx(), msg::desc58));
  EXPECT_NE(Notes()[2]["body"].toString().indexOf("QD-2080 <R&D>"), -1);  // plain text, as sent
  EXPECT_TRUE(Notes()[2]["actions"].toArray().isEmpty());
}

TEST_F(PresenceTest, AServerThatReadsMarkupGetsTheBodysTextEscaped) {
  ::setenv("NOTIFY_STANDIN_CAPABILITIES", "actions,body,body-markup", 1);
  const bool started = Server_Start();
  ::unsetenv("NOTIFY_STANDIN_CAPABILITIES");
  ASSERT_TRUE(started);
  Install_Summary failed;
  failed.any_run = failed.any_failure = true;
  failed.failed_models = "QD-2080 <R&D>";
  Up().Summary_Notify(failed);
  ASSERT_TRUE(Eventually([&] { return Notes().size() == 1; }, 5000));
  EXPECT_NE(Notes()[0]["body"].toString().indexOf("QD-2080 &lt;R&amp;D&gt;"), -1);
}

TEST_F(PresenceTest, WithoutANotificationServiceOrWhenItFailsThePopupWindowShows) {
  Agent_Presence& presence = Up();
  EXPECT_EQ(presence.Now(), Face::Windows);
  EXPECT_EQ(Count("shown as = windows only (no tray, no notifications)"), 1u);
  program->Popup_Show(Popup_Kind::Down_Start);
  EXPECT_NE(program->Popup(), nullptr);
  program->Popup()->Unload();

  // A service that was there when the agent looked and is gone when it speaks.
  ASSERT_TRUE(Server_Start());
  presence.Decide();
  EXPECT_EQ(presence.Now(), Face::Notifications);
  Server_Stop();
  program->Popup_Show(Popup_Kind::Down_End);
  ASSERT_TRUE(Eventually([&] { return program->Popup() != nullptr; }, 5000));
  EXPECT_EQ(Count("notification failed = "), 1u);
}

TEST_F(PresenceTest, AnAreaThatAppearsGetsTheIconAndTheLogSaysSo) {
  ASSERT_TRUE(Server_Start());
  Agent_Presence& presence = Up();
  EXPECT_EQ(program->Window()->Tray().Icon().Area(), false);
  EXPECT_EQ(test::Agent_Process(box).Tray("shown"), "0");

  ::setenv("QUELTA_TRAY_AREA", "1", 1);
  program->Window()->Tray().Icon().Area_Check();
  EXPECT_EQ(presence.Now(), Face::Tray);
  EXPECT_EQ(Count("shown as = tray icon"), 1u);
  EXPECT_EQ(test::Agent_Process(box).Tray("shown"), "1");
  // With the icon up the popup is the popup again.
  program->Popup_Show(Popup_Kind::Down_Start);
  EXPECT_NE(program->Popup(), nullptr);
  EXPECT_TRUE(Notes().empty());

  ::setenv("QUELTA_TRAY_AREA", "0", 1);
  program->Window()->Tray().Icon().Area_Check();
  EXPECT_EQ(presence.Now(), Face::Notifications);
  EXPECT_EQ(Count("shown as = notifications (no tray)"), 2u);
}

}  // namespace
}  // namespace quelta
